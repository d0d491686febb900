// The process's memory during and after check runs over many repositories on the loopback peers
// that find nothing new (as check_run_bench sets them up), once with the C library's own
// allocator settings (the reference) and once with the limits the program sets at start.
// Each size and setting runs in a process of its own, so that its peak is its own: the resident
// memory after the list was set up, the peak (VmHWM) over three runs, the resident memory after
// them, the best nothing-new run time and the threads at most. The ratios compare the limited
// with the reference. The loopback peers run in the same process and count in its memory.
//
//   run_memory_bench [--arenas N] [repositories ...]      (default: 3000 10000)
//
// --arenas N sets N arenas in place of the program's number (its other limit stays), to compare.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/allocator_limits.h"
#include "engine/check_run.h"
#include "support/backup_world.h"
#include "support/current_repos.h"
#include "support/proc_status.h"

namespace {

using namespace qel;

struct Figures {
  double setup_mib = 0, peak_mib = 0, after_mib = 0, run_s = 0;
  std::size_t threads = 0;  // at most, sampled every 20 ms during the runs
};

int g_arenas = 0;  // 0: the program's limit

double mib(std::size_t kib) { return static_cast<double>(kib) / 1024.0; }

// One size in this process; false when a run did not find every repository current.
bool measure(int repos, Figures& out) {
  test::BackupWorld w;
  test::add_current_repos(w, repos);
  // The page's events are dropped as they come, as the program hands them on: a recording of
  // every event of three runs would be the largest thing here.
  w.sink->on_emit = [sink = w.sink.get()](const std::string&) { sink->clear(); };
  out.setup_mib = mib(test::status_kib("VmRSS"));
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      out.threads = std::max(out.threads, test::thread_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::vector<double> times;
  for (int run = 1; run <= 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto summary = run_check(w.engine, "manual", true);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!summary || summary->checked != static_cast<std::uint64_t>(repos) ||
        !summary->failed.empty() || !summary->updated.empty())
      break;
    if (run > 1) times.push_back(s);
  }
  w.engine->tasks().wait_idle();
  done = true;
  sampler.join();
  if (times.size() != 2) return false;
  out.peak_mib = mib(test::status_kib("VmHWM"));
  out.after_mib = mib(test::status_kib("VmRSS"));
  out.run_s = *std::min_element(times.begin(), times.end());
  return true;
}

// Runs one size in a child process, with the arenas limited or not; false on failure.
bool measure_apart(int repos, bool limited, Figures& out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(fds[0]);
    if (limited) limit_allocator();
    if (limited && g_arenas > 0) mallopt(M_ARENA_MAX, g_arenas);
    Figures f;
    const bool ok = measure(repos, f);
    if (ok) (void)!::write(fds[1], &f, sizeof f);
    ::close(fds[1]);
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  const bool got = ::read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--arenas" && i + 1 < argc) {
      g_arenas = std::atoi(argv[++i]);
      continue;
    }
    sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {3000, 10000};
  if (std::any_of(sizes.begin(), sizes.end(), [](int n) { return n <= 0; })) {
    std::fprintf(stderr, "usage: run_memory_bench [--arenas N] [repositories ...]\n");
    return 2;
  }
  if (std::getenv("MALLOC_ARENA_MAX") || std::getenv("MALLOC_MMAP_THRESHOLD_"))
    std::printf("note: the environment tunes the allocator, so both settings are its own\n");
  std::printf("load before: %s\n", test::load_averages().c_str());
  std::printf("%6s %-10s %10s %10s %10s %8s %8s\n", "repos", "arenas", "setup MiB", "peak MiB",
              "after MiB", "run s", "threads");
  for (int repos : sizes) {
    Figures reference, limited;
    if (!measure_apart(repos, false, reference) || !measure_apart(repos, true, limited)) {
      std::fprintf(stderr, "a run over %d repositories failed\n", repos);
      return 1;
    }
    for (const auto& [name, f] : {std::pair{"default", reference},
                                  std::pair{"limited", limited}})
      std::printf("%6d %-10s %10.1f %10.1f %10.1f %8.2f %8zu\n", repos, name, f.setup_mib,
                  f.peak_mib, f.after_mib, f.run_s, f.threads);
    std::printf("%6d %-10s %10s %10.2f %10.2f %8.2f\n", repos, "ratio", "",
                limited.peak_mib / reference.peak_mib, limited.after_mib / reference.after_mib,
                limited.run_s / reference.run_s);
  }
  std::printf("limited: %d arenas, own pages from %zu KiB; load after: %s\n",
              g_arenas > 0 ? g_arenas : kAllocatorArenas, kAllocatorOwnPagesFrom / 1024,
              test::load_averages().c_str());
  return 0;
}
