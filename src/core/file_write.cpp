/*
 * Writes files with plain POSIX calls and returns failures as the system's error text.
 * replace_file joins the pieces: create_new_file opens a temporary file, write_and_close fills it
 * and gives up the descriptor, a rename puts it in place and sync_folder flushes the folder.
 * write_file_synced writes straight into the named file instead.
 */
#include "core/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace qel {

namespace {

std::string os_error(int err) { return std::strerror(err); }

// Writes all of `bytes`, flushes and closes `fd` (also on failure).
Expected<void, std::string> write_and_close(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, as close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return unexpected(os_error(err));
    }
    // write may take fewer bytes than asked, so the loop goes on from `done`.
    done += static_cast<std::size_t>(n);
  }
  // replace_file relies on this flush coming before its rename; otherwise a crash could leave the
  // new name pointing at missing data.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return unexpected(os_error(err));
  }
  if (::close(fd) != 0) return unexpected(os_error(errno));
  return {};
}

}  // namespace

Expected<void, std::string> write_file_synced(const std::filesystem::path& file,
                                              const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(os_error(errno));
  return write_and_close(fd, bytes);
}

Expected<NewFile, std::string> create_new_file(const std::filesystem::path& folder,
                                               std::string_view prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // Both bounds are inclusive and sizeof counts the closing NUL: 37 - 2 = 35, the index of "9".
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  // Set to EEXIST so that the loop is entered; a different error ends it at once.
  int err = EEXIST;
  // A name that someone else took meanwhile is only a reason to draw another.
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
    std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return NewFile{fd, std::move(path)};
    err = errno;
  }
  return unexpected(os_error(err));
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Expected<void, std::string> replace_file(const std::filesystem::path& target,
                                         const std::string& bytes) {
  std::filesystem::path folder = target.parent_path();
  // A bare name such as "list.json" has an empty parent path.
  if (folder.empty()) folder = ".";
  // In the target's own folder, since rename cannot cross file systems.
  auto made = create_new_file(folder, ".qel-tmp-");
  if (!made) return unexpected(std::move(made).error());
  const int fd = made->fd;
  const std::string temp = made->path;

  struct stat old {};
  // The mask drops the file type bits: 0100600 becomes 0600. A target that does not exist yet gets
  // 0644.
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);  // created for its owner only
  if (auto written = write_and_close(fd, bytes); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return unexpected(os_error(err));
  }
  sync_folder(folder);
  return {};
}

}  // namespace qel
