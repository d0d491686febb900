// The records of the live state that is never saved: the check run, one repository's activity
// and one activity-log entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time.h"

namespace qel {

// The check run that is going, or the idle values between runs.
struct RunState {
  bool running = false;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::string trigger;  // "auto" or "manual" while a run is going; empty between runs
  std::optional<TimePoint> startedAt;
  bool cancelling = false;
};

// What one repository is doing right now. "idle" is never stored: absence means idle.
struct RepoActivity {
  enum class Kind { Idle, Checking, Queued, Downloading };
  Kind kind = Kind::Idle;
  // Only for Downloading:
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  double speed = 0;  // bytes per second

  static RepoActivity idle() { return {}; }
  static RepoActivity checking() { return {Kind::Checking, 0, std::nullopt, 0}; }
  static RepoActivity queued() { return {Kind::Queued, 0, std::nullopt, 0}; }
  static RepoActivity downloading(std::uint64_t received, std::optional<std::uint64_t> total,
                                  double speed) {
    return {Kind::Downloading, received, total, speed};
  }
  bool is_idle() const { return kind == Kind::Idle; }
};

// "idle", "checking", "queued" or "downloading".
const char* activity_kind_text(RepoActivity::Kind kind);

// One entry of the activity log.
struct LogEntry {
  TimePoint time{};   // shown in local time
  std::string level;  // "info", "warn", "error", "success"
  std::string message;
  std::optional<std::string> repo;  // the repository label, when the entry concerns one
};

}  // namespace qel
