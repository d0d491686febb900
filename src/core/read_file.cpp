/*
 * Reads a regular file through one descriptor in pieces of up to 64 KiB; every failure after the
 * open falls through to the single close.
 */
#include "core/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qel {

std::optional<std::string> read_whole_file(const std::filesystem::path& file,
                                           std::uint64_t max_bytes) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused right after.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // Asked of the open descriptor, not the path, so the answer holds for the very file being read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text;
    char buf[65536];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      // Checked before appending, so `text` never outgrows the limit; exactly `max_bytes` still
      // passes.
      if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
        ok = false;
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (ok) out = std::move(text);
  }
  ::close(fd);
  return out;
}

}  // namespace qel
