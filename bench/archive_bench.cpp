// Downloads large archives from the loopback archive host and compares, in rounds whose order
// rotates, on a settled disk (sync and a pause before each command, every output a new file):
//   qel          download_archive as a check runs it: streamed, synced, every entry read through
//   qel dir      the same with the old check of the central directory only
//   curl         `curl -o` of the same address (the file is left in the page cache, not synced)
//   curl+sync    `curl -o` followed by `sync FILE`
//   dd fsync     `dd conv=fsync` of the same bytes from the page cache: the disk's own limit
// and reports the median of the rounds, its ratio to `curl -o` + sync, the program's peak memory
// and the machine's load.
//
//   archive_bench [--rounds N] [MiB ...]      (default: 3 rounds, 64 512)
//
// Each archive is `git archive --format=zip` of a repository holding that many MiB of bytes that
// do not compress. The data are written and committed by child processes, and the host streams
// the archive from disk, so the peak memory shown is the download's own.
//
//   archive_bench --heads N [--rounds R]      (N repositories, default 3 rounds)
//
// Many small archives instead: a check run over N repositories whose heads are all new, each
// with one older version stored (kept: 1, so each download prunes it) and 8 downloads at a time,
// against `curl -o` of the same N addresses 8 at a time, alone and each followed by `sync FILE`.
// It also times the branch heads alone and the downloads alone (download_archive and the
// rename, 8 at a time), which split the run's time into its parts.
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

#include "backup/url_file.h"
#include "backup/version_files.h"
#include "core/hosts.h"
#include "core/task_runner.h"
#include "engine/archive_download.h"
#include "engine/check_run.h"
#include "engine/engine.h"
#include "engine/repo_views.h"
#include "hosting/http_client.h"
#include "hosting/remote_heads.h"
#include "hosting/web_links.h"
#include "support/archive_host.h"
#include "support/backup_world.h"
#include "support/git_peer.h"
#include "support/noise.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;
using Steady = std::chrono::steady_clock;

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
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

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void print_rounds(const char* name, const std::vector<double>& times) {
  std::printf("  %-14s", name);
  for (double t : times) std::printf(" %6.2f", t);
  std::printf("\n");
}

// ---- many small archives ----------------------------------------------------------------------

struct SmallRepo {
  std::string name;
  std::string old_commit;
  std::string head;
  fs::path folder;
  std::string old_version;  // the stored older version's file name
};

// Brings every repository folder back to one older version and its shortcut file, so that the
// next run finds every head new again.
void reset_folders(const std::vector<SmallRepo>& repos, const Hosts& hosts) {
  for (const SmallRepo& r : repos) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(r.folder, ec))
      if (entry.path().filename() != kRepositoryUrlFile) fs::remove(entry.path(), ec);
    test::write_file(r.folder / r.old_version, "PK old");
    write_repository_url(r.folder, web_url(hosts, hosts.github_web, "ana", r.name, std::nullopt));
  }
}

int bench_new_heads(int count, int rounds) {
  test::BackupWorld w;
  w.set_settings([](Settings& s) {
    s.parallelDownloads = 8;  // as many at once as the reference runs
    s.keepVersions = 1;
  });
  const Hosts& hosts = w.engine->hosts;
  const TimePoint old_time = w.clock->now() - std::chrono::hours(24);
  // The repositories are made 8 at a time; each head adds a few KiB that do not compress.
  std::vector<SmallRepo> repos(static_cast<std::size_t>(count));
  std::vector<std::size_t> indexes(repos.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  for_each_bounded(indexes, 8, [&](const std::size_t& i) {
    SmallRepo& r = repos[i];
    r.name = "repo" + std::to_string(i);
    test::GitRepo& repo = w.peer.repo("ana", r.name);
    r.old_commit = repo.commit("main", {{"README.md", r.name}});
    std::vector<char> noise(4096);
    std::uint64_t x = 88172645463325252ULL + i;
    test::fill_noise(noise, x);
    r.head = repo.commit("main", {{"README.md", r.name + " 2"},
                                  {"src/tool.bin", std::string(noise.begin(), noise.end())}});
  });
  std::uint64_t archive_bytes = 0;
  std::vector<std::string> urls;
  for (SmallRepo& r : repos) {
    w.github.add_repo("ana", r.name);
    w.github.add_commit("ana", r.name, r.head,
                        {{"message", "change"},
                         {"author", {{"name", "Ana"}, {"date", "2025-03-01T12:00:00Z"}}}});
    w.add_repo("ana", r.name);
    r.folder = w.backups() / "ana" / r.name;
    r.old_version = version_file_name(r.name, "main", old_time, r.old_commit);
    fs::create_directories(r.folder);
    // Made before timing.
    archive_bytes += fs::file_size(w.archives.archive("ana", r.name, r.head));
    urls.push_back(w.archives.url("/ana/" + r.name + "/zip/" + r.head));
  }
  w.github.set_rate_limit(1000000, unix_seconds(w.clock->now()) + 3600);

  // A first run fetches the metadata; the timed runs find it unchanged (a 304) and only the
  // head commit's details new, as an hourly run does.
  reset_folders(repos, hosts);
  if (!run_check(w.engine, "manual", true)) return 1;

  const fs::path scratch = w.dir.path() / "curl";
  enum Command { Qel, Heads, Downloads, Curl, CurlSync, kCommands };
  const char* names[] = {"qel run", "heads alone", "downloads", "curl", "curl+sync"};
  std::vector<double> times[kCommands];
  int serial = 0;
  // Connections the three peers accepted: a run that reuses its connections opens few.
  auto connections = [&] {
    return w.peer.server().connections_accepted() + w.archives.connections_accepted() +
           w.github.connections_accepted();
  };
  std::vector<std::size_t> run_connections;
  const std::string load_before = load_average();
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < kCommands; ++k) {
      const int command = (k + round) % kCommands;
      reset_folders(repos, hosts);
      const fs::path out = scratch / std::to_string(serial++);
      fs::create_directories(out);
      settle();
      const std::size_t connections_before = connections();
      const auto start = Steady::now();
      if (command == Qel) {
        const auto summary = run_check(w.engine, "manual", true);
        if (!summary || summary->updated.size() != repos.size() || !summary->failed.empty()) {
          std::fprintf(stderr, "the run did not store every new head\n");
          return 1;
        }
      } else if (command == Heads) {
        for_each_bounded(repos, 8, [&](const SmallRepo& r) {
          if (!fetch_remote_heads(*w.client, hosts, hosts.github_web, "ana", r.name,
                                  std::nullopt))
            std::fprintf(stderr, "heads of %s failed\n", r.name.c_str());
        });
      } else if (command == Downloads) {
        for_each_bounded(repos, 8, [&](const SmallRepo& r) {
          std::atomic<bool> cancel{false};
          const fs::path part = r.folder / ".new.zip.part";
          auto got = download_archive(*w.client, hosts, hosts.github_web, "ana", r.name, r.head,
                                      std::nullopt, part, ProgressReporter(), cancel);
          std::error_code ec;
          if (got) fs::rename(part, r.folder / "new.zip", ec);
          if (!got || ec) std::fprintf(stderr, "download of %s failed\n", r.name.c_str());
        });
      } else {
        for_each_bounded(indexes, 8, [&](const std::size_t& i) {
          const std::string file = (out / (repos[i].name + ".zip")).string();
          test::run_checked({"curl", "-s", "-f", "-o", file, urls[i]});
          if (command == CurlSync) test::run_checked({"sync", file});
        });
      }
      times[command].push_back(seconds_since(start));
      if (command == Qel) run_connections.push_back(connections() - connections_before);
      fs::remove_all(out);
    }
  }
  const double reference = median(times[CurlSync]);
  std::printf("%d repositories, new heads, %llu bytes of archives (%.1f KiB each), %d rounds\n",
              count, static_cast<unsigned long long>(archive_bytes),
              static_cast<double>(archive_bytes) / count / 1024, rounds);
  std::printf("%-14s %9s %9s\n", "", "median s", "/ curl+sync");
  for (int c = 0; c < kCommands; ++c)
    std::printf("%-14s %9.2f %9.2f\n", names[c], median(times[c]), median(times[c]) / reference);
  for (int c = 0; c < kCommands; ++c) print_rounds(names[c], times[c]);
  std::printf("connections opened by each run:");
  for (std::size_t n : run_connections) std::printf(" %zu", n);
  std::printf(" (curl opens one per download)\n");
  std::printf("load before %s, after %s (%u processors)\n", load_before.c_str(),
              load_average().c_str(), std::thread::hardware_concurrency());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes;
  int rounds = 3;
  int heads = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--heads") == 0 && i + 1 < argc) {
      heads = std::atoi(argv[++i]);
      continue;
    }
    sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  if (rounds <= 0 || heads < 0) {
    std::fprintf(stderr, "usage: archive_bench [--rounds N] [--heads N | MiB ...]\n");
    return 2;
  }
  if (heads > 0) return bench_new_heads(heads, rounds);
  if (sizes.empty()) sizes = {64, 512};

  test::TempDir dir;
  test::GitPeer peer;
  test::ArchiveHost archives(peer);
  const Hosts hosts;
  HttpClient client;
  client.route_to_loopback(hosts.github_archive, archives.port());

  const char* names[] = {"qel", "qel dir", "curl", "curl+sync", "dd fsync"};
  constexpr int kCommands = 5;
  const std::string load_before = load_average();
  std::printf("%-9s %11s %8s %8s %8s %10s %9s %9s %9s %9s\n", "archive", "bytes", "qel s",
              "qel dir", "curl s", "curl+sync", "dd fsync", "qel MiB/s", "RSS MiB",
              "/curl+sync");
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
        const auto start = Steady::now();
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
    std::printf("%-9s %11llu %8.2f %8.2f %8.2f %10.2f %9.2f %9.1f %9.1f %9.2f\n",
                (std::to_string(mib) + " MiB").c_str(), static_cast<unsigned long long>(bytes),
                ours, median(times[1]), median(times[2]), median(times[3]), median(times[4]),
                static_cast<double>(bytes) / (1 << 20) / ours,
                static_cast<double>(peak_rss_kib()) / 1024, ours / median(times[3]));
    for (int c = 0; c < kCommands; ++c) print_rounds(names[c], times[c]);
    std::fflush(stdout);
  }
  std::printf("medians of %d rounds, seconds; each command after sync and a 1 s pause\n", rounds);
  std::printf("load before %s, after %s (%u processors)\n", load_before.c_str(),
              load_average().c_str(), std::thread::hardware_concurrency());
  return 0;
}
