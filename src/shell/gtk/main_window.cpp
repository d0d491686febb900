/*
 * Builds the frameless main window around the page and translates between the two. Requests from
 * the page arrive in window_op, while GTK signals arrive in the static handlers, which get the
 * MainWindow back from their data pointer. Because the window has no frame, the handlers on the
 * page's widget supply the resizing edges, and a remembered button press lets the page start a
 * window move. Closing by the user or by the page ends in the same callback, and size changes are
 * sent to the page as an event.
 */
#include "shell/gtk/main_window.h"

#include <cmath>
#include <string>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "core/json.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/window_icon.h"

namespace qel {

namespace {

// Width of the band along the window's edges that resizes it, in logical pixels.
constexpr double kResizeBand = 5;

// Rounds to the nearest whole pixel instead of cutting off: 799.6 gives 800, not 799.
int px(double v) { return static_cast<int>(std::lround(v)); }

bool position_readable(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  // Wayland does not tell a client where its window stands on the screen, so a position read there
  // would be meaningless.
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) return false;
#else
  (void)window;
#endif
  return true;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

}  // namespace

MainWindow::MainWindow(const ShellConfig& config, const WindowPlacement& placement,
                       const std::filesystem::path& webview_dir, CommandDispatcher dispatcher,
                       std::function<void()> on_close_request)
    : on_close_request_(std::move(on_close_request)) {
  QEL_ASSERT_MAIN_THREAD();
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The window keeps a reference of its own, so window_ stays a valid object through
  // gtk_widget_destroy until the destructor's final unref.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config.product_name.c_str());
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_default_size(window_, px(placement.width), px(placement.height));
  GdkGeometry hints{};
  hints.min_width = px(kMinWindowWidth);
  hints.min_height = px(kMinWindowHeight);
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // A position counts only when both coordinates are there; with one missing the window is
  // centred.
  if (placement.x && placement.y) {
    gtk_window_move(window_, px(*placement.x), px(*placement.y));
  } else {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }

  page_ = std::make_unique<PageView>(config, webview_dir, std::move(dispatcher),
                                     [this](PageWindowOp op) { return window_op(op); });
  GtkWidget* view = page_->widget();
  // GDK delivers only the events a widget has asked for; the edge and drag handlers below need
  // these three kinds. They sit on the view because it covers the whole window.
  gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                  GDK_BUTTON_RELEASE_MASK);
  gtk_widget_show(view);
  gtk_container_add(GTK_CONTAINER(window_), view);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);

  if (placement.maximize) gtk_window_maximize(window_);
  window_icon_on_ready(window_);
  // Loading comes last, once the view is in the window and the handlers are connected.
  page_->load();
}

// The order matters. The handlers go first, so that no signal sent during destruction reaches this
// object; that needs the page's widget, so page_ must still exist. The window is destroyed next,
// then the page object is released, and the window's own reference is dropped at the end.
MainWindow::~MainWindow() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(page_->widget(), this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  page_.reset();
  g_object_unref(window_);
}

void MainWindow::show() {
  QEL_ASSERT_MAIN_THREAD();
  gtk_widget_show(GTK_WIDGET(window_));
}

void MainWindow::hide() {
  QEL_ASSERT_MAIN_THREAD();
  gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::focus() {
  QEL_ASSERT_MAIN_THREAD();
  gtk_window_present(window_);
}

void MainWindow::minimize() {
  QEL_ASSERT_MAIN_THREAD();
  gtk_window_iconify(window_);
}

void MainWindow::unminimize() {
  QEL_ASSERT_MAIN_THREAD();
  gtk_window_deiconify(window_);
}

void MainWindow::maximize() {
  QEL_ASSERT_MAIN_THREAD();
  gtk_window_maximize(window_);
}

void MainWindow::unmaximize() {
  QEL_ASSERT_MAIN_THREAD();
  gtk_window_unmaximize(window_);
}

bool MainWindow::is_visible() const {
  QEL_ASSERT_MAIN_THREAD();
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}

bool MainWindow::is_maximized() const {
  QEL_ASSERT_MAIN_THREAD();
  return gtk_window_is_maximized(window_);
}

bool MainWindow::is_minimized() const {
  QEL_ASSERT_MAIN_THREAD();
  // The iconified flag is the last state reported by on_window_state; a hidden window does not
  // count as minimized even if the flag is still set.
  return minimized_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}

std::optional<std::pair<double, double>> MainWindow::inner_size() const {
  QEL_ASSERT_MAIN_THREAD();
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  if (w <= 0 || h <= 0) return std::nullopt;
  return std::make_pair(double(w), double(h));
}

std::optional<std::pair<double, double>> MainWindow::outer_position() const {
  QEL_ASSERT_MAIN_THREAD();
  if (!position_readable(window_)) return std::nullopt;
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return std::make_pair(double(x), double(y));
}

double MainWindow::scale_factor() const {
  QEL_ASSERT_MAIN_THREAD();
  int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return s > 0 ? s : 1;
}

std::vector<MonitorArea> display_monitors() {
  QEL_ASSERT_MAIN_THREAD();
  std::vector<MonitorArea> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle r;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    out.push_back({double(r.x), double(r.y), double(r.width), double(r.height)});
  }
  return out;
}

std::vector<MonitorArea> MainWindow::monitors() const { return display_monitors(); }

// Carries out the page's request and answers in JSON text: "true" or "false" for IsMaximized,
// "null" for the others. Close only calls the handler; the window itself is left as it is.
std::string MainWindow::window_op(PageWindowOp op) {
  switch (op) {
    case PageWindowOp::Minimize:
      minimize();
      break;
    case PageWindowOp::ToggleMaximize:
      if (is_maximized()) {
        unmaximize();
      } else {
        maximize();
      }
      break;
    case PageWindowOp::Close:
      if (on_close_request_) on_close_request_();
      break;
    case PageWindowOp::IsMaximized:
      return is_maximized() ? "true" : "false";
    case PageWindowOp::StartDragging:
      start_dragging();
      break;
  }
  return "null";
}

void MainWindow::start_dragging() {
  // Only while the press that led the page here is still held: a move begun after the
  // release would follow the pointer until the next click.
  if (!press_.held) return;
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), px(press_.x_root),
                             px(press_.y_root), press_.time);
  // The window manager takes over the pointer for the move, so the release may not come back to
  // on_button_release. Clearing the flag here makes a second request do nothing until the next
  // press.
  press_.held = false;
}

// Finds the edge or corner under a point given in the view's coordinates. Corners are tested
// before sides, since a corner point also lies on two sides. In an 800 by 600 window, (797, 2) is
// right (from 795) and top (below 5), so it gives north-east. At (400, 300) on_edge is false and
// the returned edge means nothing, so callers must look at on_edge first. A maximized window has
// no edges to pull.
GdkWindowEdge MainWindow::edge_at(double x, double y, bool& on_edge) const {
  on_edge = false;
  if (is_maximized()) return GDK_WINDOW_EDGE_SOUTH_EAST;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  bool left = x < kResizeBand, right = x >= w - kResizeBand;
  bool top = y < kResizeBand, bottom = y >= h - kResizeBand;
  on_edge = left || right || top || bottom;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  return GDK_WINDOW_EDGE_EAST;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->on_close_request_) self->on_close_request_();
  // TRUE stops GTK's default handling, which would destroy the window.
  return TRUE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  int w = 0, h = 0;
  gtk_window_get_size(self->window_, &w, &h);
  // Configure events also come when the window merely moves, so the page hears only of a changed
  // size: moving an 800 by 600 window sends nothing, widening it to 810 sends 810 and 600. The
  // stored size starts at 0 by 0, so the first real size is reported too.
  if (w != self->last_width_ || h != self->last_height_) {
    self->last_width_ = w;
    self->last_height_ = h;
    Json size = Json::object();
    size["width"] = w;
    size["height"] = h;
    self->page_->emit("qel://window-resized", to_compact(size));
  }
  return FALSE;
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // A double click brings extra double-press events besides the ordinary presses; those are left
  // to the page.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    bool on_edge = false;
    GdkWindowEdge edge = self->edge_at(event->x, event->y, on_edge);
    if (on_edge) {
      gtk_window_begin_resize_drag(self->window_, edge, static_cast<gint>(event->button),
                                   px(event->x_root), px(event->y_root), event->time);
      // TRUE keeps the press from the page, which would otherwise react to a click that resizes
      // the window. Such a press is not stored for dragging either.
      return TRUE;
    }
  }
  // Stored before the page sees the press, so the details are ready when the page answers with
  // StartDragging.
  self->press_ = {true, event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

gboolean MainWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<MainWindow*>(data)->press_.held = false;
  return FALSE;
}

gboolean MainWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  bool on_edge = false;
  GdkWindowEdge edge = self->edge_at(event->x, event->y, on_edge);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  // With the primary button down the band is ignored, so a drag inside the page, such as selecting
  // text, keeps getting its motion when it nears the edge.
  if (on_edge && (event->state & GDK_BUTTON1_MASK) == 0) {
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge));
    gdk_window_set_cursor(gdk_window, cursor);
    if (cursor) g_object_unref(cursor);
    self->edge_cursor_ = true;
    return TRUE;  // the page keeps its own cursor away from the edge
  }
  // Reset only once, on leaving the band; doing it at every motion would keep wiping the cursor
  // the page has set.
  if (self->edge_cursor_) {
    gdk_window_set_cursor(gdk_window, nullptr);
    self->edge_cursor_ = false;
  }
  return FALSE;
}

void MainWindow::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  window_icon_on_scale_change(static_cast<MainWindow*>(data)->window_);
}

}  // namespace qel
