// The start-at-login entry as an XDG autostart file: $XDG_CONFIG_HOME/autostart/qel.desktop
// (~/.config when the variable is unset), which desktop sessions start at login.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ports.h"

namespace qel {

// The autostart file's path from the two environment values (either may be null); none when
// neither gives an absolute folder.
std::optional<std::filesystem::path> autostart_file_path(const char* xdg_config_home,
                                                         const char* home);

// One argument quoted for an Exec line, as the desktop entry format wants it: in double quotes,
// with '"', '`', '$' and '\' escaped, '%' doubled, and the backslashes escaped once more for
// the file's string rules. None for text that cannot stand there (control characters).
std::optional<std::string> quote_exec_arg(std::string_view arg);

// The whole desktop entry for `program` started with `args`; none when an argument cannot be
// quoted.
std::optional<std::string> autostart_desktop_entry(const std::string& program,
                                                   const std::vector<std::string>& args);

// Whether an entry's text asks for it to be left out at login ("Hidden=true", or the key
// "X-GNOME-Autostart-enabled=false" that desktop settings tools write).
bool desktop_entry_disabled(std::string_view text);

class XdgAutostart : public AutostartPort {
 public:
  // `file` none: every operation fails (no home folder).
  XdgAutostart(std::optional<std::filesystem::path> file, std::string program,
               std::vector<std::string> args);

  std::optional<bool> is_enabled() override;
  Expected<void, std::string> enable() override;
  Expected<void, std::string> disable() override;

 private:
  std::optional<std::filesystem::path> file_;
  std::string program_;
  std::vector<std::string> args_;
};

// The running program's own path (/proc/self/exe); empty when it cannot be read.
std::string own_program_path();

}  // namespace qel
