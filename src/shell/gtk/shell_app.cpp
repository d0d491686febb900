/*
 * Sets up GTK, owns the ports the program reaches the desktop through, and runs the main loop. The
 * constructor prepares what needs no window; create_main_window and create_tray add the rest, and
 * `run` calls on_ready from inside the loop. Signals, second starts, and window and tray actions
 * come in as loop callbacks and go on to the hooks. Work that may start on another thread, such as
 * events and show_main_window, is passed to the main thread first. Endings go through `exit`,
 * which keeps the first code given.
 */
#include "shell/gtk/shell_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "shell/asset_table.h"
#include "shell/autostart.h"
#include "shell/gtk/clipboard.h"
#include "shell/gtk/dialogs.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/notifier.h"
#include "shell/gtk/opener.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/window_icon.h"

namespace qel {

namespace {

// The biggest program icon as a file, for the panel and the notification service.
std::filesystem::path write_icon_file(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  auto bytes = program_icons().read("/qel-256.png");
  if (!bytes) return {};
  std::filesystem::path file = dir / "qel-tray.png";
  std::filesystem::path tmp = dir / "qel-tray.png.tmp";
  {
    // The image is written under a temporary name, and the block closes the stream before the
    // rename. A reader of the final name so finds the old image or the new one, not a half-written
    // one.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()))) return {};
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  // An empty path stands for failure; the constructor then gives the notifier the name "qel" in
  // place of a file.
  return ec ? std::filesystem::path() : file;
}

}  // namespace

class ShellEventSink : public EventSink {
 public:
  explicit ShellEventSink(Shell* shell) : shell_(shell) {}
  void emit(std::string name, std::string json_payload) override;

 private:
  Shell* shell_;
};

struct Shell::Impl {
  Shell* self = nullptr;
  ShellHooks hooks;
  CommandDispatcher dispatcher;
  std::unique_ptr<InstanceGuard> guard;
  std::filesystem::path icon_file;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<TrayPort> tray;
  std::unique_ptr<GtkDialogs> dialogs;
  GtkOpener opener;
  GtkClipboardPort clipboard;
  std::unique_ptr<DesktopNotifier> notifier;
  std::unique_ptr<XdgAutostart> autostart;
  std::unique_ptr<ShellEventSink> events;
  int exit_code = 0;
  bool exiting = false;

  static gboolean on_instance(gint, GIOCondition, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // One wake-up can stand for several waiting starts, so the loop takes them until accept_one
    // has no more. They are taken even when no hook is set.
    while (auto second = impl->guard->accept_one()) {
      if (impl->hooks.on_second_instance) impl->hooks.on_second_instance(*second);
    }
    return G_SOURCE_CONTINUE;
  }

  // GLib calls this from the main loop and not inside the signal itself, so `exit` may do ordinary
  // work. A repeated signal finds `exiting` set and changes nothing.
  static gboolean on_signal(gpointer data) {
    static_cast<Impl*>(data)->self->exit(0);
    return G_SOURCE_CONTINUE;
  }
};

void ShellEventSink::emit(std::string name, std::string json_payload) {
  Shell* shell = shell_;
  run_on_main([shell, name = std::move(name), payload = std::move(json_payload)] {
    // The cast holds because create_main_window stores nothing but a MainWindow. An event that
    // runs before the window exists is dropped; after that the page view holds it back until the
    // page is ready.
    if (auto* w = static_cast<MainWindow*>(shell->main_window())) w->page().emit(name, payload);
  });
}

Shell::Shell(ShellConfig config, ShellHooks hooks, CommandDispatcher dispatcher,
             std::unique_ptr<InstanceGuard> guard, std::filesystem::path runtime_dir,
             std::vector<std::string> autostart_args)
    : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
  // Comes first, so that the main-thread assertions have a thread to compare with. The program
  // name is set before GTK starts, because GDK derives the window class from it.
  mark_main_thread();
  g_set_prgname(config_.package_name.c_str());
  g_set_application_name(config_.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open display");

  impl_->self = this;
  impl_->hooks = std::move(hooks);
  impl_->dispatcher = std::move(dispatcher);
  impl_->guard = std::move(guard);
  impl_->icon_file = write_icon_file(runtime_dir);
  // The window is looked up at each call, since it does not exist yet; until then the dialogs get
  // a null parent.
  impl_->dialogs = std::make_unique<GtkDialogs>(
      [this] { return impl_->window ? impl_->window->gtk_window() : nullptr; });
  impl_->notifier = std::make_unique<DesktopNotifier>(
      config_.product_name, impl_->icon_file.empty() ? "qel" : impl_->icon_file.string());
  impl_->autostart = std::make_unique<XdgAutostart>(
      autostart_file_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
      own_program_path(), std::move(autostart_args));
  impl_->events = std::make_unique<ShellEventSink>(this);

  set_default_window_icon();
  if (impl_->guard) {
    // This source and the two signal sources keep a raw pointer to Impl and are not removed, so
    // the Shell has to live as long as the loop can run.
    g_unix_fd_add(impl_->guard->listen_fd(), G_IO_IN, Impl::on_instance, impl_.get());
  }
  g_unix_signal_add(SIGTERM, Impl::on_signal, impl_.get());
  g_unix_signal_add(SIGINT, Impl::on_signal, impl_.get());
}

Shell::~Shell() = default;

WindowPort& Shell::create_main_window(const WindowPlacement& placement,
                                      const std::filesystem::path& webview_dir) {
  QEL_ASSERT_MAIN_THREAD();
  // A second call returns the first window and ignores its arguments.
  if (!impl_->window) {
    impl_->window = std::make_unique<MainWindow>(config_, placement, webview_dir,
                                                 impl_->dispatcher, [this] {
                                                   if (impl_->hooks.on_close_request) {
                                                     impl_->hooks.on_close_request();
                                                   } else {
                                                     // Inside this lambda `exit` is Shell::exit, which
                                                     // ends the loop, and not the C function.
                                                     exit(0);
                                                   }
                                                 });
  }
  return *impl_->window;
}

WindowPort* Shell::main_window() { return impl_->window.get(); }

TrayPort& Shell::create_tray(const std::vector<TrayMenuItem>& menu, const std::string& tooltip) {
  QEL_ASSERT_MAIN_THREAD();
  if (!impl_->tray) {
    TrayHandlers handlers;
    handlers.on_menu = [this](const std::string& id) {
      if (impl_->hooks.on_tray_menu) impl_->hooks.on_tray_menu(id);
    };
    handlers.on_left_release = [this] {
      if (impl_->hooks.on_tray_click) impl_->hooks.on_tray_click();
    };
    impl_->tray = make_tray(menu, tooltip, impl_->icon_file, std::move(handlers));
  }
  return *impl_->tray;
}

TrayPort* Shell::main_tray() { return impl_->tray.get(); }

DialogPort& Shell::dialogs() { return *impl_->dialogs; }
OpenerPort& Shell::opener() { return impl_->opener; }
ClipboardPort& Shell::clipboard() { return impl_->clipboard; }
Notifier& Shell::notifier() { return *impl_->notifier; }
AutostartPort& Shell::autostart() { return *impl_->autostart; }
EventSink& Shell::events() { return *impl_->events; }

void Shell::show_main_window() {
  run_on_main([this] {
    if (impl_->window) show_and_focus(*impl_->window);
  });
}

int Shell::run() {
  QEL_ASSERT_MAIN_THREAD();
  // An `exit` before the loop started had no loop to quit, so its code is returned here without
  // entering one.
  if (impl_->exiting) return impl_->exit_code;
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        // SIGTERM has a higher priority than this idle call and may be handled first; the program
        // is then not set up any more. G_SOURCE_REMOVE makes the call happen once.
        if (impl->hooks.on_ready && !impl->exiting) impl->hooks.on_ready();
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);
  gtk_main();
  return impl_->exit_code;
}

void Shell::exit(int code) {
  QEL_ASSERT_MAIN_THREAD();
  if (impl_->exiting) return;
  // Set before the hook runs, so that an `exit` from within the hook returns at once: after
  // exit(0), a nested exit(1) leaves the code at 0.
  impl_->exiting = true;
  impl_->exit_code = code;
  if (impl_->hooks.on_exit_request) impl_->hooks.on_exit_request();
  // gtk_main_quit is valid only inside a running loop; with none, `run` sees `exiting` instead.
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace qel
