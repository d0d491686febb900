// The tray icon's menu: four items and a separator, in the current language.
#pragma once

#include <string>
#include <vector>

namespace qel {

struct TrayMenuItem {
  std::string id;     // "open", "check", "folder", "quit"; empty for a separator
  std::string label;  // empty for a separator
  bool separator() const { return id.empty(); }
};

// Texts are taken now, in the language the flag names.
std::vector<TrayMenuItem> build_tray_menu();

}  // namespace qel
