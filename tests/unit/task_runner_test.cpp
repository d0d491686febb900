/*
 * Drives the task runner, its lanes, the bounded loop and the download permits with real threads,
 * and holds those threads at latches or condition variables so that counts are read in a known
 * state. Time in the runner tests stands still until a test moves the manual clock and then wakes
 * the sleepers. Tasks capture locals of the test by reference, so a test waits for its tasks
 * before it returns. Waits that a defect could make endless go through finish_within with a text
 * saying what was awaited.
 */
#include "core/task_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "support/deadline.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::finish_within;

void wait_idle(TaskRunner& runner) {
  finish_within("every task of the runner to end", [&] { runner.wait_idle(); });
}

// Called before the clock moves, so that the sleep has already taken its deadline from the old
// time. Advancing 29s before a 30s sleep began would put its deadline at 59s.
void wait_for_sleepers(TaskRunner& runner, std::size_t count) {
  finish_within("a task to be asleep", [&] { runner.wait_for_sleepers(count); });
}

TEST(TaskRunner, WaitIdleReturnsOnlyAfterEveryTaskEnded) {
  TaskRunner runner(std::make_shared<ManualClock>(TimePoint{}));
  std::latch started(3);
  std::latch release(1);
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i) {
    runner.spawn([&] {
      started.count_down();
      release.wait();
      ++finished;
    });
  }
  // No task can pass release yet, so the count of three below is exact. Run one after another, the
  // first would block and started would never reach zero.
  finish_within("the three tasks to run at once", [&] { started.wait(); });
  EXPECT_EQ(runner.running(), 3u);
  release.count_down();
  wait_idle(runner);
  EXPECT_EQ(finished.load(), 3);
  EXPECT_EQ(runner.running(), 0u);
}

TEST(TaskRunner, SleepEndsWhenTheManualClockReachesTheDeadline) {
  auto clock = std::make_shared<ManualClock>(TimePoint{});
  TaskRunner runner(clock);
  // -1 means the sleep has not returned, 1 that it ran its full time, 0 that it was cut short.
  std::atomic<int> result{-1};
  runner.spawn([&] { result = runner.sleep_for(30s) ? 1 : 0; });

  wait_for_sleepers(runner, 1);
  clock->advance(29s);
  runner.wake_sleepers();
  wait_for_sleepers(runner, 1);  // still asleep: the deadline is one second away
  EXPECT_EQ(result.load(), -1);

  clock->advance(1s);
  runner.wake_sleepers();
  wait_idle(runner);
  EXPECT_EQ(result.load(), 1);
}

TEST(TaskRunner, StopEndsSleepsAtOnce) {
  TaskRunner runner(std::make_shared<ManualClock>(TimePoint{}));
  std::atomic<int> result{-1};
  // The clock is never advanced here, so only stop() can end this sleep.
  runner.spawn([&] { result = runner.sleep_for(24h) ? 1 : 0; });
  wait_for_sleepers(runner, 1);
  runner.stop();
  wait_idle(runner);
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(runner.stopping());
  EXPECT_FALSE(runner.sleep_for(1s));  // later sleeps end at once too
}

TEST(TaskRunner, ATaskMayDropTheLastReferenceToItsRunner) {
  auto runner = std::make_shared<TaskRunner>(std::make_shared<ManualClock>(TimePoint{}));
  std::latch done(1);
  // Taken before the capture below empties the shared pointer, since the call still needs the
  // runner.
  TaskRunner* raw = runner.get();
  raw->spawn([owned = std::move(runner), &done]() mutable {
    owned.reset();  // the runner's destructor runs on its own task without waiting for it
    done.count_down();
  });
  finish_within("the task that dropped its runner to end", [&] { done.wait(); });
}

TEST(TaskRunnerLanes, RunTheLimitAtOnceInOrderWhileOtherLanesGoOn) {
  TaskRunner runner(std::make_shared<ManualClock>(TimePoint{}));
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> started;
  int released = 0;  // tasks of lane "slow" with an index below this may end
  for (int i = 0; i < 6; ++i) {
    // The index is copied because the loop goes on changing i; the rest is shared by reference.
    runner.spawn_in_lane("slow", 2, [&, i] {
      std::unique_lock lk(m);
      started.push_back(i);
      cv.notify_all();
      // Waiting gives up the mutex, which lets the lane's second task record its start while the
      // first is held.
      cv.wait(lk, [&] { return i < released; });
    });
  }
  finish_within("the lane's first two tasks to start", [&] {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return started.size() == 2; });
  });
  // The full lane holds two threads; a task of another lane runs at once.
  std::atomic<bool> other_ran{false};
  runner.spawn_in_lane("other", 2, [&] { other_ran = true; });
  // Six slow tasks are unfinished, so the count is 7 until the other lane's task ends and 6
  // afterwards.
  finish_within("the task of the other lane to end", [&] {
    while (runner.running() > 6) std::this_thread::yield();
  });
  EXPECT_TRUE(other_ran.load());
  EXPECT_EQ(runner.running(), 6u);  // the waiting ones count
  {
    std::lock_guard lk(m);
    // The two threads may take the mutex in either order, so only the set of indexes is compared.
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<int>{0, 1})) << "the first two came first";
    // Changed under the mutex so that no waiter misses it; tasks started later find their
    // condition already true.
    released = 6;
  }
  cv.notify_all();
  wait_idle(runner);
  EXPECT_EQ(started.size(), 6u);
}

TEST(BoundedLoop, RunsEveryItemWithAtMostTheGivenNumberInFlight) {
  std::vector<int> items(40);
  for (int i = 0; i < 40; ++i) items[i] = i;
  std::atomic<int> in_flight{0}, most{0}, sum{0};
  for_each_bounded(items, 3, [&](int item) {
    const int now = ++in_flight;
    int seen = most.load();
    // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends once
    // another thread has stored a value at least as high.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    sum += item;
    --in_flight;
  });
  // 0 to 39 add up to 780, so one skipped or doubled item other than 0 would show.
  EXPECT_EQ(sum.load(), 40 * 39 / 2);
  EXPECT_LE(most.load(), 3);
}

TEST(BoundedLoop, RunsTheGivenNumberAtOnce) {
  // Each call waits for all eight: the loop ends only when eight really run together.
  std::vector<int> items(8, 0);
  std::latch together(8);
  finish_within("eight calls running together", [&] {
    for_each_bounded(items, 8, [&](int) { together.arrive_and_wait(); });
  });
}

TEST(BoundedLoop, RethrowsTheFirstErrorAfterAllItemsRan) {
  std::vector<int> items{1, 2, 3, 4, 5};
  std::atomic<int> ran{0};
  EXPECT_THROW(for_each_bounded(items, 2,
                                [&](int item) {
                                  // Counted before the throw, so the failing item is among the
                                  // five.
                                  ++ran;
                                  if (item == 2) throw std::runtime_error("two");
                                }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 5);
}

TEST(DownloadPermits, PermitsComeBackWhenTheGuardGoes) {
  DownloadPermits permits(2);
  {
    auto a = permits.acquire();
    auto b = permits.acquire();
    auto moved = std::move(b);  // a moved guard gives its permit back once
  }
  // Both permits are free again; with one lost the second would never come.
  finish_within("both permits to be free again", [&] {
    // The first guard stays alive while the second is acquired, so this takes two separate
    // permits.
    auto a = permits.acquire();
    auto b = permits.acquire();
  });
}

}  // namespace
}  // namespace qel
