// The clock every part asks for "now", so tests can move time themselves.
#pragma once

#include <atomic>
#include <memory>

#include "core/time.h"

namespace qel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
};

// A clock that stands still until a test moves it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start) : ns_(to_ns(start)) {}
  TimePoint now() const override { return TimePoint(std::chrono::nanoseconds(ns_.load())); }
  void set(TimePoint t) { ns_.store(to_ns(t)); }
  void advance(std::chrono::nanoseconds d) { ns_.fetch_add(d.count()); }

 private:
  // Test times lie well inside the 64-bit range.
  static long long to_ns(TimePoint t) {
    return static_cast<long long>(t.time_since_epoch().count());
  }
  std::atomic<long long> ns_;
};

std::shared_ptr<Clock> system_clock();

}  // namespace qel
