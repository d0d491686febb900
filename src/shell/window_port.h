// The main window as the program sees it. Calls come on the main thread; the GTK
// implementation asserts that in debug builds. Sizes and positions are logical pixels.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "shell/window_placement.h"

namespace qel {

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;

  // The inner (content) size, and the outer top-left corner; the position is none where the
  // display does not tell it (Wayland).
  virtual std::optional<std::pair<double, double>> inner_size() const = 0;
  virtual std::optional<std::pair<double, double>> outer_position() const = 0;
  // The window's scale factor (1 when it cannot be read).
  virtual double scale_factor() const = 0;
  virtual std::vector<MonitorArea> monitors() const = 0;

  // Everything the geometry store needs, in one reading. A hidden window's position cannot be
  // read (the toolkit reports where it was first placed), so it has none then.
  WindowState state() const {
    WindowState s;
    s.maximized = is_maximized();
    s.minimized = is_minimized();
    if (auto size = inner_size()) {
      s.inner_width = size->first;
      s.inner_height = size->second;
    }
    if (!is_visible()) return s;
    if (auto pos = outer_position()) {
      s.x = pos->first;
      s.y = pos->second;
    }
    return s;
  }
};

// Restores from a minimised state, shows and gives the focus, in this order.
inline void show_and_focus(WindowPort& w) {
  w.unminimize();
  w.show();
  w.focus();
}

}  // namespace qel
