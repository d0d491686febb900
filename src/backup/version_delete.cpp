/*
 * Deletes one file after checking that its name reads as a version of the branch and that the
 * entry is a regular file. The folder's descriptor ties the type check and the unlink to the same
 * directory, even if its path is renamed in between.
 */
#include "backup/version_delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "backup/version_files.h"
#include "core/text.h"

namespace qel {

namespace {

std::string os_error_text(int err) { return std::generic_category().message(err); }

// Closes the folder on every way out.
struct FolderFd {
  int fd;
  ~FolderFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Expected<void, std::string> delete_listed_version(const std::filesystem::path& folder,
                                                  std::string_view name, std::string_view branch,
                                                  std::string_view file_name) {
  // A name the listing can show: one piece, no NUL, read as the listing reads it.
  const std::string raw(file_name);
  // The lossy form serves only this test; the calls below get the raw bytes. A NUL would make
  // c_str() end early and name another file than the one tested.
  if (raw.empty() || raw.find('/') != std::string::npos || raw.find('\0') != std::string::npos ||
      !parse_branch_version_name(name, sanitize_file_name(branch), utf8_lossy(raw))) {
    return unexpected(os_error_text(ENOENT));
  }
  const FolderFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return unexpected(os_error_text(errno));
  struct stat st {};
  // Without following links, a link to a ZIP reports itself as a link and is refused below.
  if (::fstatat(dir.fd, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return unexpected(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return unexpected(os_error_text(ENOENT));
  if (::unlinkat(dir.fd, raw.c_str(), 0) != 0) return unexpected(os_error_text(errno));
  return {};
}

}  // namespace qel
