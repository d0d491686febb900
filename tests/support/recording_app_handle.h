// An app handle that writes down what the commands asked of the shell, in order, and hands out
// the fakes of the desktop services a test gives it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/app_handle.h"

namespace qel::test {

class RecordingAppHandle : public AppHandle {
 public:
  // The desktop services the commands reach through the handle; null: the shell has none.
  std::shared_ptr<DialogPort> dialog_port;
  std::shared_ptr<OpenerPort> opener_port;
  std::shared_ptr<ClipboardPort> clipboard_port;

  // Each call as one line: "show_and_focus main", "rebuild_tray_menu", "save_window_geometry",
  // "exit 0".
  std::vector<std::string> calls() const;
  void clear();

  void show_and_focus_window(const std::string& label) override;
  void rebuild_tray_menu() override;
  void save_window_geometry() override;
  void exit_program(int code) override;
  DialogPort* dialogs() override { return dialog_port.get(); }
  OpenerPort* opener() override { return opener_port.get(); }
  ClipboardPort* clipboard() override { return clipboard_port.get(); }

 private:
  void add(std::string line);
  mutable std::mutex m_;
  std::vector<std::string> calls_;
};

}  // namespace qel::test
