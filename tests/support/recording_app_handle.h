// An app handle that only writes down what the commands asked of the shell, in order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "commands/app_handle.h"
#include "support/shell_fakes.h"

namespace qel::test {

class RecordingAppHandle : public AppHandle {
 public:
  // Each call as one line: "show_and_focus main", "rebuild_tray_menu", "save_window_geometry",
  // "exit 0".
  std::vector<std::string> calls() const;
  void clear();

  void show_and_focus_window(const std::string& label) override;
  void rebuild_tray_menu() override;
  void save_window_geometry() override;
  void exit_program(int code) override;

  // The shell's services, as fakes the test sets up.
  FakeDialogs dialog_fake;
  FakeOpener opener_fake;
  FakeClipboard clipboard_fake;
  DialogPort* dialogs() override { return &dialog_fake; }
  OpenerPort* opener() override { return &opener_fake; }
  ClipboardPort* clipboard() override { return &clipboard_fake; }

 private:
  void add(std::string line);
  mutable std::mutex m_;
  std::vector<std::string> calls_;
};

}  // namespace qel::test
