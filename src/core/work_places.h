// A bounded parallel loop whose calls may end their work before they return. There are `places`
// places of work and up to `threads` calls in progress: a call works while it holds a place,
// and a call that has only a wait left (for a write another call is doing for it, say) gives
// its place up, so that the wait does not keep the next item from starting. Calls start in item
// order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace qel {

class WorkPlaces;

// The place a call of `for_each_in_places` holds until it returns or leaves.
class WorkPlace {
 public:
  explicit WorkPlace(WorkPlaces& places) : places_(places) {}
  WorkPlace(const WorkPlace&) = delete;
  WorkPlace& operator=(const WorkPlace&) = delete;

  // Gives the place to the next item; the rest of the call runs without one. Once only: later
  // calls do nothing.
  void leave();

 private:
  friend class WorkPlaces;
  WorkPlaces& places_;
  bool held_ = true;
};

// Calls `fn(item, place)` for every item: at most `places` of them holding a place at once, at
// most `threads` (at least `places`) in progress. Returns when all have ended. The first
// exception thrown by a call is rethrown here after every call has ended.
template <class T, class F>
void for_each_in_places(const std::vector<T>& items, std::size_t places, std::size_t threads,
                        F fn);

// ---------------------------------------------------------------------------------------------

namespace detail {
void run_in_places(std::size_t count, std::size_t places, std::size_t threads,
                   const std::function<void(std::size_t, WorkPlace&)>& call);
}

template <class T, class F>
void for_each_in_places(const std::vector<T>& items, std::size_t places, std::size_t threads,
                        F fn) {
  detail::run_in_places(items.size(), places, threads,
                        [&items, &fn](std::size_t index, WorkPlace& place) {
                          fn(items[index], place);
                        });
}

}  // namespace qel
