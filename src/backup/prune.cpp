#include "backup/prune.h"

#include <filesystem>
#include <system_error>

#include "core/text.h"

namespace qel {
namespace fs = std::filesystem;

std::size_t prune_versions(const std::vector<StoredVersion>& newest_first, std::size_t keep,
                           std::string_view protect) {
  const std::size_t k = keep == 0 ? 1 : keep;
  if (newest_first.size() <= k) return 0;

  // The repository folder ends in the repository's name, so a list that strayed from its own
  // folder, branch or name pattern deletes nothing it should not.
  const fs::path folder = fs::path(newest_first.front().path).parent_path();
  const std::string repo_name = folder.filename().string();
  const std::string& branch = newest_first.front().branch;

  std::size_t deleted = 0;
  for (std::size_t i = k; i < newest_first.size(); ++i) {
    const StoredVersion& v = newest_first[i];
    const fs::path path(v.path);
    if (path.parent_path() != folder || !iequals_ascii(v.branch, branch)) continue;
    const std::string file_name = path.filename().string();
    if (!protect.empty() && (file_name == protect || v.fileName == protect)) continue;
    auto parsed = parse_version_file_name(repo_name, utf8_lossy(file_name));
    if (!parsed || !iequals_ascii(parsed->branch, branch)) continue;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) continue;
    if (fs::remove(path, ec) && !ec) ++deleted;
  }
  return deleted;
}

}  // namespace qel
