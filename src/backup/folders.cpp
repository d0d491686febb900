#include "backup/folders.h"

#include <system_error>

#include "core/text.h"
#include "hosting/repo_refs.h"

namespace qel {
namespace fs = std::filesystem;

bool is_safe_path_piece(std::string_view piece) {
  if (piece.empty() || piece == "." || piece == "..") return false;
  return piece.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<fs::path> repo_folder(const fs::path& backup_dir, const Hosts& hosts,
                                    std::string_view host, std::string_view owner,
                                    std::string_view name) {
  if (!is_valid_host(host) || !is_safe_path_piece(name)) return std::nullopt;
  fs::path folder = backup_dir;
  if (!iequals_ascii(host, hosts.github_web)) {
    // A host with a port has ":" in it; skipping it instead would put the repository where a
    // GitHub repository of the same owner and name lives.
    if (!is_safe_path_piece(host)) return std::nullopt;
    folder /= fs::path(std::string(host));
  }
  bool any_owner = false;
  std::size_t start = 0;
  while (start <= owner.size()) {
    std::size_t slash = owner.find('/', start);
    if (slash == std::string_view::npos) slash = owner.size();
    std::string_view segment = owner.substr(start, slash - start);
    if (is_safe_path_piece(segment)) {
      folder /= fs::path(std::string(segment));
      any_owner = true;
    }
    start = slash + 1;
  }
  if (!any_owner) return std::nullopt;
  folder /= fs::path(std::string(name));
  return folder;
}

namespace {

// The path made absolute with symbolic links resolved as far as it exists; the plain normal form
// when that fails.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (ec) out = fs::absolute(p, ec).lexically_normal();
  if (!out.has_filename() && out.has_parent_path()) out = out.parent_path();
  return out;
}

bool strictly_inside(const fs::path& folder, const fs::path& base) {
  fs::path rel = resolved(folder).lexically_relative(resolved(base));
  if (rel.empty() || rel == ".") return false;
  return *rel.begin() != "..";
}

}  // namespace

void remove_dir_if_empty(const fs::path& backup_dir, const fs::path& folder) {
  std::error_code ec;
  if (!strictly_inside(folder, backup_dir) || fs::equivalent(folder, backup_dir, ec)) return;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  fs::directory_iterator it(folder, ec);
  if (ec || it != fs::directory_iterator()) return;
  fs::remove(folder, ec);
}

void clean_partial_downloads(const fs::path& folder, std::uint32_t depth) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // Links are never followed: a linked folder may lie outside the backup folder.
    std::error_code entry_ec;
    const fs::file_status st = fs::symlink_status(path, entry_ec);
    if (entry_ec) continue;
    if (depth <= 1 && fs::is_directory(st)) {
      clean_partial_downloads(path, depth + 1);
      continue;
    }
    const std::string name = path.filename().string();
    if (!valid_utf8(name) || !name.ends_with(".zip.part")) continue;
    if (!fs::is_regular_file(st)) continue;
    fs::remove(path, entry_ec);
  }
}

}  // namespace qel
