/*
 * Supplies wall-clock time in nanoseconds through one shared SystemClock, created on first use and
 * then kept.
 */
#include "core/clock.h"

namespace qel {

TimePoint SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::shared_ptr<Clock> system_clock() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace qel
