// Writing whole files so that a crash or a failed write never leaves a half-written file in
// place of a good one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qel {

// Creates or empties `file`, writes `bytes`, flushes them to the disk and closes it. None on
// success, else the system's error text.
std::optional<std::string> write_file_synced(const std::filesystem::path& file,
                                             const std::string& bytes);

// Makes a finished rename inside `folder` durable; a failure is ignored (nothing already on
// disk is lost by it).
void sync_folder(const std::filesystem::path& folder);

// Replaces `target` with a file holding `bytes`: written to a new temporary file beside it,
// flushed, then renamed over it, so `target` holds either its old content or the whole new one.
// An existing target keeps its permission bits. None on success, else the system's error text;
// on failure the temporary file is removed and `target` is untouched.
std::optional<std::string> replace_file(const std::filesystem::path& target,
                                        const std::string& bytes);

}  // namespace qel
