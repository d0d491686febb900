/*
 * Switches the program's start at login on and off through a desktop entry in the user's XDG
 * autostart folder. The path of that file is worked out separately and handed to XdgAutostart,
 * which writes, checks or deletes it; the file itself is the only record of the setting, so
 * changes made by other programs show up at the next check. Enabling builds the whole text first
 * and touches the disk only when every argument can be written.
 */
#include "shell/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/read_file.h"
#include "core/text.h"
#include "core/version.h"

namespace qel {

namespace fs = std::filesystem;

std::optional<fs::path> autostart_file_path(const char* xdg_config_home, const char* home) {
  fs::path base;
  // An empty or relative XDG_CONFIG_HOME is treated as unset and falls back to HOME.
  if (xdg_config_home && *xdg_config_home && fs::path(xdg_config_home).is_absolute()) {
    base = xdg_config_home;
  } else if (home && *home && fs::path(home).is_absolute()) {
    base = fs::path(home) / ".config";
  } else {
    return std::nullopt;
  }
  return base / "autostart" / "qel.desktop";
}

std::optional<std::string> quote_exec_arg(std::string_view arg) {
  // A line break would end the Exec line early, so such an argument is refused rather than
  // altered.
  if (has_control_char(arg)) return std::nullopt;
  std::string out = "\"";
  for (char c : arg) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        out += '\\';
        out += c;
        break;
      case '\\':
        // Quoting gives "\\", and the file's string escapes double each of those.
        out += "\\\\\\\\";
        break;
      // A single "%" starts a field code in an Exec line; doubled it stands for itself.
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::optional<std::string> autostart_desktop_entry(const std::string& program,
                                                   const std::vector<std::string>& args) {
  auto exec = quote_exec_arg(program);
  if (!exec) return std::nullopt;
  for (const auto& a : args) {
    auto q = quote_exec_arg(a);
    if (!q) return std::nullopt;
    *exec += " " + *q;
  }
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += std::string("Name=") + kProductName + "\n";
  text += "Comment=Sichert GitHub- und GitLab-Repositories automatisch als ZIP-Archive\n";
  text += "Comment[en]=Backs up GitHub and GitLab repositories as ZIP archives\n";
  text += "Exec=" + *exec + "\n";
  text += "Icon=qel\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool desktop_entry_disabled(std::string_view text) {
  std::size_t pos = 0;
  // The last line may lack a line break: `end` then becomes the text size, and pos = end + 1 ends
  // the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_ws(text.substr(pos, end - pos));
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
    pos = end + 1;
  }
  return false;
}

XdgAutostart::XdgAutostart(std::optional<fs::path> file, std::string program,
                           std::vector<std::string> args)
    : file_(std::move(file)), program_(std::move(program)), args_(std::move(args)) {}

// No value means the state is unknown (no path, or the file cannot be checked or read), as opposed
// to false for a missing or disabled entry.
std::optional<bool> XdgAutostart::is_enabled() {
  if (!file_) return std::nullopt;
  std::error_code ec;
  bool present = fs::exists(*file_, ec);
  if (ec) return std::nullopt;
  if (!present) return false;
  std::optional<std::string> text = read_whole_file(*file_);
  if (!text) return std::nullopt;
  return !desktop_entry_disabled(*text);
}

Expected<void, std::string> XdgAutostart::enable() {
  if (!file_) return unexpected("no home folder for the autostart entry");
  // The entry is run later from another working folder, so a relative path would not reliably lead
  // back to the program.
  if (program_.empty() || !fs::path(program_).is_absolute()) {
    return unexpected("the program's own path is unknown");
  }
  auto text = autostart_desktop_entry(program_, args_);
  if (!text) {
    return unexpected("the program path cannot be written into an autostart entry: " + program_);
  }
  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  if (ec) return unexpected(file_->parent_path().string() + ": " + ec.message());
  // Written beside the target and then renamed over it, so a failed write leaves an existing entry
  // untouched. The same folder keeps the rename within one file system.
  fs::path tmp = *file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(text->data(), static_cast<std::streamsize>(text->size())) ||
        !out.flush()) {
      // Read before the remove, which may overwrite errno.
      std::string why = std::strerror(errno);
      fs::remove(tmp, ec);
      return unexpected(tmp.string() + ": " + why);
    }
  }
  fs::rename(tmp, *file_, ec);
  if (ec) {
    // A separate code, so the cleanup does not replace the rename error reported below.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return unexpected(file_->string() + ": " + ec.message());
  }
  return {};
}

Expected<void, std::string> XdgAutostart::disable() {
  if (!file_) return unexpected("no home folder for the autostart entry");
  std::error_code ec;
  fs::remove(*file_, ec);
  // An entry that is already gone counts as disabled.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return unexpected(file_->string() + ": " + ec.message());
  }
  return {};
}

// Empty when the link cannot be read; enable() refuses an empty program path.
std::string own_program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace qel
