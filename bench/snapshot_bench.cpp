// The work that grows with the repository list outside the network: the page's snapshot
// (`build_snapshot` and its JSON text, and get_snapshot's answer through the dispatcher) over a
// backup folder with several versions per repository, the state file's text and one save of it,
// and the start-up load of that file.
// Reports the best and the median wall time of several rounds of each, and the processor time
// (all threads, user and system) per round. The reference is the folder listing alone: every
// repository folder read and each of its files stat-ed, by as many readers at once as the
// snapshot uses (and by one); the snapshot with its text is given as a ratio to it, with the
// machine's load.
//
//   snapshot_bench [repositories [versions [rounds]]]      (default: 1000 10 15)
//
// Each repository carries metadata, a head with its commit and a seen commit, as after a few
// check runs; its folder holds `versions` small version files of its default branch.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backup/folders.h"
#include "backup/version_files.h"
#include "commands/dispatcher.h"
#include "core/json.h"
#include "core/task_runner.h"
#include "engine/engine.h"
#include "engine/records.h"
#include "engine/save_config.h"
#include "engine/snapshot.h"
#include "engine/startup.h"
#include "engine/wire_json.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace {

using namespace qel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string hex40(int i) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x%08x", i, i * 7 + 1, i * 13 + 2, i * 17 + 3,
                i * 19 + 4);
  return buf;
}

RepoEntry sample_repo(int i, TimePoint now) {
  RepoEntry e;
  e.name = "repo-" + std::to_string(i);
  e.owner = "ana";
  e.host = "github.com";
  e.id = e.owner + "/" + e.name;
  e.addedAt = now - 400h;
  e.meta.description = "Werkzeuge für Sicherungen, Nummer " + std::to_string(i);
  e.meta.stars = static_cast<std::uint64_t>(i % 97);
  e.meta.language = "C++";
  e.meta.etag = "W/\"" + hex40(i + 5) + "\"";
  e.meta.fetchedAt = now - 2h;
  e.meta.avatarUrl = "https://avatars.example.test/u/" + std::to_string(1000 + i) + "?v=4";
  e.remote.defaultBranch = "main";
  e.remote.sha = hex40(i);
  e.remote.checkedAt = now - 1h;
  e.remote.commit = CommitInfo{hex40(i), "Fix the \"copy\" step\n\nDetails follow.", "Ana Lind",
                               now - 30h};
  e.remote.lastDownloadAt = now - 30h;
  e.seenSha = hex40(i);
  e.seenAt = now - 20h;
  return e;
}

struct Timing {
  double best_ms = 0;
  double median_ms = 0;
  double cpu_ms = 0;  // user and system time of all threads, per round
};

double cpu_ms_now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

Timing time_rounds(int rounds, const std::function<void()>& work) {
  std::vector<double> ms;
  const double cpu_start = cpu_ms_now();
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double cpu = (cpu_ms_now() - cpu_start) / rounds;
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], cpu};
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Reads each folder and stats each file in it, `readers` runs of the list at once; returns the
// number of files seen.
std::size_t list_folders(const std::vector<std::string>& folders, std::size_t readers) {
  std::vector<std::size_t> seen(readers, 0);
  for_each_piece(folders.size(), 1, readers, [&](std::size_t piece, std::size_t begin,
                                                  std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      DIR* dir = ::opendir(folders[i].c_str());
      if (!dir) continue;
      while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++seen[piece];
      }
      ::closedir(dir);
    }
  });
  std::size_t total = 0;
  for (std::size_t n : seen) total += n;
  return total;
}

void report(const char* what, const Timing& t, const std::string& extra = "") {
  std::printf("%-34s %10.2f %10.2f %10.2f  %s\n", what, t.best_ms, t.median_ms, t.cpu_ms,
              extra.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int repos = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int versions = argc > 2 ? std::atoi(argv[2]) : 10;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;
  if (repos <= 0 || versions < 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: snapshot_bench [repositories [versions [rounds]]]\n");
    return 2;
  }

  test::TempDir backups;
  AppConfig config;
  const TimePoint now = test::test_epoch();
  config.settings.backupDir = backups.path().string();
  for (int i = 0; i < repos; ++i) {
    RepoEntry e = sample_repo(i, now);
    for (int v = 0; v < versions; ++v) {
      const std::string sha = v == 0 ? *e.remote.sha : hex40(i * 31 + v);
      test::write_file(backups.path() / e.owner / e.name /
                           version_file_name(e.name, "main", now - 24h * (v + 1), sha),
                       std::string(64 + v, 'z'));
    }
    config.repos.push_back(std::move(e));
  }
  test::TestEngine t(config);

  std::printf("%d repositories x %d versions, %d rounds\n", repos, versions, rounds);
  std::printf("%-34s %10s %10s %10s\n", "", "best ms", "median ms", "cpu ms");

  const std::string load_before = load_average();
  std::vector<std::string> folders;
  for (const RepoEntry& e : config.repos)
    folders.push_back(repo_folder(backups.path(), t->hosts, e.host, e.owner, e.name)->string());
  std::size_t files = 0;
  const Timing listing = time_rounds(rounds, [&] { files = list_folders(folders, 8); });
  report("folder listing alone (8 readers)", listing, std::to_string(files) + " files");
  report("folder listing alone (1 reader)", time_rounds(rounds, [&] { list_folders(folders, 1); }));

  std::size_t snapshot_bytes = 0;
  report("build_snapshot", time_rounds(rounds, [&] { build_snapshot(*t); }));
  const Snapshot snap = build_snapshot(*t);
  report("snapshot JSON text", time_rounds(rounds, [&] {
           snapshot_bytes = snapshot_text(snap).size();
         }));
  report("build_snapshot + JSON text", time_rounds(rounds, [&] {
           snapshot_text(build_snapshot(*t));
         }),
         std::to_string(snapshot_bytes / 1024) + " KiB");
  const Timing whole = time_rounds(rounds, [&] { build_snapshot_text(*t); });
  report("build_snapshot_text (one pass)", whole);
  std::printf("%-34s %10.2f %10.2f\n", "  ratio to the listing alone",
              whole.best_ms / listing.best_ms, whole.median_ms / listing.median_ms);

  std::size_t answer_bytes = 0;
  const Timing answer = time_rounds(rounds, [&] {
    invoke_handler("get_snapshot", CommandArgs(), t.engine, nullptr,
                   [&](bool, std::string text) { answer_bytes = text.size(); });
  });
  report("get_snapshot's answer", answer, std::to_string(answer_bytes / 1024) + " KiB");

  const std::size_t state_bytes = app_config_to_text(config).size();
  report("state file text", time_rounds(rounds, [&] { app_config_to_text(config); }),
         std::to_string(state_bytes / 1024) + " KiB");
  report("save_config (with fsync)", time_rounds(rounds, [&] { save_config(*t); }));
  report("start-up load of the state file", time_rounds(rounds, [&] {
           load_state_file(t->config_file, "github.com", now);
         }));
  std::printf("load before %s, after %s (%u processors)\n", load_before.c_str(),
              load_average().c_str(), std::thread::hardware_concurrency());
  return 0;
}
