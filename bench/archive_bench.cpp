// Downloads large archives from the loopback archive host and compares, in rounds whose order
// rotates, on a settled disk (sync and a pause before each command, every output a new file):
//   qel          download_archive as a check runs it: streamed, synced, every entry read through
//   qel dir      the same with the old check of the central directory only
//   curl         `curl -o` of the same address (the file is left in the page cache, not synced)
//   curl+sync    `curl -o` followed by `sync FILE`
//   dd fsync     `dd conv=fsync` of the same bytes from the page cache: the disk's own limit
// and reports the median of the rounds and the program's peak memory.
//
//   archive_bench [--rounds N] [MiB ...]      (default: 3 rounds, 64 512)
//
// Each archive is `git archive --format=zip` of a repository holding that many MiB of bytes that
// do not compress. The data are written and committed by child processes, and the host streams
// the archive from disk, so the peak memory shown is the download's own.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hosts.h"
#include "engine/archive_download.h"
#include "hosting/http_client.h"
#include "support/archive_host.h"
#include "support/git_peer.h"
#include "support/noise.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;
using Clock = std::chrono::steady_clock;

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// `mib` MiB of bytes that do not compress, in files of at most 32 MiB, written piece by piece.
void write_noise(const fs::path& dir, std::uint64_t mib) {
  std::vector<char> buf(1 << 20);
  std::uint64_t x = 88172645463325252ULL;
  for (std::uint64_t done = 0, file = 0; done < mib; ++file) {
    std::ofstream out(dir / ("part" + std::to_string(file) + ".bin"), std::ios::binary);
    for (int i = 0; i < 32 && done < mib; ++i, ++done) {
      test::fill_noise(buf, x);
      out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    }
  }
}

// A repository "bench/big<mib>" at the peer holding the noise; returns its commit.
std::string make_repository(test::GitPeer& peer, const fs::path& work, std::uint64_t mib) {
  const std::string name = "big" + std::to_string(mib);
  const fs::path bare = peer.repo("bench", name).path();
  const fs::path tree = work / ("tree-" + name);
  fs::create_directories(tree);
  write_noise(tree, mib);
  const std::vector<std::string> git = {"git", "--git-dir=" + bare.string(),
                                        "--work-tree=" + tree.string(), "-c",
                                        "core.looseCompression=0"};
  auto with = [&](std::vector<std::string> args) {
    std::vector<std::string> all = git;
    all.insert(all.end(), args.begin(), args.end());
    return test::run_checked(all, tree, peer.git_env());
  };
  with({"add", "-A"});
  with({"commit", "-q", "-m", "noise"});
  std::string commit = with({"rev-parse", "HEAD"});
  fs::remove_all(tree);
  while (!commit.empty() && (commit.back() == '\n' || commit.back() == '\r')) commit.pop_back();
  return commit;
}

// Lets the disk write back what earlier commands left in the page cache.
void settle() {
  ::sync();
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
      continue;
    }
    sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  if (sizes.empty()) sizes = {64, 512};

  test::TempDir dir;
  test::GitPeer peer;
  test::ArchiveHost archives(peer);
  const Hosts hosts;
  HttpClient client;
  client.route_to_loopback(hosts.github_archive, archives.port());

  const char* names[] = {"qel", "qel dir", "curl", "curl+sync", "dd fsync"};
  constexpr int kCommands = 5;
  std::printf("%-9s %11s %8s %8s %8s %10s %9s %9s %9s\n", "archive", "bytes", "qel s", "qel dir",
              "curl s", "curl+sync", "dd fsync", "qel MiB/s", "RSS MiB");
  for (std::uint64_t mib : sizes) {
    const std::string commit = make_repository(peer, dir.path(), mib);
    const std::string name = "big" + std::to_string(mib);
    const fs::path archive = archives.archive("bench", name, commit);  // made before timing
    const std::uint64_t bytes = fs::file_size(archive);
    const std::string url = archives.url("/bench/" + name + "/zip/" + commit);

    std::vector<double> times[kCommands];
    int serial = 0;
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < kCommands; ++k) {
        const int command = (k + round) % kCommands;  // each round starts one further on
        const fs::path out = dir.path() / ("out-" + std::to_string(serial++) + ".zip");
        settle();
        const auto start = Clock::now();
        if (command <= 1) {
          std::atomic<bool> cancel{false};
          const ProgressReporter progress;  // the page's reporter is measured by the tests
          auto got = download_archive(client, hosts, hosts.github_web, "bench", name, commit,
                                      std::nullopt, out, progress, cancel,
                                      command == 0 ? ZipCheck::Entries : ZipCheck::Directory);
          if (!got || *got != bytes) {
            std::fprintf(stderr, "download failed\n");
            return 1;
          }
        } else if (command == 2) {
          test::run_checked({"curl", "-s", "-f", "-o", out.string(), url});
        } else if (command == 3) {
          test::run_checked({"curl", "-s", "-f", "-o", out.string(), url});
          test::run_checked({"sync", out.string()});
        } else {
          test::run_checked({"dd", "if=" + archive.string(), "of=" + out.string(), "bs=1M",
                             "conv=fsync", "status=none"});
        }
        times[command].push_back(seconds_since(start));
        fs::remove(out);
      }
    }

    const double ours = median(times[0]);
    std::printf("%-9s %11llu %8.2f %8.2f %8.2f %10.2f %9.2f %9.1f %9.1f\n",
                (std::to_string(mib) + " MiB").c_str(), static_cast<unsigned long long>(bytes),
                ours, median(times[1]), median(times[2]), median(times[3]), median(times[4]),
                static_cast<double>(bytes) / (1 << 20) / ours,
                static_cast<double>(peak_rss_kib()) / 1024);
    for (int c = 0; c < kCommands; ++c) {
      std::printf("  %-9s", names[c]);
      for (double t : times[c]) std::printf(" %6.2f", t);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  std::printf("medians of %d rounds, seconds; each command after sync and a 1 s pause\n", rounds);
  return 0;
}
