// The desktop shell's configuration, compiled in: product, version, identifier, the page's
// origin and content security policy, and what the page may ask of its window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

class AssetTable;

// The program's reverse-domain identifier; it also names the single-instance lock and socket.
inline constexpr std::string_view kIdentifier = "de.varnholtquessimbra.qel";

// The custom scheme and host under which the page is served ("qel://app/").
inline constexpr std::string_view kPageScheme = "qel";
inline constexpr std::string_view kPageOrigin = "qel://app";
inline constexpr std::string_view kStartPage = "qel://app/index.html";

// The window operations the page may call through the injected script interface. Nothing
// else of the shell is reachable from the page; everything else goes through the program's
// own commands.
enum class PageWindowOp { Minimize, ToggleMaximize, Close, IsMaximized, StartDragging };
// The name the page script uses ("minimize", "toggleMaximize", "close", "isMaximized",
// "startDragging"); false for anything else.
bool page_window_op_from_name(std::string_view name, PageWindowOp& op);

struct ShellConfig {
  std::string product_name;  // "Qel"
  std::string version;       // "1.4.0"
  std::string identifier;    // reverse-domain name; also names the lock file and socket
  std::string package_name;  // "qel"
  std::string description;
  std::string content_security_policy;
  const AssetTable* assets = nullptr;  // the page's files
  const AssetTable* icons = nullptr;   // the program icon in every size
};

// The policy sent with every HTML answer. Only the program's own scripts and style sheets run;
// inline style attributes work (the page sets widths and colours through them), inline style
// elements and inline scripts do not. Images may come from the program, data URLs and HTTPS
// (account avatars). The page cannot reach the network itself.
std::string content_security_policy();

// Builds the configuration. Runs once at start, before any window exists.
ShellConfig shell_context();

}  // namespace qel
