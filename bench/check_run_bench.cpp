// A whole check run over many repositories on the loopback peers (git's own server for the
// branch heads, the GitHub fake for the metadata) when nothing new is to be downloaded: every
// repository's newest stored version already holds its head. Reports the wall time of each run
// and the requests per repository that each peer saw.
//
//   check_run_bench [repositories [runs]]      (default: 200 3)
//
// The first run meets a fresh list (metadata and head commits are fetched); the runs after it
// find the metadata unchanged (a conditional request answered 304) and the head commit known.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backup/version_files.h"
#include "engine/check_run.h"
#include "engine/engine.h"
#include "support/backup_world.h"

int main(int argc, char** argv) {
  using namespace qel;
  const int repos = argc > 1 ? std::atoi(argv[1]) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (repos <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: check_run_bench [repositories [runs]]\n");
    return 2;
  }

  test::BackupWorld w;
  for (int i = 0; i < repos; ++i) {
    const std::string name = "repo" + std::to_string(i);
    const std::string head = w.peer.repo("ana", name).commit("main", {{"README.md", name}});
    w.github.add_repo("ana", name);
    w.github.add_commit("ana", name, head,
                        {{"message", "change"},
                         {"author", {{"name", "Ana"}, {"date", "2025-03-01T12:00:00Z"}}}});
    w.add_repo("ana", name);
    test::write_file(
        w.backups() / "ana" / name / version_file_name(name, "main", w.clock->now(), head), "PK");
  }

  std::printf("%-6s %12s %12s %14s %14s %10s\n", "run", "repos", "wall s", "git req/repo",
              "api req/repo", "events");
  for (int run = 1; run <= runs; ++run) {
    w.peer.server().clear_requests();
    w.github.clear_requests();
    w.sink->clear();
    const auto start = std::chrono::steady_clock::now();
    const auto summary = run_check(w.engine, "manual", true);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!summary || summary->checked != static_cast<std::uint64_t>(repos) ||
        !summary->failed.empty() || !summary->updated.empty()) {
      std::fprintf(stderr, "run %d did not find every repository current\n", run);
      return 1;
    }
    std::printf("%-6d %12d %12.2f %14.2f %14.2f %10zu\n", run, repos, seconds,
                static_cast<double>(w.peer.server().requests().size()) / repos,
                static_cast<double>(w.github.requests().size()) / repos, w.sink->events().size());
  }
  return 0;
}
