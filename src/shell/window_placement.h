// Where the main window opens and what of its geometry is kept: the saved size and position
// checked against the monitors at start, and the window's state turned into the geometry to
// store. Logical pixels throughout; the window port converts from the display's pixels.
#pragma once

#include <optional>
#include <vector>

#include "engine/settings.h"

namespace qel {

inline constexpr double kMinWindowWidth = 820;
inline constexpr double kMinWindowHeight = 540;
inline constexpr double kDefaultWindowWidth = 1120;
inline constexpr double kDefaultWindowHeight = 760;

// One monitor's area in logical pixels.
struct MonitorArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct WindowPlacement {
  double width = kDefaultWindowWidth;
  double height = kDefaultWindowHeight;
  // The outer top-left corner; none means centred.
  std::optional<double> x;
  std::optional<double> y;
  bool maximize = false;
};

// The saved size counts when it is at least 820 x 540 (not a number fails). The saved position
// counts with a usable size when it lies on one of `monitors`; `maximized` only with a usable
// size.
WindowPlacement initial_window_placement(const std::optional<WindowGeom>& saved,
                                         const std::vector<MonitorArea>& monitors);

// Whether (x, y) as a window's top-left corner lies on the monitor: at least 80 pixels of the
// window's width on it horizontally, the top edge at most 10 pixels above it and at least 60
// pixels above its bottom.
bool position_on_monitor(double x, double y, const MonitorArea& m);

// What the window reports when its geometry is stored.
struct WindowState {
  bool maximized = false;
  bool minimized = false;
  std::optional<double> inner_width;  // none when the size cannot be read
  std::optional<double> inner_height;
  std::optional<double> x;  // none when the position cannot be read (Wayland)
  std::optional<double> y;
};

// The geometry to store, or none when nothing is stored (a minimised window). Starts from the
// stored geometry (0 x 0 without a position when there is none). A window that is not
// maximised gives its size, at least 820 x 540, and its position; where the position cannot
// be read, the size is still taken and the stored position kept. A maximised window keeps the
// size from before. `maximized` is the window's.
std::optional<WindowGeom> geometry_to_store(const std::optional<WindowGeom>& stored,
                                            const WindowState& now);

}  // namespace qel
