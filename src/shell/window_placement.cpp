/*
 * Turns a saved geometry into the opening placement, and the window's live state back into a
 * geometry to save. Both ways use the same minimum size, so a size stored here is not turned down
 * at the next start for being small.
 */
#include "shell/window_placement.h"

#include <algorithm>

namespace qel {

bool position_on_monitor(double x, double y, const MonitorArea& m) {
  // On a 1920 x 1080 monitor at (0, 0), x lies above -80 and below 1840, y from -10 to below 1020.
  return x + 80 > m.x && x < m.x + m.width - 80 && y >= m.y - 10 && y < m.y + m.height - 60;
}

WindowPlacement initial_window_placement(const std::optional<WindowGeom>& saved,
                                         const std::vector<MonitorArea>& monitors) {
  WindowPlacement p;
  // Written so that NaN fails both comparisons.
  bool usable = saved && saved->width >= kMinWindowWidth && saved->height >= kMinWindowHeight;
  if (!usable) return p;
  p.width = saved->width;
  p.height = saved->height;
  p.maximize = saved->maximized;
  if (saved->x && saved->y) {
    double x = *saved->x, y = *saved->y;
    bool on_screen = std::any_of(monitors.begin(), monitors.end(), [&](const MonitorArea& m) {
      return position_on_monitor(x, y, m);
    });
    if (on_screen) {
      p.x = x;
      p.y = y;
    }
  }
  return p;
}

std::optional<WindowGeom> geometry_to_store(const std::optional<WindowGeom>& stored,
                                            const WindowState& now) {
  if (now.minimized) return std::nullopt;
  // With nothing stored, a maximised window gives 0 x 0, which initial_window_placement rejects
  // along with the maximized flag.
  WindowGeom g = stored.value_or(WindowGeom{});
  if (!now.maximized && now.inner_width && now.inner_height) {
    g.width = std::max(*now.inner_width, kMinWindowWidth);
    g.height = std::max(*now.inner_height, kMinWindowHeight);
    if (now.x && now.y) {
      g.x = now.x;
      g.y = now.y;
    }
  }
  g.maximized = now.maximized;
  return g;
}

}  // namespace qel
