// What happens when the user closes the main window, picks a tray item, clicks the tray icon or
// starts the program a second time, and how the window's geometry is kept. The handlers run on
// the main thread; the shell calls them through its hooks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "commands/opener_port.h"
#include "engine/engine.h"
#include "shell/single_instance.h"
#include "shell/tray_port.h"
#include "shell/window_port.h"

namespace qel {

// What the handlers reach besides the Engine. Any pointer may be null: that part is missing.
struct LifecyclePorts {
  WindowPort* window = nullptr;  // the window "main"
  const TrayPort* tray = nullptr;  // the tray icon "main"
  OpenerPort* opener = nullptr;
  Notifier* notifier = nullptr;
  std::function<void(int code)> exit_program;  // ends the program once the handler returns
};

// Restores the window from a minimised state, shows it and gives it the focus.
void show_main_window(WindowPort* window);

// Stores the window's geometry in the settings and saves, unless the window is minimised (see
// geometry_to_store); nothing without a window or an Engine.
void save_window_geometry(Engine* engine, WindowPort* window);

// The close request of "main": the geometry is stored; with closeToTray off (or no Engine yet)
// the program ends with 0; with it on the window hides, and the first time a notification
// says that the program keeps running (shown whatever the notification setting says, after the
// flag that it was shown has been saved). While no tray shows the icon, the window is
// minimised instead (hidden, nothing could bring it back) and the hint waits.
void on_close_request(Engine* engine, const LifecyclePorts& ports);

// A tray item by id: "open" shows the window, "check" starts a manual check run, "folder"
// opens the backup folder (or shows the window when none is set), "quit" stores the geometry
// and ends the program with 0. Others, and "check" and "folder" without an Engine, do nothing.
void on_tray_menu_event(const std::shared_ptr<Engine>& engine, const LifecyclePorts& ports,
                        const std::string& id);

// The left button released on the tray icon, and a second start: both show the window.
void on_tray_icon_click(const LifecyclePorts& ports);
void on_second_instance(const LifecyclePorts& ports, const SecondStart& second);

// Every exit passes here: the geometry is stored.
void on_exit_request(Engine* engine, const LifecyclePorts& ports);

}  // namespace qel
