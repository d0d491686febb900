// The tray icon "main": its menu and tooltip. Menu choices and the left-click release reach the
// handlers the shell was given (ShellHooks). Calls come on the main thread.
#pragma once

#include <vector>

#include "engine/ports.h"
#include "shell/tray_menu.h"

namespace qel {

class TrayPort : public TrayTooltip {
 public:
  // Replaces the whole menu.
  virtual void set_menu(const std::vector<TrayMenuItem>& items) = 0;
  // Whether a tray shows the icon now (a desktop without any tray shows none).
  virtual bool shown() const = 0;
};

}  // namespace qel
