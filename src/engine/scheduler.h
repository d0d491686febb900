// The automatic-check loop: four seconds after start the adoption of found backups and the
// start-up check, then a look every 30 seconds whether the next automatic run is due.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/time.h"

namespace qel {

class Engine;

inline constexpr std::chrono::seconds kSchedulerStartDelay{4};
inline constexpr std::chrono::seconds kSchedulerTick{30};

// What one tick looks at.
struct DueInputs {
  bool auto_check = false;
  bool backup_dir_set = false;
  bool run_going = false;
  bool anything_to_check = false;
  std::optional<TimePoint> next_check;  // next_check_time
  TimePoint now{};
};

// True when a tick starts an automatic run: autoCheck on, a backup folder set, no run going,
// something to check, and the next-check time has come (a time equal to now counts).
bool automatic_run_due(const DueInputs& in);

// The loop itself, started once as a background task. Runs until the engine's tasks are asked
// to stop; the runs it starts take place inside it, so it never starts one of its own while
// another of its runs is going. Blocking.
void run_scheduler(const std::shared_ptr<Engine>& engine);

}  // namespace qel
