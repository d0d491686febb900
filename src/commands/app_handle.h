// What the commands need of the desktop shell besides the Engine: the main window, the tray
// menu, ending the program, and the dialog, opener and clipboard services. The shell implements
// it; tests use a recording fake.
//
// Every call comes from the thread that runs the command; an implementation that must touch the
// toolkit on the main loop posts there itself. Failures are the shell's own and are ignored:
// none of these calls reports one.
#pragma once

#include <string>

#include "commands/clipboard_port.h"
#include "commands/dialog_port.h"
#include "commands/opener_port.h"

namespace qel {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Shows the window with this label and gives it the focus; nothing when it does not exist.
  virtual void show_and_focus_window(const std::string& label) = 0;

  // Builds the tray menu in the current language and puts it on the tray icon "main". When the
  // icon or the menu is missing, or setting it fails, the old menu stays.
  virtual void rebuild_tray_menu() = 0;

  // Stores the geometry of the window "main" in the settings and saves the state file; nothing
  // when the window is missing or minimised.
  virtual void save_window_geometry() = 0;

  // Ends the program with this exit code once the current command has answered (the shell
  // posts its orderly stop to the main loop; the call itself returns).
  virtual void exit_program(int code) = 0;

  // The desktop services; null where the shell has none (a command then answers as the
  // service would when it ends without an answer).
  virtual DialogPort* dialogs() { return nullptr; }
  virtual OpenerPort* opener() { return nullptr; }
  virtual ClipboardPort* clipboard() { return nullptr; }
};

}  // namespace qel
