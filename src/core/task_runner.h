// Background work: tasks on their own threads or in lanes of a bounded number of threads, a
// bounded parallel loop, download permits and waits that a test can end by moving a ManualClock.
//
// A task of `spawn` runs on a thread of its own; a task of `spawn_in_lane` runs on one of the few
// threads of its lane, after the lane's earlier tasks. The runner counts the tasks that are
// running or waiting in a lane, so a test can wait until all of them are done (`wait_idle`) and
// the program can ask them to stop (`stop`): timed waits through the runner then end at once,
// and tasks that look at `stopping()` give up. Blocking calls (libcurl, file work) inside a task
// are fine.
//
// Timed waits read the injected Clock. With the system clock they sleep until the deadline;
// with a ManualClock nothing moves by itself: a test advances the clock and then calls
// `wake_sleepers()`, and each sleeper looks at the clock again.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace qel {

class TaskRunner {
 public:
  explicit TaskRunner(std::shared_ptr<Clock> clock);
  // Stops and waits for the tasks still running (except the one calling, when a task ends up
  // destroying its own runner).
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Starts `fn` on a new thread; nobody waits for it. An exception escaping `fn` ends the
  // program, like any other fault in a task.
  void spawn(std::function<void()> fn);

  // Runs `fn` in the lane named `lane`: at most `limit` (at least 1) tasks of a lane run at
  // once, each on a thread of the lane; the others wait in the lane's queue and start in the
  // order they came, when a running one ends. A lane's thread takes the next waiting task and
  // ends when none is left, so a lane holds at most `limit` threads, and none while idle. Lanes
  // do not wait for one another: tasks that hang on a silent server hold only their own lane.
  // A task must never wait for a later task of its own lane (with the lane full, that one
  // would never start). Throws std::system_error, and runs nothing, when the lane has no thread
  // and none can be made.
  void spawn_in_lane(std::string_view lane, std::size_t limit, std::function<void()> fn);

  // Blocks until no task of this runner is running or waiting in a lane.
  void wait_idle();
  std::size_t running() const;  // the tasks running, and those waiting in a lane

  // Asks every task to stop: sleeps end at once and return false, `stopping()` turns true.
  // Does not wait; follow with `wait_idle()` to wait for them.
  void stop();
  bool stopping() const;

  // Waits until the clock reaches `deadline`. True when it did, false when stopped first.
  bool sleep_until(TimePoint deadline);
  bool sleep_for(std::chrono::nanoseconds duration);
  // Makes every sleeper look at the clock again (after a test moved its ManualClock).
  void wake_sleepers();
  // For tests: blocks until at least `count` tasks are inside a sleep.
  void wait_for_sleepers(std::size_t count);

  const Clock& clock() const { return *clock_; }
  std::shared_ptr<Clock> clock_ptr() const { return clock_; }

 private:
  struct State;
  static void serve_lane(const std::shared_ptr<State>& state, const std::string& name);
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<State> state_;
};

// Calls `fn(item)` for every item with at most `max_in_flight` calls running at once; whenever
// one ends and items are left, the next starts, in order. Returns when all have ended. The first
// exception thrown by a call is rethrown here after every call has ended.
template <class T, class F>
void for_each_bounded(const std::vector<T>& items, std::size_t max_in_flight, F fn);

// Cuts 0..count into `pieces` runs in order (one run when count is below `pieces_from`) and calls
// `fn(piece, begin, end)` for all of them at once, as for_each_bounded does; returns the number
// of runs.
template <class F>
std::size_t for_each_piece(std::size_t count, std::size_t pieces_from, std::size_t pieces, F fn) {
  const std::size_t n = count >= pieces_from ? std::max<std::size_t>(pieces, 1) : 1;
  const std::size_t per_piece = std::max<std::size_t>((count + n - 1) / n, 1);
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < count; at += per_piece) starts.push_back(at);
  for_each_bounded(starts, starts.size(), [&](const std::size_t& start) {
    fn(start / per_piece, start, std::min(start + per_piece, count));
  });
  return starts.size();
}

// The download limit: a counting semaphore whose permits are given back by RAII.
class DownloadPermits {
 public:
  // `count` permits, at least 1.
  explicit DownloadPermits(std::ptrdiff_t count);

  class Permit {
   public:
    explicit Permit(DownloadPermits* owner) : owner_(owner) {}
    ~Permit() {
      if (owner_) owner_->sem_.release();
    }
    Permit(Permit&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    Permit& operator=(Permit&&) = delete;

   private:
    DownloadPermits* owner_;
  };

  // Waits until a permit is free and takes it.
  [[nodiscard]] Permit acquire();

 private:
  std::counting_semaphore<> sem_;
};

// ---------------------------------------------------------------------------------------------

namespace detail {
void run_bounded(std::size_t count, std::size_t max_in_flight,
                 const std::function<void(std::size_t)>& call);
// Runs `work` on `threads` threads at once, the calling thread one of them (a thread that cannot
// be made means one fewer), and returns when all have ended.
void run_on_threads(std::size_t threads, const std::function<void()>& work);
}

template <class T, class F>
void for_each_bounded(const std::vector<T>& items, std::size_t max_in_flight, F fn) {
  detail::run_bounded(items.size(), max_in_flight,
                      [&items, &fn](std::size_t index) { fn(items[index]); });
}

}  // namespace qel
