// The window "main": frameless, resizable (the page's edges resize it), created hidden, its
// whole content the page. Implements the window port for the rest of the program.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "shell/gtk/page_view.h"
#include "shell/window_port.h"

namespace qel {

// The monitors of the default display, in logical pixels.
std::vector<MonitorArea> display_monitors();

class MainWindow : public WindowPort {
 public:
  // `on_close_request` runs when the user or the page asks to close the window; the window is
  // never destroyed by that request: the handler hides it or ends the program.
  MainWindow(const ShellConfig& config, const WindowPlacement& placement,
             const std::filesystem::path& webview_dir, CommandDispatcher dispatcher,
             std::function<void()> on_close_request);
  ~MainWindow() override;

  GtkWindow* gtk_window() const { return window_; }
  PageView& page() { return *page_; }

  void show() override;
  void hide() override;
  void focus() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  bool is_visible() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  std::optional<std::pair<double, double>> inner_size() const override;
  std::optional<std::pair<double, double>> outer_position() const override;
  double scale_factor() const override;
  std::vector<MonitorArea> monitors() const override;

 private:
  std::string window_op(PageWindowOp op);
  void start_dragging();
  GdkWindowEdge edge_at(double x, double y, bool& on_edge) const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);

  GtkWindow* window_ = nullptr;
  std::unique_ptr<PageView> page_;
  std::function<void()> on_close_request_;
  bool minimized_ = false;
  bool edge_cursor_ = false;
  int last_width_ = 0;
  int last_height_ = 0;

  // The page's press on a drag region arrives after the press itself: keep the press.
  struct Press {
    bool held = false;
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  } press_;
};

}  // namespace qel
