// Downloads large archives from the loopback archive host, beside `curl -o` of the same address,
// and reports wall time and the program's peak memory after each size.
//
//   archive_bench [MiB ...]      (default: 64 512)
//
// Each archive is `git archive --format=zip` of a repository holding that many MiB of bytes that
// do not compress. The data are written and committed by child processes, and the host streams
// the archive from disk, so the peak memory shown is the download's own.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {64, 512};

  test::TempDir dir;
  test::GitPeer peer;
  test::ArchiveHost archives(peer);
  const Hosts hosts;
  HttpClient client;
  client.route_to_loopback(hosts.github_archive, archives.port());

  std::printf("%-10s %12s %12s %12s %12s %14s\n", "archive", "bytes", "qel s", "qel MiB/s",
              "curl -o s", "peak RSS MiB");
  for (std::uint64_t mib : sizes) {
    const std::string commit = make_repository(peer, dir.path(), mib);
    const std::string name = "big" + std::to_string(mib);
    const fs::path archive = archives.archive("bench", name, commit);  // made before timing
    const std::uint64_t bytes = fs::file_size(archive);

    const fs::path partial = dir.path() / ("." + name + ".zip.part");
    std::atomic<bool> cancel{false};
    const ProgressReporter progress;  // the page's reporter is measured by the tests
    const auto start = Clock::now();
    auto got = download_archive(client, hosts, hosts.github_web, "bench", name, commit,
                                std::nullopt, partial, progress, cancel);
    const double ours = seconds_since(start);
    if (!got || *got != bytes) {
      std::fprintf(stderr, "download failed\n");
      return 1;
    }
    fs::remove(partial);

    const fs::path curl_out = dir.path() / (name + ".curl.zip");
    const auto curl_start = Clock::now();
    test::run_checked({"curl", "-s", "-f", "-o", curl_out.string(),
                       archives.url("/bench/" + name + "/zip/" + commit)});
    const double curl = seconds_since(curl_start);
    fs::remove(curl_out);

    std::printf("%-10s %12llu %12.2f %12.1f %12.2f %14.1f\n",
                (std::to_string(mib) + " MiB").c_str(), static_cast<unsigned long long>(bytes),
                ours, static_cast<double>(bytes) / (1 << 20) / ours, curl,
                static_cast<double>(peak_rss_kib()) / 1024);
    std::fflush(stdout);
  }
  std::printf(
      "qel: streamed into the partial file, synced to disk, ZIP checked; curl: written, "
      "not synced\n");
  return 0;
}
