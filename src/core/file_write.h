// Writing whole files so that a crash or a failed write never leaves a half-written file in
// place of a good one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace qel {

// Creates or empties `file`, writes `bytes`, flushes them to the disk and closes it. Nothing on
// success, else the system's error text.
Expected<void, std::string> write_file_synced(const std::filesystem::path& file,
                                              const std::string& bytes);

// Makes a finished rename inside `folder` durable; a failure is ignored (nothing already on
// disk is lost by it).
void sync_folder(const std::filesystem::path& folder);

// A file that create_new_file made: open for writing, for its owner only.
struct NewFile {
  int fd = -1;
  std::filesystem::path path;
};

// Creates an empty file in `folder` under a name no one else holds: `prefix` and eight random
// letters and digits. The name is made exclusively and no link is followed, so whatever already
// stands in the folder (a link, a FIFO, another's file) is never opened, and the call never
// waits. Else the system's error text.
Expected<NewFile, std::string> create_new_file(const std::filesystem::path& folder,
                                               std::string_view prefix);

// Replaces `target` with a file holding `bytes`: written to a new temporary file beside it,
// flushed, then renamed over it, so `target` holds either its old content or the whole new one.
// The temporary name is short whatever the target's length, so any name the folder takes can
// be replaced. An existing target keeps its permission bits. Nothing on success, else the
// system's error text; on failure the temporary file is removed and `target` is untouched.
Expected<void, std::string> replace_file(const std::filesystem::path& target,
                                         const std::string& bytes);

}  // namespace qel
