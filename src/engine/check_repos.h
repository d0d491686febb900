// Checks outside a run: given repositories, or every repository with a stored error, checked
// with the limits of a run but without run state, summary or notifications; and the background
// tasks that start them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/check_repo.h"

namespace qel {

class Engine;

// At most this many repositories are in work at once per run or per check outside a run.
inline constexpr std::size_t kMaxChecksInFlight = 8;

// How the saves of a loop of checks are written. A check that has only the write of its save
// left hands it to the loop and its place to the next id; the loop writes for all the checks
// handed over so far at once: when they are at least a kSaveShares-th part of its ids, or when
// the oldest of them has waited kSaveLatest, or when the loop's last check has ended; never
// sooner than kSaveSpacing after the previous write of the state file began, unless the loop
// has ended. So a run writes the file a few times in all instead of once for every few checks,
// and the checks never wait for a write. Saves of anything else (a command, a setting, a
// download) are written as they come.
inline constexpr std::size_t kSaveShares = 6;
inline constexpr std::chrono::milliseconds kSaveSpacing{250};
inline constexpr std::chrono::seconds kSaveLatest{10};

// Checks every id in order with check_repo, at most kMaxChecksInFlight at once, one `limit` for
// all of them, and calls `done(id, outcome)` for each check once its last save is on disk (see
// above), one call at a time. Blocking.
void for_each_check(const std::shared_ptr<Engine>& engine, const std::vector<std::string>& ids,
                    DownloadPermits& limit, CheckMode mode,
                    const std::function<void(const std::string&, UpdateOutcome)>& done);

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
