/*
 * Gathers the shell's fixed values into one ShellConfig and maps the page's operation names to
 * enum values.
 */
#include "shell/shell_config.h"

#include "core/version.h"
#include "shell/asset_table.h"

namespace qel {

// Names must match exactly, case included: "close" is found, "Close" is not. On false, `op` keeps
// its old value.
bool page_window_op_from_name(std::string_view name, PageWindowOp& op) {
  static const struct {
    std::string_view name;
    PageWindowOp op;
  } kOps[] = {
      {"minimize", PageWindowOp::Minimize},
      {"toggleMaximize", PageWindowOp::ToggleMaximize},
      {"close", PageWindowOp::Close},
      {"isMaximized", PageWindowOp::IsMaximized},
      {"startDragging", PageWindowOp::StartDragging},
  };
  for (const auto& o : kOps) {
    if (o.name == name) {
      op = o.op;
      return true;
    }
  }
  return false;
}

// The literals join into a single header value, so each directive but the last needs its closing
// semicolon; without it the next directive would be read as part of the source list before it.
std::string content_security_policy() {
  return "default-src 'self'; "
         "style-src 'self'; "
         "style-src-attr 'unsafe-inline'; "
         "img-src 'self' data: https:; "
         "script-src 'self'; "
         "connect-src 'self'; "
         "base-uri 'none'; "
         "form-action 'none'; "
         "object-src 'none'";
}

ShellConfig shell_context() {
  ShellConfig c;
  c.product_name = kProductName;
  c.version = kAppVersion;
  c.identifier = std::string(kIdentifier);
  c.package_name = "qel";
  c.description = "Qel – sichert GitHub- und GitLab-Repositories automatisch als ZIP-Archive";
  c.content_security_policy = content_security_policy();
  // Pointers, not copies: both tables must outlive the configuration.
  c.assets = &page_assets();
  c.icons = &program_icons();
  return c;
}

}  // namespace qel
