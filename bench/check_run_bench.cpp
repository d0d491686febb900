// A whole check run over many repositories on the loopback peers (git's own server for the
// branch heads, the GitHub fake for the metadata) when nothing new is to be downloaded: every
// repository's newest stored version already holds its head. For each list size it reports the
// time of fetching the branch heads alone (8 at a time, as a run does; the better of two
// rounds), the wall time of each run, its ratio to the heads alone, the requests per repository
// that each peer saw and the saves of the state file written against the saves asked for.
//
//   check_run_bench [repositories ...]      (default: 200 1000 3000)
//
// The first run meets a fresh list (metadata and head commits are fetched); the two runs after
// it find the metadata unchanged (a conditional request answered 304) and the head commit known.
// The growth of the nothing-new run between the sizes is printed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/version_files.h"
#include "core/task_runner.h"
#include "engine/check_run.h"
#include "engine/engine.h"
#include "hosting/remote_heads.h"
#include "support/backup_world.h"

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct SizeResult {
  int repos = 0;
  double nothing_new_s = 0;
};

// Runs the bench for one list size; false when a run did not find every repository current.
bool bench_size(int repos, SizeResult& result) {
  test::BackupWorld w;
  std::vector<std::string> names;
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
    names.push_back(name);
  }

  // A quota that a few runs over thousands of repositories cannot use up, as with a token.
  w.github.set_rate_limit(1000000, unix_seconds(w.clock->now()) + 3600);

  // The floor: the branch heads of every repository, 8 at a time, and nothing else; the better
  // of two rounds.
  double heads_s = 0;
  for (int round = 0; round < 2; ++round) {
    const auto heads_start = Clock::now();
    for_each_bounded(names, 8, [&](const std::string& name) {
      auto got = fetch_remote_heads(*w.client, w.engine->hosts, w.engine->hosts.github_web,
                                    "ana", name, std::nullopt);
      if (!got) std::fprintf(stderr, "heads of %s failed\n", name.c_str());
    });
    const double s = seconds_since(heads_start);
    heads_s = round == 0 ? s : std::min(heads_s, s);
  }

  std::vector<double> nothing_new;
  for (int run = 1; run <= 3; ++run) {
    w.peer.server().clear_requests();
    w.github.clear_requests();
    w.sink->clear();
    const auto calls_before = w.engine->saves.calls();
    const auto runs_before = w.engine->saves.runs();
    const auto start = Clock::now();
    const auto summary = run_check(w.engine, "manual", true);
    const double seconds = seconds_since(start);
    if (!summary || summary->checked != static_cast<std::uint64_t>(repos) ||
        !summary->failed.empty() || !summary->updated.empty()) {
      std::fprintf(stderr, "run %d did not find every repository current\n", run);
      return false;
    }
    if (run > 1) nothing_new.push_back(seconds);
    std::printf("%6d %4d %9.2f %9.2f %7.2f %9.2f %9.2f %8llu / %-8llu\n", repos, run, heads_s,
                seconds, seconds / heads_s,
                static_cast<double>(w.peer.server().requests().size()) / repos,
                static_cast<double>(w.github.requests().size()) / repos,
                static_cast<unsigned long long>(w.engine->saves.runs() - runs_before),
                static_cast<unsigned long long>(w.engine->saves.calls() - calls_before));
  }
  result.repos = repos;
  result.nothing_new_s = *std::min_element(nothing_new.begin(), nothing_new.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {200, 1000, 3000};
  if (std::any_of(sizes.begin(), sizes.end(), [](int n) { return n <= 0; })) {
    std::fprintf(stderr, "usage: check_run_bench [repositories ...]\n");
    return 2;
  }

  std::printf("%6s %4s %9s %9s %7s %9s %9s %19s\n", "repos", "run", "heads s", "run s",
              "ratio", "git/repo", "api/repo", "saves written/asked");
  std::vector<SizeResult> results;
  for (int repos : sizes) {
    SizeResult r;
    if (!bench_size(repos, r)) return 1;
    results.push_back(r);
  }
  for (std::size_t i = 1; i < results.size(); ++i) {
    const SizeResult& a = results[i - 1];
    const SizeResult& b = results[i];
    std::printf("nothing-new run %d -> %d repositories: %.2f s -> %.2f s, time x%.2f for size x%.2f\n",
                a.repos, b.repos, a.nothing_new_s, b.nothing_new_s,
                b.nothing_new_s / a.nothing_new_s, static_cast<double>(b.repos) / a.repos);
  }
  return 0;
}
