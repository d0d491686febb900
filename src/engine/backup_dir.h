// Setting the backup folder: the folder is created and tried for writing before it is stored;
// then the change is saved, logged and shown, and a check run makes its backups.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/expected.h"
#include "engine/snapshot.h"

namespace qel {

class Engine;

// How the file begins that is written and deleted again to find out whether the folder takes
// new files; a new name of its own follows each time.
inline constexpr const char* kWriteProbePrefix = ".qel-test-";

// Makes `folder` the backup folder and returns the snapshot after the change, or one error text
// in the current language, in which case nothing is stored and nothing else happens. A relative
// folder is taken from the working folder and stored as an absolute path; a path that is not
// UTF-8 cannot be stored and is refused. Starts backup_dir_check_task when no folder was set
// before or no run is going. Blocking (file work).
Expected<Snapshot, std::string> set_backup_dir(const std::shared_ptr<Engine>& engine,
                                               const std::filesystem::path& folder);

// A manual check run with downloads, as a background task that is never waited for.
void backup_dir_check_task(const std::shared_ptr<Engine>& engine);

}  // namespace qel
