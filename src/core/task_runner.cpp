#include "core/task_runner.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <system_error>
#include <thread>

namespace qel {

struct TaskRunner::State {
  // The tasks of one lane that wait for a thread, and the lane's threads. A lane is dropped when
  // its last thread ends.
  struct Lane {
    std::deque<std::function<void()>> waiting;
    std::size_t threads = 0;
  };

  std::mutex m;
  std::condition_variable changed;  // running or sleeper counts moved
  std::condition_variable wake;     // sleepers look at the clock again
  std::size_t running = 0;          // tasks running, or waiting in a lane
  std::size_t sleepers = 0;
  bool stopped = false;
  std::map<std::string, Lane, std::less<>> lanes;
};

namespace {
// The runner state of the task this thread runs, if any.
thread_local const void* t_current_state = nullptr;

// The longest single real wait; a sleeper looks at the clock at least this often.
constexpr auto kMaxRealWait = std::chrono::hours(1);
}  // namespace

TaskRunner::TaskRunner(std::shared_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : system_clock()), state_(std::make_shared<State>()) {}

TaskRunner::~TaskRunner() {
  stop();
  const std::size_t self = t_current_state == state_.get() ? 1 : 0;
  std::unique_lock lk(state_->m);
  state_->changed.wait(lk, [&] { return state_->running <= self; });
}

void TaskRunner::spawn(std::function<void()> fn) {
  {
    std::lock_guard lk(state_->m);
    ++state_->running;
  }
  try {
    std::thread([state = state_, fn = std::move(fn)]() mutable {
      t_current_state = state.get();
      fn();
      fn = nullptr;  // what the task held goes before it counts as done
      {
        std::lock_guard lk(state->m);
        --state->running;
      }
      state->changed.notify_all();
      t_current_state = nullptr;
    }).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard lk(state_->m);
      --state_->running;
    }
    state_->changed.notify_all();
    throw;
  }
}

// A thread of a lane: runs the lane's waiting tasks one after the other until none is left.
// What a task held goes before it counts as done.
void TaskRunner::serve_lane(const std::shared_ptr<State>& state, const std::string& name) {
  t_current_state = state.get();
  std::unique_lock lk(state->m);
  auto it = state->lanes.find(name);  // stays valid: only its last thread drops a lane
  for (;;) {
    State::Lane& queue = it->second;
    if (queue.waiting.empty()) {
      if (--queue.threads == 0) state->lanes.erase(it);
      break;
    }
    std::function<void()> fn = std::move(queue.waiting.front());
    queue.waiting.pop_front();
    lk.unlock();
    fn();
    fn = nullptr;
    lk.lock();
    --state->running;
    state->changed.notify_all();
  }
  lk.unlock();
  t_current_state = nullptr;
}

void TaskRunner::spawn_in_lane(std::string_view lane, std::size_t limit,
                              std::function<void()> fn) {
  std::function<void()> not_run;  // goes after the lock, whatever it holds
  {
    std::lock_guard lk(state_->m);
    auto it = state_->lanes.find(lane);
    if (it == state_->lanes.end())
      it = state_->lanes.emplace(std::string(lane), State::Lane{}).first;
    State::Lane& queue = it->second;
    queue.waiting.push_back(std::move(fn));
    ++state_->running;
    if (queue.threads >= std::max<std::size_t>(limit, 1)) return;
    // The thread starts under the lock, so that a failure can take back just this task.
    try {
      std::thread([state = state_, name = it->first] { serve_lane(state, name); }).detach();
      ++queue.threads;
      return;
    } catch (const std::system_error&) {
      if (queue.threads > 0) return;  // one of the lane's threads runs it later
      not_run = std::move(queue.waiting.back());
      queue.waiting.pop_back();
      --state_->running;
      state_->lanes.erase(it);
    }
  }
  state_->changed.notify_all();
  not_run = nullptr;
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                          "no thread for the task");
}

void TaskRunner::wait_idle() {
  std::unique_lock lk(state_->m);
  state_->changed.wait(lk, [&] { return state_->running == 0; });
}

std::size_t TaskRunner::running() const {
  std::lock_guard lk(state_->m);
  return state_->running;
}

void TaskRunner::stop() {
  {
    std::lock_guard lk(state_->m);
    state_->stopped = true;
  }
  state_->wake.notify_all();
}

bool TaskRunner::stopping() const {
  std::lock_guard lk(state_->m);
  return state_->stopped;
}

bool TaskRunner::sleep_until(TimePoint deadline) {
  std::unique_lock lk(state_->m);
  ++state_->sleepers;
  state_->changed.notify_all();
  bool reached = false;
  while (!state_->stopped) {
    const TimePoint now = clock_->now();
    if (now >= deadline) {
      reached = true;
      break;
    }
    // Compared in the time type's own width: a deadline centuries away does not fit 64 bits.
    const Nanos remaining = std::min<Nanos>(deadline - now, kMaxRealWait);
    state_->wake.wait_for(lk, std::chrono::duration_cast<std::chrono::nanoseconds>(remaining));
  }
  --state_->sleepers;
  state_->changed.notify_all();
  return reached;
}

bool TaskRunner::sleep_for(std::chrono::nanoseconds duration) {
  return sleep_until(clock_->now() + duration);
}

void TaskRunner::wake_sleepers() {
  // Taking the lock orders this call after any sleeper's look at the clock.
  { std::lock_guard lk(state_->m); }
  state_->wake.notify_all();
}

void TaskRunner::wait_for_sleepers(std::size_t count) {
  std::unique_lock lk(state_->m);
  state_->changed.wait(lk, [&] { return state_->sleepers >= count; });
}

DownloadPermits::DownloadPermits(std::ptrdiff_t count) : sem_(std::max<std::ptrdiff_t>(count, 1)) {}

DownloadPermits::Permit DownloadPermits::acquire() {
  sem_.acquire();
  return Permit(this);
}

namespace detail {

void run_bounded(std::size_t count, std::size_t max_in_flight,
                 const std::function<void(std::size_t)>& call) {
  if (count == 0) return;
  const std::size_t workers = std::min(count, std::max<std::size_t>(max_in_flight, 1));
  std::atomic<std::size_t> next{0};
  std::mutex error_m;
  std::exception_ptr first_error;

  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        call(i);
      } catch (...) {
        std::lock_guard lk(error_m);
        if (!first_error) first_error = std::current_exception();
      }
    }
  };

  run_on_threads(workers, work);
  if (first_error) std::rethrow_exception(first_error);
}

void run_on_threads(std::size_t threads, const std::function<void()>& work) {
  std::vector<std::thread> pool;
  if (threads > 1) pool.reserve(threads - 1);
  for (std::size_t w = 1; w < threads; ++w) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : pool) t.join();
}

}  // namespace detail

}  // namespace qel
