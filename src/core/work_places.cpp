/*
 * Spreads item indexes over worker threads while a separate count of places limits how many calls
 * work at once. Each worker loops: start claims the next index and a place under one mutex, the
 * call runs, and leave returns the place and wakes a waiter. With 10 items, 2 places and 5 threads
 * there are 5 workers, of which 2 hold a place.
 */
#include "core/work_places.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/task_runner.h"

namespace qel {

class WorkPlaces {
 public:
  WorkPlaces(std::size_t count, std::size_t places) : count_(count), free_(places) {}

  // Waits for a free place and takes it for the next item; false when every item has started.
  bool start(std::size_t& index) {
    std::unique_lock lk(m_);
    freed_.wait(lk, [&] { return next_ >= count_ || free_ > 0; });
    if (next_ >= count_) return false;
    index = next_++;
    --free_;
    if (next_ >= count_) freed_.notify_all();  // the others have nothing left to start
    return true;
  }

  void give_back(WorkPlace& place) {
    // The flag is tested outside the mutex, so one place must not be left from two threads at
    // once.
    if (!place.held_) return;
    place.held_ = false;
    {
      std::lock_guard lk(m_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable freed_;
  const std::size_t count_;
  std::size_t next_ = 0;
  std::size_t free_;
};

void WorkPlace::leave() { places_.give_back(*this); }

namespace detail {

void run_in_places(std::size_t count, std::size_t places, std::size_t threads,
                   const std::function<void(std::size_t, WorkPlace&)>& call) {
  if (count == 0) return;
  places = std::max<std::size_t>(places, 1);
  const std::size_t workers = std::min(count, std::max(threads, places));
  WorkPlaces shared(count, places);
  std::mutex error_m;
  std::exception_ptr first_error;

  auto work = [&] {
    std::size_t index = 0;
    while (shared.start(index)) {
      WorkPlace place(shared);
      try {
        call(index, place);
      } catch (...) {
        std::lock_guard lk(error_m);
        // An exception does not stop the loop: later items still start, and only the first
        // exception is kept.
        if (!first_error) first_error = std::current_exception();
      }
      // Does nothing if the call has already left; after an exception it is what frees the place
      // for waiting workers.
      place.leave();
    }
  };

  run_on_threads(workers, work);
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace detail

}  // namespace qel
