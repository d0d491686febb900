// What the commands ask of the shell (the window, the tray menu, the geometry, the exit),
// carried out on the main thread, and the shell's dialogs, opener and clipboard.
#pragma once

#include <functional>
#include <memory>

#include "commands/app_handle.h"

namespace qel {

class Engine;
class Shell;

class ShellAppHandle : public AppHandle {
 public:
  // `engine` gives the Engine once start-up has registered it (null before).
  ShellAppHandle(Shell& shell, std::function<std::shared_ptr<Engine>()> engine)
      : shell_(shell), engine_(std::move(engine)) {}

  void show_and_focus_window(const std::string& label) override;
  void rebuild_tray_menu() override;
  void save_window_geometry() override;
  void exit_program(int code) override;
  DialogPort* dialogs() override;
  OpenerPort* opener() override;
  ClipboardPort* clipboard() override;

 private:
  Shell& shell_;
  std::function<std::shared_ptr<Engine>()> engine_;
};

}  // namespace qel
