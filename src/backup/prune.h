// Deleting the oldest stored versions of one repository and branch.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "backup/version_files.h"

namespace qel {

// Deletes the files of every version after the first `keep` (at least 1) of a newest-first list
// from list_versions, and returns how many were deleted. A file is deleted only when it still is
// a regular file in the folder of the list's first version, its name still reads as a version of
// that folder's repository on the first version's branch (ASCII case ignored), and it is not
// named `protect` (the version just stored). Failed deletions are not counted.
std::size_t prune_versions(const std::vector<StoredVersion>& newest_first, std::size_t keep,
                           std::string_view protect = {});

}  // namespace qel
