// Deleting stored versions that the listing of their repository folder finds, and nothing else.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace qel {

// Deletes the file `file_name` in the repository folder `folder` when list_folder_versions of
// `name` and `branch` would list it: a regular file (not a link, not a folder) whose name reads
// as a version of that repository and branch. The test and the deletion go through one opening
// of the folder, which may itself be a link. Nothing on success, else the system's error text;
// a name that is no listed version gives that of a missing file.
Expected<void, std::string> delete_listed_version(const std::filesystem::path& folder,
                                                  std::string_view name, std::string_view branch,
                                                  std::string_view file_name);

}  // namespace qel
