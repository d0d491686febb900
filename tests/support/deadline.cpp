/*
 * Runs the wait on the calling thread while a second thread waits for a flag, and ends the process
 * if the flag is not set in time.
 */
#include "support/deadline.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qel::test {

void finish_within(std::string_view what, const std::function<void()>& wait,
                   std::chrono::seconds limit, std::source_location where) {
  std::mutex m;
  std::condition_variable cv;
  bool returned = false;
  std::thread watch([&] {
    std::unique_lock lk(m);
    if (cv.wait_for(lk, limit, [&] { return returned; })) return;
    std::fprintf(stderr, "%s:%u: Failure\nno end after %lld s of waiting for %.*s\n",
                 where.file_name(), static_cast<unsigned>(where.line()),
                 static_cast<long long>(limit.count()), static_cast<int>(what.size()),
                 what.data());
    // _Exit flushes no streams, so buffered test output would be lost without this.
    std::fflush(nullptr);
    std::_Exit(1);
  });
  const auto stop_watching = [&] {
    {
      std::lock_guard lk(m);
      returned = true;
    }
    cv.notify_one();
    watch.join();
  };
  try {
    wait();
  } catch (...) {
    // Needed on a throw too: destroying a thread that was not joined calls std::terminate.
    stop_watching();
    throw;
  }
  stop_watching();
}

}  // namespace qel::test
