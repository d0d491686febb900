// Checks outside a run: given repositories, or every repository with a stored error, checked
// with the limits of a run but without run state, summary or notifications; and the background
// tasks that start them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/work_places.h"
#include "engine/check_repo.h"

namespace qel {

class Engine;

// At most this many repositories are in work at once per run or per check outside a run.
inline constexpr std::size_t kMaxChecksInFlight = 8;
// Checks in progress at once: those in work and those that only wait for their save of the state
// file, which one write serves for all of them (see for_each_check).
inline constexpr std::size_t kMaxChecksInProgress = 64;

// Calls `fn(id, place)` for every id in order: at most kMaxChecksInFlight in work, and while a
// check waits for its save (check_repo steps out of `place` for that), the next one starts, so a
// write of the state file serves more checks than are in work. Blocking.
void for_each_check(const std::vector<std::string>& ids,
                    const std::function<void(const std::string&, WorkPlace&)>& fn);

// Checks `ids` in the given order with for_each_check, with one download limit of
// `parallelDownloads` permits for the whole call, then refreshes the tray tooltip. A cancel left
// over from an earlier run is cleared first, unless a run is going. Blocking.
void check_repos(const std::shared_ptr<Engine>& engine, const std::vector<std::string>& ids,
                 CheckMode mode);

// Checks every repository whose remote error is set (paused ones included); nothing when there
// is none. Blocking.
void retry_failed(const std::shared_ptr<Engine>& engine);

// Background tasks; each holds its own reference to the engine and is never waited for.
// After repositories were added from text.
void add_check_task(const std::shared_ptr<Engine>& engine, std::vector<std::string> ids);
// After repositories were imported from a list file.
void import_check_task(const std::shared_ptr<Engine>& engine, std::vector<std::string> ids);
// After backups found in the backup folder were adopted.
void adopt_check_task(const std::shared_ptr<Engine>& engine, std::vector<std::string> ids);
// After an account was connected: retry_failed.
void retry_task(const std::shared_ptr<Engine>& engine);

}  // namespace qel
