// Reads the branch heads of many repositories from git's own server on loopback, a few at a time
// over the one shared HTTP client, beside `git ls-remote --heads` of the same addresses run as
// the same number of child processes at a time. Reports both wall times and their ratio.
//
//   heads_bench [repositories [parallel [runs]]]      (default: 200 8 3)
//
// Every repository is a bare local clone of one seed with a few branches and tags, so each
// answer lists the same heads, and both sides' answers are checked against the seed. Both sides
// pay for the server's `git http-backend` run per request; `git ls-remote` speaks the protocol
// version git chooses by default (version 2 on current git: two requests per repository). The
// requests the server saw per repository are shown beside each wall time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/hosts.h"
#include "hosting/http_client.h"
#include "hosting/remote_heads.h"
#include "support/git_peer.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;
using Clock = std::chrono::steady_clock;
using Heads = std::vector<std::pair<std::string, std::string>>;  // name, commit; sorted

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs work(0) .. work(jobs - 1) on `parallel` threads; the first failure's text, or empty.
std::string run_pool(int jobs, int parallel, const std::function<std::string(int)>& work) {
  std::atomic<int> next{0};
  std::mutex mutex;
  std::string failure;
  std::vector<std::thread> threads;
  for (int t = 0; t < parallel; ++t) {
    threads.emplace_back([&] {
      for (int i; (i = next++) < jobs;) {
        std::string error;
        try {
          error = work(i);
        } catch (const std::exception& e) {
          error = e.what();
        }
        if (error.empty()) continue;
        std::lock_guard lock(mutex);
        if (failure.empty()) failure = "repository " + std::to_string(i) + ": " + error;
      }
    });
  }
  for (auto& t : threads) t.join();
  return failure;
}

std::string repo_name(int i) { return "repo" + std::to_string(i); }

// "<commit>\t<ref>" lines (for-each-ref and ls-remote both write them) as sorted heads.
Heads parse_heads(const std::string& text) {
  Heads heads;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t tab = line.find('\t');
    const std::string prefix = "refs/heads/";
    if (tab == std::string::npos || line.compare(tab + 1, prefix.size(), prefix) != 0) continue;
    heads.emplace_back(line.substr(tab + 1 + prefix.size()), line.substr(0, tab));
  }
  std::sort(heads.begin(), heads.end());
  return heads;
}

// The seed "bench/seed": five branches (two with "/" in the name), a plain and an annotated tag.
Heads make_seed(test::GitPeer& peer) {
  test::GitRepo& seed = peer.repo("bench", "seed");
  seed.commit("main", {{"README.md", "seed"}, {"src/a.txt", "a"}});
  seed.commit("main", {{"src/b.txt", "b"}});
  seed.branch("dev", "main");
  seed.commit("dev", {{"src/c.txt", "c"}});
  seed.branch("feature/login", "dev");
  seed.commit("feature/login", {{"src/login.txt", "login"}});
  seed.branch("release/1.0", "main");
  seed.commit("gh-pages", {{"index.html", "<p>seed</p>"}});
  seed.tag("v1.0", "release/1.0");
  seed.tag("v1.1", "main", true);
  return parse_heads(
      seed.git({"for-each-ref", "--format=%(objectname)%09%(refname)", "refs/heads"}));
}

}  // namespace

int main(int argc, char** argv) {
  const int repos = argc > 1 ? std::atoi(argv[1]) : 200;
  const int parallel = argc > 2 ? std::atoi(argv[2]) : 8;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  if (repos <= 0 || parallel <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: heads_bench [repositories [parallel [runs]]]\n");
    return 2;
  }

  test::GitPeer peer;
  const Heads expected = make_seed(peer);
  const fs::path seed = peer.repo("bench", "seed").path();
  // Served as /bench/<name>.git like any repository under the peer's root.
  std::string failed = run_pool(repos, parallel, [&](int i) {
    const fs::path bare = peer.root() / "bench" / (repo_name(i) + ".git");
    test::run_checked({"git", "clone", "--bare", "--local", "-q", seed.string(), bare.string()},
                      peer.root(), peer.git_env());
    return std::string();
  });
  if (!failed.empty()) {
    std::fprintf(stderr, "cannot build the repositories: %s\n", failed.c_str());
    return 1;
  }

  const Hosts hosts;
  HttpClient client;
  client.route_to_loopback(hosts.github_web, peer.port());

  auto ours = [&](int i) -> std::string {
    auto got = fetch_remote_heads(client, hosts, hosts.github_web, "bench", repo_name(i),
                                  std::nullopt);
    if (!got) return host_error_text(got.error());
    Heads heads;
    for (const auto& h : got->heads) heads.emplace_back(h.name, h.sha);
    std::sort(heads.begin(), heads.end());
    if (heads != expected) return "wrong heads";
    if (got->default_branch != "main") return "wrong default branch " + got->default_branch;
    return {};
  };
  auto ls_remote = [&](int i) -> std::string {
    const std::string url = peer.url("/bench/" + repo_name(i) + ".git");
    const auto done = test::run_process({"git", "ls-remote", "--heads", url}, {}, peer.git_env());
    if (done.exit_code != 0) return "git ls-remote failed: " + done.err;
    if (parse_heads(done.out) != expected) return "git ls-remote: wrong heads";
    return {};
  };

  std::printf("%d repositories of %zu branches each, %d at a time, %u cores\n", repos,
              expected.size(), parallel, std::thread::hardware_concurrency());
  std::printf("%-6s %10s %12s %10s %17s %10s %8s\n", "run", "qel s", "qel repo/s", "req/repo",
              "git ls-remote s", "req/repo", "ratio");
  auto requests_per_repo = [&] {
    const double per = static_cast<double>(peer.server().requests().size()) / repos;
    peer.server().clear_requests();
    return per;
  };
  for (int run = 1; run <= runs; ++run) {
    peer.server().clear_requests();
    const auto start = Clock::now();
    failed = run_pool(repos, parallel, ours);
    const double our_s = seconds_since(start);
    if (!failed.empty()) {
      std::fprintf(stderr, "qel: %s\n", failed.c_str());
      return 1;
    }
    const double our_requests = requests_per_repo();
    const auto git_start = Clock::now();
    failed = run_pool(repos, parallel, ls_remote);
    const double git_s = seconds_since(git_start);
    if (!failed.empty()) {
      std::fprintf(stderr, "%s\n", failed.c_str());
      return 1;
    }
    std::printf("%-6d %10.3f %12.1f %10.2f %17.3f %10.2f %8.2f\n", run, our_s, repos / our_s,
                our_requests, git_s, requests_per_repo(), git_s / our_s);
    std::fflush(stdout);
  }
  std::printf("ratio: git ls-remote wall time / qel wall time (above 1: qel is faster)\n");
  return 0;
}
