#include "backup/url_file.h"

#include <cstdint>
#include <system_error>

#include "core/file_write.h"
#include "core/read_file.h"
#include "core/text.h"

namespace qel {
namespace fs = std::filesystem;

namespace {

// A shortcut file is a few hundred bytes; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxShortcutBytes = 64 * 1024;

// Reads a small text file whole; nothing when it cannot be opened or read, or is too large.
std::optional<std::string> read_small_file(const fs::path& file) {
  return read_whole_file(file, kMaxShortcutBytes);
}

}  // namespace

std::string repository_url_content(std::string_view url) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "[InternetShortcut]\r\nURL=";
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\r\n";
  return out;
}

void write_repository_url(const fs::path& folder, std::string_view url) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  const fs::path file = folder / kRepositoryUrlFile;
  const std::string content = repository_url_content(url);
  // Only our own regular file can already be right; a link, a FIFO or a device named like it
  // is never opened, it is replaced below.
  if (fs::is_regular_file(fs::symlink_status(file, ec))) {
    std::optional<std::string> current = read_small_file(file);
    if (current && valid_utf8(*current) && *current == content) return;
  }

  // A new file beside it, renamed into place; a failure is ignored.
  (void)replace_file(file, content);
}

std::optional<std::string> read_repository_url(const fs::path& folder) {
  std::optional<std::string> text = read_small_file(folder / kRepositoryUrlFile);
  if (!text || !valid_utf8(*text)) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view trimmed = trim_ws(line);
    if (!trimmed.starts_with("URL=")) continue;
    std::string_view link = trim_ws(trimmed.substr(4));
    if (!link.starts_with("https://")) return std::nullopt;
    return std::string(link);
  }
  return std::nullopt;
}

}  // namespace qel
