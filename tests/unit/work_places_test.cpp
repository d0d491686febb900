#include "core/work_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

using namespace std::chrono_literals;

// Counts the calls that work (hold a place) and keeps the highest count seen.
struct WorkCount {
  std::atomic<int> now{0}, most{0};
  void enter() {
    const int n = ++now;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void leave() { --now; }
};

std::vector<int> numbers(int count) {
  std::vector<int> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

TEST(WorkPlaces, EveryItemOnceWithAtMostThePlacesWorking) {
  struct Case {
    int items;
    std::size_t places, threads;
  };
  for (const Case& c : {Case{1, 8, 64}, Case{40, 3, 3}, Case{40, 3, 12}, Case{100, 8, 64},
                        Case{20, 4, 1}}) {
    SCOPED_TRACE(std::to_string(c.items) + " items, " + std::to_string(c.places) + " places, " +
                 std::to_string(c.threads) + " threads");
    WorkCount working;
    std::mutex m;
    std::vector<int> ran;
    for_each_in_places(numbers(c.items), c.places, c.threads, [&](int item, WorkPlace& place) {
      working.enter();
      {
        std::lock_guard lk(m);
        ran.push_back(item);
      }
      std::this_thread::yield();
      working.leave();
      if (item % 2) {  // half of them leave early and go on without a place
        place.leave();
        place.leave();  // a second time gives nothing back
        std::this_thread::yield();
      }
    });
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, numbers(c.items));  // each once
    EXPECT_LE(working.most.load(), static_cast<int>(c.places));
  }
}

TEST(WorkPlaces, ACallThatLeavesItsPlaceLetsTheNextItemsStart) {
  // Each call waits, after leaving its place, until all six have started: with two places that
  // ends only because the waiting calls gave theirs up.
  constexpr int kItems = 6;
  WorkCount working;
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  bool all_started = true;
  for_each_in_places(numbers(kItems), 2, kItems, [&](int, WorkPlace& place) {
    working.enter();
    {
      std::lock_guard lk(m);
      ++started;
      cv.notify_all();
    }
    working.leave();
    place.leave();
    std::unique_lock lk(m);
    if (!cv.wait_for(lk, 10s, [&] { return started == kItems; })) all_started = false;
  });
  EXPECT_TRUE(all_started);
  EXPECT_LE(working.most.load(), 2);
}

TEST(WorkPlaces, TheFirstErrorComesBackAfterEveryItemRanAndThePlacesStayCounted) {
  std::atomic<int> ran{0};
  WorkCount working;
  EXPECT_THROW(for_each_in_places(numbers(12), 2, 6,
                                  [&](int item, WorkPlace& place) {
                                    working.enter();
                                    ++ran;
                                    working.leave();
                                    if (item == 3) throw std::runtime_error("three");
                                    place.leave();
                                    if (item == 5) throw std::runtime_error("five");
                                  }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 12);
  EXPECT_LE(working.most.load(), 2);
}

}  // namespace
}  // namespace qel
