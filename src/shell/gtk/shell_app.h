// The desktop shell: GTK's main loop and everything the program reaches the desktop through.
// It is built on the main thread and lives for the whole process; `run` returns the exit code
// once `exit` ended the loop.
//
// The program hands it hooks (what happens on a close request, a tray choice, a second start,
// the exit request) and the command dispatcher; it hands the program the ports.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/clipboard_port.h"
#include "commands/dialog_port.h"
#include "commands/opener_port.h"
#include "engine/ports.h"
#include "shell/gtk/page_view.h"
#include "shell/shell_config.h"
#include "shell/single_instance.h"
#include "shell/tray_port.h"
#include "shell/window_port.h"

namespace qel {

struct ShellHooks {
  std::function<void()> on_ready;          // once, on the main thread, when the loop runs
  std::function<void()> on_close_request;  // the user or the page asks to close "main"
  std::function<void(const std::string& id)> on_tray_menu;
  std::function<void()> on_tray_click;     // left button released on the tray icon
  std::function<void(const SecondStart&)> on_second_instance;
  std::function<void()> on_exit_request;   // every exit passes here before the loop ends
};

class MainWindow;

class Shell {
 public:
  // `guard`: the single-instance guard of this process (may be null: no guard could be set
  // up). `runtime_dir`: a private folder for files other programs read (the tray image); may
  // be empty. `autostart_args`: what the start-at-login entry passes.
  Shell(ShellConfig config, ShellHooks hooks, CommandDispatcher dispatcher,
        std::unique_ptr<InstanceGuard> guard, std::filesystem::path runtime_dir,
        std::vector<std::string> autostart_args);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const ShellConfig& config() const { return config_; }

  // The window "main", hidden, placed by `placement`; the browser engine keeps its data in
  // `webview_dir`. Once only.
  WindowPort& create_main_window(const WindowPlacement& placement,
                                 const std::filesystem::path& webview_dir);
  WindowPort* main_window();
  // The tray icon "main". Once only.
  TrayPort& create_tray(const std::vector<TrayMenuItem>& menu, const std::string& tooltip);
  TrayPort* main_tray();

  DialogPort& dialogs();
  OpenerPort& opener();
  ClipboardPort& clipboard();
  Notifier& notifier();
  AutostartPort& autostart();
  // Delivers events to every web view; callable from any thread.
  EventSink& events();

  // Restores, shows and focuses "main" when it exists; callable from any thread.
  void show_main_window();

  // Runs the loop; returns the exit code given to `exit`.
  int run();
  // Ends the loop with `code` after the exit request hook (main thread). A second call while
  // the first runs is ignored.
  void exit(int code);

 private:
  struct Impl;
  ShellConfig config_;  // first in, last out: the web view reads it for its whole life
  std::unique_ptr<Impl> impl_;
};

}  // namespace qel
