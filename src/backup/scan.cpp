/*
 * Walks the backup folder depth first and turns folders that hold version files of their own name
 * into FoundBackup records. The shared `names` vector is the current path: a name is pushed before
 * descending and popped on return, so its length is the depth and its parts supply host, owner and
 * name. The walk appends in directory order; sorting by key is a separate step for the caller.
 */
#include "backup/scan.h"

#include <algorithm>
#include <system_error>

#include "backup/url_file.h"
#include "backup/version_files.h"
#include "core/text.h"
#include "hosting/web_links.h"

namespace qel {
namespace fs = std::filesystem;

namespace {

// Host, owner and name told by the place of a repository folder, when it tells them.
bool place_of(const std::vector<std::string>& names, const Hosts& hosts, FoundBackup& out) {
  const std::size_t n = names.size();
  // A dot in the first name marks a host folder: "git.example.org/team/sub/app" gives owner
  // "team/sub" and name "app", while "team/app" goes to the GitHub web host.
  if (names.front().find('.') != std::string::npos) {
    if (n < 3) return false;
    out.host = lower_key(names.front());
    out.owner.clear();
    for (std::size_t i = 1; i + 1 < n; ++i) {
      if (i > 1) out.owner += '/';
      out.owner += names[i];
    }
  } else {
    if (n != 2) return false;
    out.host = hosts.github_web;
    out.owner = names.front();
  }
  out.name = names.back();
  return true;
}

}  // namespace

void scan_backup_folder(const fs::path& folder, std::vector<std::string>& names,
                        std::vector<FoundBackup>& found, const Hosts& hosts) {
  const std::size_t n = names.size();
  if (n >= 2 && has_version_files(folder, names.back())) {
    FoundBackup backup;
    if (place_of(names, hosts, backup)) {
      std::optional<std::string> url = read_repository_url(folder);
      backup.url = url ? std::move(*url)
                       : web_url(hosts, backup.host, backup.owner, backup.name, std::nullopt);
      found.push_back(std::move(backup));
    }
    // Also reached when place_of refuses the path, so a folder with version files is never
    // searched further, reported or not.
    return;
  }
  // At 6 names the loop still enters a seventh level; at 7 it stops, which also bounds a loop of
  // directory links, since is_directory follows them.
  if (n > 6) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!valid_utf8(name) || name.starts_with('.')) continue;
    // Kept apart from `ec`, so an entry that cannot be examined is skipped without ending the
    // loop.
    std::error_code entry_ec;
    if (!fs::is_directory(it->path(), entry_ec)) continue;
    names.push_back(std::move(name));
    scan_backup_folder(it->path(), names, found, hosts);
    names.pop_back();
  }
}

std::vector<FoundBackup> scan_backup_folder(const fs::path& backup_dir, const Hosts& hosts) {
  std::vector<std::string> names;
  std::vector<FoundBackup> found;
  scan_backup_folder(backup_dir, names, found, hosts);
  return found;
}

bool has_version_files(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string file_name = it->path().filename().string();
    if (valid_utf8(file_name) && parse_version_file_name(name, file_name)) return true;
  }
  return false;
}

std::string found_backup_key(const FoundBackup& found) {
  return lower_key(found.host + ":" + found.owner + "/" + found.name);
}

void sort_found_backups(std::vector<FoundBackup>& found) {
  std::stable_sort(found.begin(), found.end(), [](const FoundBackup& a, const FoundBackup& b) {
    return found_backup_key(a) < found_backup_key(b);
  });
}

}  // namespace qel
