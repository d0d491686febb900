/*
 * Pins the arithmetic that carries a window's geometry from one run to the next. geometry_to_store
 * merges the current window state with what was stored before, and initial_window_placement turns
 * the stored record and the monitors into the first size and position. Both work on plain numbers,
 * so no window is opened. One test joins the halves by feeding a stored record into the next
 * start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/window_placement.h"

namespace qel {
namespace {

const std::vector<MonitorArea> kOneMonitor = {{0, 0, 1920, 1080}};

WindowGeom geom(double w, double h, std::optional<double> x = {}, std::optional<double> y = {},
                bool maximized = false) {
  WindowGeom g;
  g.width = w;
  g.height = h;
  g.x = x;
  g.y = y;
  g.maximized = maximized;
  return g;
}

TEST(WindowPlacement, SavedSizeCountsFromTheMinimumOn) {
  // One dimension below 820 x 540 discards the whole record: 819 x 900 also loses its position and
  // its maximised flag, and the default 1120 x 760 applies. NaN has its own row because `NaN <
  // 820` is false, so a check written that way would let it through.
  const struct {
    std::optional<WindowGeom> saved;
    double width, height;
    // `placed` covers x and y together, as half a position counts as none. A position off the
    // monitor (x = 5000) drops only the position; size and maximised flag stay.
    bool placed, maximize;
  } cases[] = {
      {std::nullopt, 1120, 760, false, false},
      {geom(819, 900, 100, 100, true), 1120, 760, false, false},
      {geom(900, 539, 100, 100), 1120, 760, false, false},
      {geom(std::numeric_limits<double>::quiet_NaN(), 600, 0, 0), 1120, 760, false, false},
      {geom(820, 540), 820, 540, false, false},
      {geom(1000, 600), 1000, 600, false, false},
      {geom(1000, 600, 100, std::nullopt), 1000, 600, false, false},
      {geom(1000, 600, 100, 50), 1000, 600, true, false},
      {geom(1000, 600, 100, 50, true), 1000, 600, true, true},
      {geom(1000, 600, 5000, 50, true), 1000, 600, false, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    WindowPlacement p = initial_window_placement(c.saved, kOneMonitor);
    EXPECT_EQ(p.width, c.width) << i;
    EXPECT_EQ(p.height, c.height) << i;
    EXPECT_EQ(p.x.has_value(), c.placed) << i;
    EXPECT_EQ(p.y.has_value(), c.placed) << i;
    EXPECT_EQ(p.maximize, c.maximize) << i;
  }
}

TEST(WindowPlacement, PositionMustLieOnAMonitor) {
  const MonitorArea m{0, 0, 1920, 1080};
  // No window size is passed, so the corner alone decides. The rows accept x = -79 and 1839 and y
  // = -10 and 1019, and refuse x = -80 and 1841 and y = -11 and 1020.
  const struct {
    double x, y;
    bool on;
  } cases[] = {
      {1920 - 79, 100, false},  // left edge 79 pixels left of the monitor's right end
      {1920 - 81, 100, true},
      {-79, 100, true},         // 81 pixels of the window still on the monitor
      {-80, 100, false},
      {100, -10, true},         // 10 pixels above the top
      {100, -11, false},
      {100, 1080 - 61, true},
      {100, 1080 - 60, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(position_on_monitor(c.x, c.y, m), c.on) << c.x << "," << c.y;
  }
}

TEST(WindowPlacement, AnyMonitorWillDoAndNoneMeansCentred) {
  // The second monitor begins at y = -200, so y = -150 lies 50 pixels below its top, although it
  // would be far too high for the first. The limits therefore have to be taken relative to each
  // monitor.
  std::vector<MonitorArea> two = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};
  WindowPlacement p = initial_window_placement(geom(1000, 700, 2500, -150), two);
  ASSERT_TRUE(p.x && p.y);
  EXPECT_EQ(*p.x, 2500);
  EXPECT_EQ(*p.y, -150);
  // The monitor that held it is gone.
  EXPECT_FALSE(initial_window_placement(geom(1000, 700, 2500, -150), kOneMonitor).x);
  // With no monitors even 10,10 is dropped, a position that would fit kOneMonitor.
  EXPECT_FALSE(initial_window_placement(geom(1000, 700, 10, 10), {}).x);
}

// Values left out stand for a size or position that could not be read.
WindowState state(bool maximized, bool minimized, std::optional<double> w,
                  std::optional<double> h, std::optional<double> x = {},
                  std::optional<double> y = {}) {
  WindowState s;
  s.maximized = maximized;
  s.minimized = minimized;
  s.inner_width = w;
  s.inner_height = h;
  s.x = x;
  s.y = y;
  return s;
}

TEST(WindowGeometryStore, NormalWindowGivesItsSizeAndPosition) {
  auto g = geometry_to_store(std::nullopt, state(false, false, 1200.5, 800, 10.25, -3));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 1200.5);
  EXPECT_EQ(g->height, 800);
  EXPECT_EQ(g->x, 10.25);
  EXPECT_EQ(g->y, -3);
  EXPECT_FALSE(g->maximized);
}

TEST(WindowGeometryStore, SizeNeverBelowTheMinimum) {
  // Each dimension is raised on its own, 819.6 to 820 and 539.4 to 540, which is just enough for
  // the next start to accept the record.
  auto g = geometry_to_store(std::nullopt, state(false, false, 819.6, 539.4, 0, 0));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 820);
  EXPECT_EQ(g->height, 540);
}

TEST(WindowGeometryStore, MinimisedStoresNothing) {
  // The result is empty, not a copy of the earlier geometry. In the second case the window is also
  // maximised, and minimised wins.
  EXPECT_FALSE(geometry_to_store(geom(1000, 700, 5, 5), state(false, true, 1200, 800, 1, 1)));
  EXPECT_FALSE(geometry_to_store(geom(1000, 700, 5, 5), state(true, true, 1200, 800, 1, 1)));
}

TEST(WindowGeometryStore, MaximisedKeepsTheSizeFromBefore) {
  // The current 1920 x 1050 at 0,0 is the maximised area; storing it would lose the size to return
  // to.
  auto g = geometry_to_store(geom(1000, 700, 5, 6), state(true, false, 1920, 1050, 0, 0));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 1000);
  EXPECT_EQ(g->height, 700);
  EXPECT_EQ(g->x, 5);
  EXPECT_EQ(g->y, 6);
  EXPECT_TRUE(g->maximized);
  // Nothing stored before: 0 x 0 without a position, which the next start does not use.
  auto first = geometry_to_store(std::nullopt, state(true, false, 1920, 1050, 0, 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 0);
  EXPECT_EQ(first->height, 0);
  EXPECT_FALSE(first->x);
  EXPECT_TRUE(first->maximized);
  // A width of 0 is under the minimum, so the maximised flag falls away with the rest of the
  // record.
  WindowPlacement next = initial_window_placement(first, kOneMonitor);
  EXPECT_EQ(next.width, 1120);
  EXPECT_FALSE(next.maximize);
}

TEST(WindowGeometryStore, UnreadablePositionKeepsTheStoredOneButTakesTheSize) {
  // Size and position are merged separately: the new 1300 x 900 joins the old 40,50.
  auto g = geometry_to_store(geom(1000, 700, 40, 50), state(false, false, 1300, 900));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 1300);
  EXPECT_EQ(g->height, 900);
  EXPECT_EQ(g->x, 40);
  EXPECT_EQ(g->y, 50);
  auto none = geometry_to_store(std::nullopt, state(false, false, 1300, 900));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->width, 1300);
  EXPECT_FALSE(none->x);
}

TEST(WindowGeometryStore, UnreadableSizeKeepsEverything) {
  // The reverse does not hold: without a size the readable position 1,2 is ignored too, and the
  // old record stays whole.
  auto g = geometry_to_store(geom(1000, 700, 40, 50), state(false, false, {}, {}, 1, 2));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 1000);
  EXPECT_EQ(g->x, 40);
  EXPECT_FALSE(g->maximized);
}

}  // namespace
}  // namespace qel
