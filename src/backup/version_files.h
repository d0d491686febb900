// Stored versions: ZIP files in a repository folder whose names carry the repository name, the
// branch, the local time of the backup and the short commit id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hosts.h"
#include "core/time.h"

namespace qel {

// One stored version, read back from its file name and the folder listing.
struct StoredVersion {
  std::string fileName;    // as listed; bytes that are not UTF-8 read as U+FFFD
  std::string path;        // the file itself, as the system spells it
  std::string branch;      // the branch part of the name (sanitised form)
  std::string sha;         // 7 hex digits, lower case
  TimePoint created{};     // the local time of the name, as an instant
  std::uint64_t size = 0;  // bytes
  long createdOffset = 0;  // the local zone's offset from UTC at `created`, seconds east
};

// What a version file name tells.
struct VersionName {
  std::string branch;
  std::string sha;
  TimePoint created{};
  long createdOffset = 0;  // as for StoredVersion
};

// The longest file name the file systems we write to accept, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// True when `file_name` is within that limit. A version name is followed by ".part" and led by
// "." while it downloads, so callers check the longer of the two.
bool fits_file_name(std::string_view file_name);

// `"`, `*`, `/`, `:`, `<`, `>`, `?`, `\` and `|` become "+", control characters (below U+0020
// and U+007F to U+009F) become "-"; everything else stays.
std::string sanitize_file_name(std::string_view text);

// "<name>_<sanitised branch>_<local time %Y-%m-%d_%H%M%S>_<first 7 of commit>.zip". The name
// goes in as stored; callers pass one that repo_folder accepted.
std::string version_file_name(std::string_view name, std::string_view branch, TimePoint time,
                              std::string_view commit);

// Reads `file_name` as a version of the repository `name` (any branch). Nothing when it is not
// one, or when its local time does not exist; a repeated local time gives the earlier instant.
// `days` serves the zone's offsets when many names are read in one pass.
std::optional<VersionName> parse_version_file_name(std::string_view name,
                                                   std::string_view file_name,
                                                   ZoneDays* days = nullptr);

// Reads `file_name` as a version of the repository `name` on the branch whose sanitised form
// is `sanitized_branch` (compared ignoring ASCII case): the test of a name that list_versions
// applies. `days` as for parse_version_file_name.
std::optional<VersionName> parse_branch_version_name(std::string_view name,
                                                     std::string_view sanitized_branch,
                                                     std::string_view file_name,
                                                     ZoneDays* days = nullptr);

// The versions of one repository and branch (branch compared in sanitised form, ignoring ASCII
// case), newest first. Only regular files count; symbolic links and folders never do. Empty when
// the folder is missing, cannot be listed or the repository has no folder.
std::vector<StoredVersion> list_versions(const std::filesystem::path& backup_dir,
                                         const Hosts& hosts, std::string_view host,
                                         std::string_view owner, std::string_view name,
                                         std::string_view branch);

// The same for the repository folder `folder` (as repo_folder gives it); `days` as for
// parse_version_file_name, for listing many folders in one pass.
std::vector<StoredVersion> list_folder_versions(const std::filesystem::path& folder,
                                                std::string_view name, std::string_view branch,
                                                ZoneDays* days = nullptr);

// Newest first by instant; equal instants by file name, greater first. Stable.
void sort_versions(std::vector<StoredVersion>& versions);

}  // namespace qel
