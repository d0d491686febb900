// Immediate commands while a burst of task commands waits on a server that never answers: the
// page's `get_snapshot` through the dispatcher, timed one call at a time on the dispatching
// thread, first with nothing else going on (the reference), then while `list_owner_repos`
// calls for an owner on a silent loopback server pile up. Reports the answer times (p50, p99,
// the worst) of both phases and their ratio, the process's threads at most during the burst,
// the connections the silent server took (the requests in flight) and the machine's load.
//
//   task_burst_bench [task commands [repositories [seconds]]]      (default: 300 200 5)
//
// The burst is sent 10 calls at a time with one timed `get_snapshot` after each group; the
// timed calls then go on every 5 ms for `seconds`. At the end the server hangs up, so every
// waiting request fails at once, and the time until all task commands have answered is told.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "core/task_runner.h"
#include "engine/engine.h"
#include "hosting/http_client.h"
#include "support/proc_status.h"
#include "support/recording_sink.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace {

using namespace qel;
using Steady = std::chrono::steady_clock;


struct Latencies {
  std::vector<double> ms;
  double at(double fraction) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return 0;
    const std::size_t i = std::min(ms.size() - 1, static_cast<std::size_t>(fraction * ms.size()));
    return ms[i];
  }
};

// One immediate command, answered on this thread; its time in milliseconds.
double timed_snapshot(const std::shared_ptr<Engine>& engine) {
  const auto start = Steady::now();
  bool answered = false;
  invoke_handler("get_snapshot", CommandArgs::from_text("{}"), engine, nullptr,
                 [&](bool, std::string) { answered = true; });
  const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  if (!answered) std::fprintf(stderr, "get_snapshot did not answer at once\n");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int burst = argc > 1 ? std::atoi(argv[1]) : 300;
  const int repos = argc > 2 ? std::atoi(argv[2]) : 200;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (burst <= 0 || repos < 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: task_burst_bench [task commands [repositories [seconds]]]\n");
    return 2;
  }

  test::TempDir dir;
  test::SilentServer silent;
  // Asked as the program asks any server: its name resolved, over TLS.
  const std::string silent_host = "localhost:" + std::to_string(silent.port());
  auto client = std::make_shared<HttpClient>();
  EngineInit init;
  init.paths = EnginePaths::in_data_dir(dir.path() / "program", dir.path() / "data", false);
  init.http_client = client;
  init.ports.events = std::make_shared<test::RecordingSink>();
  for (int i = 0; i < repos; ++i) {
    const std::string name = "repo" + std::to_string(i);
    init.stored.repos.push_back(test::stored_repo("ana/" + name, "github.com", "ana", name));
  }
  std::shared_ptr<Engine> engine = Engine::create(std::move(init));

  std::printf("load before: %s\n", test::load_averages().c_str());
  const std::size_t threads_idle = test::thread_count();
  Latencies idle;
  for (int i = 0; i < 200; ++i) {
    idle.ms.push_back(timed_snapshot(engine));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::atomic<int> answered{0};
  Latencies busy;
  std::size_t threads_most = test::thread_count();
  const auto burst_start = Steady::now();
  for (int i = 0; i < burst; ++i) {
    const std::string args =
        "{\"owner\":\"owner" + std::to_string(i) + "\",\"host\":\"" + silent_host + "\"}";
    invoke_handler("list_owner_repos", CommandArgs::from_text(args), engine, nullptr,
                   [&answered](bool, std::string) { answered.fetch_add(1); });
    if (i % 10 == 9) {
      busy.ms.push_back(timed_snapshot(engine));
      threads_most = std::max(threads_most, test::thread_count());
    }
  }
  const double send_ms =
      std::chrono::duration<double, std::milli>(Steady::now() - burst_start).count();
  const auto until = Steady::now() + std::chrono::seconds(seconds);
  while (Steady::now() < until) {
    busy.ms.push_back(timed_snapshot(engine));
    threads_most = std::max(threads_most, test::thread_count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::size_t in_flight = silent.open_connections();
  const int answered_in_burst = answered.load();

  const auto drain_start = Steady::now();
  silent.hang_up();
  engine->tasks().wait_idle();
  const double drain_s = std::chrono::duration<double>(Steady::now() - drain_start).count();

  std::printf("%d task commands on a silent server, %d repositories, sent in %.1f ms\n", burst,
              repos, send_ms);
  std::printf("%-22s %9s %9s %9s %7s\n", "get_snapshot ms", "p50", "p99", "worst", "calls");
  const double idle50 = idle.at(0.5), idle99 = idle.at(0.99), idle_worst = idle.at(1.0);
  const double busy50 = busy.at(0.5), busy99 = busy.at(0.99), busy_worst = busy.at(1.0);
  std::printf("%-22s %9.2f %9.2f %9.2f %7zu\n", "idle (reference)", idle50, idle99, idle_worst,
              idle.ms.size());
  std::printf("%-22s %9.2f %9.2f %9.2f %7zu\n", "during the burst", busy50, busy99, busy_worst,
              busy.ms.size());
  std::printf("%-22s %9.2f %9.2f %9.2f\n", "ratio", busy50 / idle50, busy99 / idle99,
              busy_worst / idle_worst);
  std::printf("threads: %zu idle, %zu at most during the burst\n", threads_idle, threads_most);
  std::printf("requests in flight at the end of the burst: %zu (%d answered by then)\n",
              in_flight, answered_in_burst);
  std::printf("after the server hung up, all %d answered in %.2f s (%d answers)\n", burst,
              drain_s, answered.load());
  std::printf("load after: %s\n", test::load_averages().c_str());
  return 0;
}
