// A whole check run over many repositories on the loopback peers (git's own server for the
// branch heads, the GitHub fake for the metadata) when nothing new is to be downloaded: every
// repository's newest stored version already holds its head. For each list size it reports the
// time of fetching the branch heads alone (8 at a time, as a run does; the better of a round
// just before and one just after the run), the wall time of each run, its ratio to the heads
// alone, the requests per repository that each peer saw, the writes of the state file against the saves asked for, the bytes the
// process wrote to disk during the run (write_bytes of /proc/self/io: the state file, the
// activity log) and the state file's size after it, and the machine's load.
//
//   check_run_bench [repositories ...]      (default: 200 1000 3000 10000; 0: the look-ups only)
//
// The first run meets a fresh list (metadata and head commits are fetched); the two runs after
// it find the metadata unchanged (a conditional request answered 304) and the head commit known.
// A table of the nothing-new runs (of the two, the one with the lower ratio) and the growth between the sizes are
// printed at the end. First of all it times find_repo, which every check calls, at 10 and at
// 10,000 stored repositories.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// What the process has written to storage so far (write_bytes of /proc/self/io).
std::uint64_t disk_bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "write_bytes:") return value;
  return 0;
}

std::string load_text() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f", one, five, fifteen);
  return text;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Nanoseconds per find_repo in a list of `repos` repositories, the better of three rounds: of
// the last id again and again (what a check does, several times for its own repository), and of
// ids spread over the list (each entry copied from memory the cache no longer holds).
struct LookupNs {
  double same = 0;
  double spread = 0;
};

LookupNs lookup_ns(int repos) {
  EngineInit init;
  for (int i = 0; i < repos; ++i) {
    RepoEntry e;
    e.host = "github.com";
    e.owner = "ana";
    e.name = "repo" + std::to_string(i);
    e.id = e.owner + "/" + e.name;
    init.stored.repos.push_back(e);
  }
  std::vector<std::string> ids;
  for (const RepoEntry& e : init.stored.repos) ids.push_back(e.id);
  auto engine = Engine::create(std::move(init));
  constexpr int kLookups = 200000;
  auto best_of_three = [&](auto pick) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
      std::size_t found = 0;
      const auto start = Clock::now();
      for (int n = 0; n < kLookups; ++n) found += find_repo(*engine, ids[pick(n)]) ? 1 : 0;
      const double ns = seconds_since(start) * 1e9 / kLookups;
      if (found != kLookups) std::fprintf(stderr, "find_repo missed\n");
      best = round == 0 ? ns : std::min(best, ns);
    }
    return best;
  };
  LookupNs r;
  r.same = best_of_three([&](int) { return ids.size() - 1; });
  r.spread = best_of_three([&](int n) { return (static_cast<std::size_t>(n) * 7919) % ids.size(); });
  return r;
}

struct SizeResult {
  int repos = 0;
  double heads_s = 0;
  double nothing_new_s = 0;
  std::uint64_t writes = 0;
  std::uint64_t bytes = 0;
  std::uint64_t file_size = 0;
  std::string load;
};

// Runs the bench for one list size; false when a run did not find every repository current.
bool bench_size(int repos, SizeResult& result) {
  test::BackupWorld w;
  std::vector<std::string> names;
  for (int i = 0; i < repos; ++i) names.push_back("repo" + std::to_string(i));
  // The git repositories are made 8 at a time (each is a few git commands); the rest in order.
  std::vector<std::string> heads(names.size());
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for_each_bounded(order, 8, [&](std::size_t i) {
    heads[i] = w.peer.repo("ana", names[i]).commit("main", {{"README.md", names[i]}});
  });
  for (int i = 0; i < repos; ++i) {
    const std::string& name = names[i];
    const std::string& head = heads[i];
    w.github.add_repo("ana", name);
    w.github.add_commit("ana", name, head,
                        {{"message", "change"},
                         {"author", {{"name", "Ana"}, {"date", "2025-03-01T12:00:00Z"}}}});
    w.add_repo("ana", name);
    test::write_file(
        w.backups() / "ana" / name / version_file_name(name, "main", w.clock->now(), head), "PK");
  }

  // A quota that a few runs over thousands of repositories cannot use up, as with a token.
  w.github.set_rate_limit(1000000, unix_seconds(w.clock->now()) + 3600);

  // The floor: the branch heads of every repository, 8 at a time, and nothing else. A round of
  // it goes before and after each run, and the run is set against the better of those two, so
  // that a load that changes while the bench runs moves both alike.
  auto heads_round = [&] {
    const auto heads_start = Clock::now();
    for_each_bounded(names, 8, [&](const std::string& name) {
      auto got = fetch_remote_heads(*w.client, w.engine->hosts, w.engine->hosts.github_web,
                                    "ana", name, std::nullopt);
      if (!got) std::fprintf(stderr, "heads of %s failed\n", name.c_str());
    });
    return seconds_since(heads_start);
  };
  double heads_before = heads_round();

  bool have_nothing_new = false;
  for (int run = 1; run <= 3; ++run) {
    w.peer.server().clear_requests();
    w.github.clear_requests();
    w.sink->clear();
    const auto calls_before = w.engine->saves.calls();
    const auto runs_before = w.engine->saves.runs();
    const std::uint64_t disk_before = disk_bytes_written();
    const auto start = Clock::now();
    const auto summary = run_check(w.engine, "manual", true);
    const double seconds = seconds_since(start);
    const std::uint64_t disk = disk_bytes_written() - disk_before;
    const double git_per_repo = static_cast<double>(w.peer.server().requests().size()) / repos;
    const double api_per_repo = static_cast<double>(w.github.requests().size()) / repos;
    const double heads_after = heads_round();
    const double heads_s = std::min(heads_before, heads_after);
    heads_before = heads_after;
    const std::uint64_t writes = w.engine->saves.runs() - runs_before;
    std::error_code ec;
    const std::uint64_t file_size = std::filesystem::file_size(w.engine->config_file, ec);
    const std::string load = load_text();
    if (!summary || summary->checked != static_cast<std::uint64_t>(repos) ||
        !summary->failed.empty() || !summary->updated.empty()) {
      std::fprintf(stderr, "run %d did not find every repository current\n", run);
      return false;
    }
    if (run > 1 &&
        (!have_nothing_new || seconds / heads_s < result.nothing_new_s / result.heads_s)) {
      have_nothing_new = true;
      result.nothing_new_s = seconds;
      result.heads_s = heads_s;
      result.writes = writes;
      result.bytes = disk;
      result.file_size = file_size;
      result.load = load;
    }
    std::printf("%6d %4d %9.2f %9.2f %7.2f %9.2f %9.2f %8llu / %-8llu %10.1f %9.2f  %s\n", repos,
                run, heads_s, seconds, seconds / heads_s,
                git_per_repo, api_per_repo,
                static_cast<unsigned long long>(writes),
                static_cast<unsigned long long>(w.engine->saves.calls() - calls_before), mib(disk),
                mib(file_size), load.c_str());
    std::fflush(stdout);
  }
  result.repos = repos;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {200, 1000, 3000, 10000};
  if (std::any_of(sizes.begin(), sizes.end(), [](int n) { return n < 0; }) ||
      (sizes.size() > 1 && std::any_of(sizes.begin(), sizes.end(), [](int n) { return n == 0; }))) {
    std::fprintf(stderr, "usage: check_run_bench [repositories ...]\n");
    return 2;
  }

  const LookupNs small = lookup_ns(10), large = lookup_ns(10000);
  std::printf(
      "find_repo, 10 / 10,000 repositories: the last id %.0f / %.0f ns (x%.2f), ids spread "
      "over the list %.0f / %.0f ns (x%.2f); load %s\n",
      small.same, large.same, large.same / small.same, small.spread, large.spread,
      large.spread / small.spread, load_text().c_str());
  if (sizes.size() == 1 && sizes[0] == 0) return 0;  // "check_run_bench 0": the look-ups only
  std::printf("\n");
  std::printf("%6s %4s %9s %9s %7s %9s %9s %19s %10s %9s  %s\n", "repos", "run", "heads s",
              "run s", "ratio", "git/repo", "api/repo", "saves written/asked", "disk MiB",
              "file MiB", "load");
  std::vector<SizeResult> results;
  for (int repos : sizes) {
    SizeResult r;
    if (!bench_size(repos, r)) return 1;
    results.push_back(r);
  }
  // The state file keeps its size through a nothing-new run, so its writes come to writes x size;
  // "disk MiB" is all the process wrote.
  std::printf(
      "\nnothing-new run (the lower ratio of two)\n%6s %9s %9s %7s %7s %10s %9s %9s %10s  %s\n",
      "repos", "heads s", "run s", "ratio", "writes", "state MiB", "file MiB", "x file",
      "disk MiB", "load");
  for (const SizeResult& r : results)
    std::printf("%6d %9.2f %9.2f %7.2f %7llu %10.1f %9.2f %9.1f %10.1f  %s\n", r.repos,
                r.heads_s, r.nothing_new_s, r.nothing_new_s / r.heads_s,
                static_cast<unsigned long long>(r.writes),
                mib(r.writes * r.file_size), mib(r.file_size), static_cast<double>(r.writes),
                mib(r.bytes), r.load.c_str());
  for (std::size_t i = 1; i < results.size(); ++i) {
    const SizeResult& a = results[i - 1];
    const SizeResult& b = results[i];
    std::printf(
        "nothing-new run %d -> %d repositories: %.2f s -> %.2f s, time x%.2f (heads alone x%.2f) "
        "for size x%.2f\n",
        a.repos, b.repos, a.nothing_new_s, b.nothing_new_s, b.nothing_new_s / a.nothing_new_s,
        b.heads_s / a.heads_s, static_cast<double>(b.repos) / a.repos);
  }
  return 0;
}
