// A value behind its own mutex, and the lock order every locked value of the program follows.
//
// Each lock has a rank. A thread may take a lock only when every lock it already holds has a
// lower rank, so the order is fixed: save, run state, stored state, next-check override, and
// last the leaf locks, under which no other lock is ever taken. Debug builds check this on every
// acquisition and abort on a breach; release builds only lock.
//
// An exception that escapes a locked scope ends the program: the guarded value may be half
// changed, and nothing may go on with it.
#pragma once

#include <cassert>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

namespace qel {

enum class LockRank : int {
  Save = 1,
  RunState = 2,
  Stored = 3,
  NextCheckOverride = 4,
  Leaf = 5,  // activity map, log ring, rate-limit pause, analysing ids
};

namespace lock_order {
#ifndef NDEBUG
// The ranks of the locks this thread holds, in the order taken. Ranks rise strictly, so there
// are never more than five.
inline thread_local int t_held[8] = {};
inline thread_local int t_depth = 0;

inline void on_acquire(LockRank rank) {
  const int r = static_cast<int>(rank);
  if (t_depth > 0 && t_held[t_depth - 1] >= r) {
    assert(!"lock order violated");
    std::abort();
  }
  t_held[t_depth++] = r;
}
inline void on_release(LockRank rank) {
  // Usually the last one taken; a guard released early may free one further down.
  const int r = static_cast<int>(rank);
  for (int i = t_depth - 1; i >= 0; --i) {
    if (t_held[i] == r) {
      for (int j = i; j + 1 < t_depth; ++j) t_held[j] = t_held[j + 1];
      --t_depth;
      return;
    }
  }
}
#else
inline void on_acquire(LockRank) {}
inline void on_release(LockRank) {}
#endif
// Checks, as taking a lock of `rank` would, that this thread may take one now: for waits that
// stand in for such a lock.
inline void check_may_take(LockRank rank) {
  on_acquire(rank);
  on_release(rank);
}
}  // namespace lock_order

// A mutex with a rank; meets BasicLockable, so std::lock_guard and std::unique_lock work.
class RankedMutex {
 public:
  explicit RankedMutex(LockRank rank) : rank_(rank) {}
  RankedMutex(const RankedMutex&) = delete;
  RankedMutex& operator=(const RankedMutex&) = delete;

  void lock() {
    lock_order::on_acquire(rank_);
    m_.lock();
  }
  void unlock() {
    m_.unlock();
    lock_order::on_release(rank_);
  }
  LockRank rank() const { return rank_; }

 private:
  std::mutex m_;
  LockRank rank_;
};

template <class T>
class Locked {
 public:
  // A held lock with access to the value; released when it goes out of scope.
  class Guard {
   public:
    explicit Guard(Locked& owner)
        : lock_(owner.m_), value_(&owner.value_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) std::terminate();
    }
    Guard(Guard&&) = default;
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    // Releases the lock early; the value must not be touched afterwards.
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<RankedMutex> lock_;
    T* value_;
    int exceptions_;
  };

  explicit Locked(LockRank rank, T value = T()) : m_(rank), value_(std::move(value)) {}

  Guard lock() { return Guard(*this); }

  // Runs `fn` with the value under the lock and returns its result.
  template <class F>
  decltype(auto) with(F&& fn) {
    Guard g(*this);
    return std::forward<F>(fn)(*g);
  }

  // A copy taken under the lock.
  T copy() {
    Guard g(*this);
    return *g;
  }

  void set(T value) {
    Guard g(*this);
    *g = std::move(value);
  }

 private:
  RankedMutex m_;
  T value_;
};

}  // namespace qel
