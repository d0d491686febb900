// Finding repository folders in the backup folder: folders that hold version files of their own
// name at a place that tells host, owner path and name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/hosts.h"

namespace qel {

// One repository folder found in the backup folder.
struct FoundBackup {
  std::string host;   // the host folder's name lower-cased, else the GitHub web host
  std::string owner;  // the folder names between host (or backup) folder and repository folder
  std::string name;   // the repository folder's name as on disk
  std::string url;    // from the shortcut file, else the plain web link
};

// Walks `folder`, whose folder names from the backup folder down are `names`, and appends every
// repository folder found below it to `found`. A GitHub repository is found exactly 2 names deep
// (owner, name), one under a host folder (a first name with ".") 3 to 7 deep. Hidden folders and
// names that are not UTF-8 are never entered, nor is anything below a repository folder.
void scan_backup_folder(const std::filesystem::path& folder, std::vector<std::string>& names,
                        std::vector<FoundBackup>& found, const Hosts& hosts);
// The same from the backup folder itself.
std::vector<FoundBackup> scan_backup_folder(const std::filesystem::path& backup_dir,
                                            const Hosts& hosts);

// True when the folder holds an entry that reads as a version of the repository `name`.
bool has_version_files(const std::filesystem::path& folder, std::string_view name);

// host + ":" + owner + "/" + name, lower-cased as a whole; equal to the stored repository's key.
std::string found_backup_key(const FoundBackup& found);

// Ascending by key, byte order, stable.
void sort_found_backups(std::vector<FoundBackup>& found);

}  // namespace qel
