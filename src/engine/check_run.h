// The check run: every repository that is not paused, checked at most 8 at a time with one
// download limit for the whole run, after the automatic import of the user's own repositories,
// the adoption of found backups and the refresh of the shortcut files; at the end the schedule,
// the summary, the events and, after automatic runs, the desktop notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "engine/check_repo.h"

namespace qel {

class Engine;

// The trigger of the scheduler's runs; every other trigger is a manual one.
inline constexpr const char* kAutoTrigger = "auto";
inline constexpr const char* kManualTrigger = "manual";
// After an offline or cancelled run the next automatic run is due this much later.
inline constexpr std::int64_t kRetryMinutes = 30;

// The result of one run, and the payload of "run-finished".
struct RunSummary {
  std::string trigger;
  std::uint64_t checked = 0;         // every id of the run, busy and cancelled ones included
  std::vector<std::string> updated;  // labels, in the order the checks finished
  std::vector<std::string> outdated;
  std::vector<std::string> failed;  // Failed and Offline
  bool cancelled = false;
  bool offline = false;  // at least one repository, and every one ended Offline

  friend bool operator==(const RunSummary&, const RunSummary&) = default;
};

Json run_summary_to_json(const RunSummary& s);

// One finished check of a run.
struct RunResult {
  std::string id;
  UpdateOutcome outcome;
};

// The summary of a run's results in completion order. `label` gives a repository's label by id
// (the id itself for one that is gone).
RunSummary summarize_run(const std::string& trigger, const std::vector<RunResult>& results,
                         bool cancelled,
                         const std::function<std::string(const std::string&)>& label);
// True when some check reached its host: Current, Outdated or Updated.
bool run_reached_any(const std::vector<RunResult>& results);

// The summary line of the activity log.
struct RunLogLine {
  std::string level;
  std::string message;
};
RunLogLine run_summary_log(const RunSummary& s);

// The desktop notifications of a finished run, in the current language, in the order they are
// shown: none unless the trigger is exactly "auto" and the run was not offline.
struct RunNotice {
  std::string title;
  std::string body;
  friend bool operator==(const RunNotice&, const RunNotice&) = default;
};
std::vector<RunNotice> run_notices(const RunSummary& s);

// One check run. None when a run was already going; otherwise the summary that was also sent as
// "run-finished". `download` false checks only (a new head ends as Outdated). Blocking: the run
// takes place in the calling task.
std::optional<RunSummary> run_check(const std::shared_ptr<Engine>& engine,
                                    const std::string& trigger, bool download);

// Background tasks; each holds its own reference to the engine and is never waited for.
// The tray menu's "check": a manual run with downloads.
void manual_check_task(const std::shared_ptr<Engine>& engine);
// The command update_all: a manual run, downloading unless `check_only`.
void update_all_task(const std::shared_ptr<Engine>& engine, bool check_only);

}  // namespace qel
