/*
 * Builds version file names, reads them back and lists the versions in a folder. The name is the
 * only record of branch, time and commit; the listing adds path and size from the file system.
 * Branches are compared in sanitised form because sanitising cannot be undone: "a/b" and "a:b"
 * both become "a+b". Listing passes each entry through the name parser first, then checks its
 * kind, and sorts once at the end.
 */
#include "backup/version_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "backup/folders.h"
#include "core/text.h"

namespace qel {
namespace fs = std::filesystem;

// Counts bytes, not characters: a letter such as "ü" takes two in UTF-8.
bool fits_file_name(std::string_view file_name) { return file_name.size() <= kMaxFileNameBytes; }

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Moves `pos` past the character it returns, which is what ends the loop. Working on code
    // points keeps the bytes of a multi-byte character from being mistaken for control characters.
    char32_t c = next_code_point(text, pos);
    switch (c) {
      case U'"': case U'*': case U'/': case U':': case U'<':
      case U'>': case U'?': case U'\\': case U'|':
        out += '+';
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += '-';
        } else {
          append_utf8(out, c);
        }
    }
  }
  return out;
}

std::string version_file_name(std::string_view name, std::string_view branch, TimePoint time,
                              std::string_view commit) {
  std::string out(name);
  out += '_';
  out += sanitize_file_name(branch);
  out += '_';
  out += format_local(time, kFileTimePattern);
  out += '_';
  // The commit comes from the host; anything but hex is kept out of the path as well.
  out += sanitize_file_name(commit.substr(0, 7));
  out += ".zip";
  return out;
}

namespace {

// Compares ASCII ranges directly, so the result does not depend on the locale and a negative char
// is simply not hex.
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<VersionName> parse_version_file_name(std::string_view name,
                                                   std::string_view file_name, ZoneDays* days) {
  if (!file_name.ends_with(".zip")) return std::nullopt;
  std::string_view rest = file_name.substr(0, file_name.size() - 4);

  std::string_view parts[3];  // commit, time, date
  // Cuts from the right, because name and branch may contain "_" themselves:
  // "app_my_fix_2024-05-01_134502_abc1234.zip" yields "abc1234", "134502" and "2024-05-01", and
  // leaves "app_my_fix" in `rest`.
  for (auto& part : parts) {
    std::size_t cut = rest.rfind('_');
    if (cut == std::string_view::npos) return std::nullopt;
    part = rest.substr(cut + 1);
    rest = rest.substr(0, cut);
  }
  const std::string_view commit = parts[0];
  // Exactly 7 digits are required, so a file named with a shorter commit is not read back as a
  // version. Upper case passes here and is lowered in the result.
  if (commit.size() != 7 || !std::all_of(commit.begin(), commit.end(), is_hex)) {
    return std::nullopt;
  }
  // The 2 extra bytes are the separator and at least one byte of branch: for "app", "app_x" passes
  // and "app_" does not.
  if (rest.size() < name.size() + 2 || !rest.starts_with(name) || rest[name.size()] != '_') {
    return std::nullopt;
  }
  // The date and the time stand next to each other in the name: "<date>_<time>".
  const std::string_view stamp(parts[2].data(),
                               static_cast<std::size_t>(parts[1].data() + parts[1].size() -
                                                        parts[2].data()));
  // The parts are views into the same file name, so `stamp` spans "2024-05-01_134502" without a
  // copy.
  std::optional<LocalInstant> created = parse_local_instant(stamp, kFileTimePattern, days);
  if (!created) return std::nullopt;
  return VersionName{std::string(rest.substr(name.size() + 1)), ascii_lower(commit), created->at,
                     created->utc_offset};
}

std::optional<VersionName> parse_branch_version_name(std::string_view name,
                                                     std::string_view sanitized_branch,
                                                     std::string_view file_name, ZoneDays* days) {
  std::optional<VersionName> parsed = parse_version_file_name(name, file_name, days);
  if (!parsed || !iequals_ascii(parsed->branch, sanitized_branch)) return std::nullopt;
  return parsed;
}

std::vector<StoredVersion> list_versions(const fs::path& backup_dir, const Hosts& hosts,
                                         std::string_view host, std::string_view owner,
                                         std::string_view name, std::string_view branch) {
  std::optional<fs::path> folder = repo_folder(backup_dir, hosts, host, owner, name);
  if (!folder) return {};
  return list_folder_versions(*folder, name, branch);
}

std::vector<StoredVersion> list_folder_versions(const fs::path& folder, std::string_view name,
                                                std::string_view branch, ZoneDays* days) {
  std::vector<StoredVersion> out;
  // Sanitised once here, as the parser compares this form with every entry.
  const std::string expected = sanitize_file_name(branch);
  // One read of the folder; only an entry whose name is a version of the branch is asked for
  // its kind and size, relative to the open folder and without following a link.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    // Some file systems report no type, so DT_UNKNOWN passes and fstatat decides; links and
    // folders with a known type drop out here.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    std::string file_name = utf8_lossy(entry->d_name);
    std::optional<VersionName> parsed = parse_branch_version_name(name, expected, file_name, days);
    if (!parsed) continue;
    struct stat st {};
    // Takes the raw d_name, since the lossy `file_name` may differ from the bytes on disk. An
    // entry that vanished since readdir fails here and is skipped.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    // The folder never ends in a separator: the file's path is the folder's, "/" and the name.
    std::string path;
    path.reserve(folder.native().size() + 1 + std::strlen(entry->d_name));
    path.append(folder.native()).append(1, '/').append(entry->d_name);
    // The path is copied from d_name before the next readdir, which may overwrite the entry.
    out.push_back(StoredVersion{std::move(file_name), std::move(path), std::move(parsed->branch),
                                std::move(parsed->sha), parsed->created,
                                static_cast<std::uint64_t>(st.st_size), parsed->createdOffset});
  }
  ::closedir(dir);
  sort_versions(out);
  return out;
}

void sort_versions(std::vector<StoredVersion>& versions) {
  std::stable_sort(versions.begin(), versions.end(),
                   [](const StoredVersion& a, const StoredVersion& b) {
                     // prune_versions keeps the front of this order, so reversing it would delete
                     // the newest versions. The name decides ties, making the result independent
                     // of directory order.
                     if (a.created != b.created) return a.created > b.created;
                     return a.fileName > b.fileName;
                   });
}

}  // namespace qel
