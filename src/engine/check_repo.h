// The check of one repository: its branch head, its remote state and metadata, and, when a new
// head is to be stored, the download of that commit's archive as a new version in its folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/expected.h"
#include "core/task_runner.h"
#include "engine/save_config.h"
#include "hosting/host_error.h"

namespace qel {

class Engine;

// How far a check may go.
enum class CheckMode {
  CheckOnly,  // never downloads: a new head ends as Outdated
  Normal,     // downloads when the head is not yet stored
  Force,      // downloads even when the newest version holds the head, watch-only or not
};

// The result of checking one repository.
enum class UpdateOutcome {
  Failed,     // the error text is stored in the repository's remote error
  Offline,    // failed for lack of a connection; stored like Failed
  Current,    // nothing to do
  Outdated,   // a new head exists and was not downloaded
  Updated,    // a new version was stored
  Busy,       // the repository was already in work; nothing was done
  Cancelled,  // the cancel flag was found set; nothing is recorded
};

// Checks the repository `id` unless it is already in work (then Busy, with no change and no
// event). Shows its activity while it runs, records a failure with the repository and in the
// activity log, and ends with the repository idle. A download waits for one of `limit`'s
// permits and holds it until the new version is stored and the repository shows idle again.
// Returns once its last save is on disk; with `unsaved`, a check that has only the write of its
// last save left to wait for (the repository idle again) leaves that save there instead, and
// the caller finishes it (finish_save) before it takes the check as done. Never fails.
// Blocking.
UpdateOutcome check_repo(const std::shared_ptr<Engine>& engine, const std::string& id,
                         DownloadPermits& limit, CheckMode mode, PendingSave* unsaved = nullptr);

// The work of check_repo after its busy guard: Current, Outdated or Updated, or the error.
Expected<UpdateOutcome, HostError> check_and_download(const std::shared_ptr<Engine>& engine,
                                                      const std::string& id, DownloadPermits& limit,
                                                      CheckMode mode);

// A byte count for the activity log: "1023 B", "2 KB", "1,0 MB", "1,00 GB" (nearest value, a tie
// to the even digit, "," as the decimal mark in every language).
std::string format_size(std::uint64_t bytes);

}  // namespace qel
