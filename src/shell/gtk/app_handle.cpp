/*
 * Carries requests from the commands over to the main thread, where the shell's window and tray
 * may be touched. Most go through run_on_main, the exit through queue_on_main; dialogs, opener and
 * clipboard are handed out as pointers to objects the shell keeps.
 */
#include "shell/gtk/app_handle.h"

#include "shell/gtk/main_thread.h"
#include "shell/gtk/shell_app.h"
#include "shell/lifecycle.h"
#include "shell/tray_menu.h"

namespace qel {

void ShellAppHandle::show_and_focus_window(const std::string& label) {
  if (label == "main") shell_.show_main_window();
}

void ShellAppHandle::rebuild_tray_menu() {
  Shell& shell = shell_;
  run_on_main([&shell] {
    if (TrayPort* tray = shell.main_tray()) tray->set_menu(build_tray_menu());
  });
}

void ShellAppHandle::save_window_geometry() {
  // On the main thread this runs at once, so the geometry is stored before the call returns.
  Shell& shell = shell_;
  // Held by value in the closure, so a queued run still has a live engine.
  std::shared_ptr<Engine> engine = engine_();
  run_on_main([&shell, engine] { qel::save_window_geometry(engine.get(), shell.main_window()); });
}

void ShellAppHandle::exit_program(int code) {
  Shell& shell = shell_;
  queue_on_main([&shell, code] { shell.exit(code); });
}

DialogPort* ShellAppHandle::dialogs() { return &shell_.dialogs(); }
OpenerPort* ShellAppHandle::opener() { return &shell_.opener(); }
ClipboardPort* ShellAppHandle::clipboard() { return &shell_.clipboard(); }

}  // namespace qel
