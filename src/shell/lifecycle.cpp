/*
 * Turns window, tray and start events into calls on the ports and the Engine, testing each pointer
 * before use. Settings change under the lock of `stored`, in a block that ends before save_config
 * is called, and pass through sanitize_settings before they are saved.
 */
#include "shell/lifecycle.h"

#include "core/lang.h"
#include "engine/check_run.h"
#include "engine/save_config.h"

namespace qel {

void show_main_window(WindowPort* window) {
  if (window) show_and_focus(*window);
}

void save_window_geometry(Engine* engine, WindowPort* window) {
  if (!engine || !window) return;
  std::optional<WindowGeom> stored = current_settings(*engine).window;
  std::optional<WindowGeom> g = geometry_to_store(stored, window->state());
  // No value means there is nothing to store, so the settings stay as they are and no save
  // happens.
  if (!g) return;
  {
    auto s = engine->stored.lock();
    s->settings.window = *g;
    sanitize_settings(s->settings);
  }
  save_config(*engine);
}

// The geometry is read first, while the window is still as the user left it; hiding or minimising
// comes after. With closeToTray on, a visible tray icon and trayHintShown false, the window hides,
// the flag is saved and the notification appears; the next close hides the window and returns at
// the flag.
void on_close_request(Engine* engine, const LifecyclePorts& ports) {
  save_window_geometry(engine, ports.window);
  if (!engine || !current_settings(*engine).closeToTray) {
    if (ports.exit_program) ports.exit_program(0);
    return;
  }
  if (!ports.tray || !ports.tray->shown()) {
    if (ports.window) ports.window->minimize();
    return;
  }
  if (ports.window) ports.window->hide();
  {
    // Testing and setting the flag under one lock keeps two close requests from both showing the
    // hint.
    auto s = engine->stored.lock();
    if (s->settings.trayHintShown) return;
    s->settings.trayHintShown = true;
    sanitize_settings(s->settings);
  }
  save_config(*engine);
  if (ports.notifier) {
    ports.notifier->show(
        tr("Qel läuft im Hintergrund weiter", "Qel keeps running in the background"),
        tr("Deine Repositories werden weiterhin automatisch gesichert. Über das Symbol im "
           "Infobereich kommst du jederzeit zurück.",
           "Your repositories are still backed up automatically. Click the icon in the "
           "notification area to come back any time."));
  }
}

void on_tray_menu_event(const std::shared_ptr<Engine>& engine, const LifecyclePorts& ports,
                        const std::string& id) {
  if (id == "open") {
    show_main_window(ports.window);
  } else if (id == "check") {
    if (engine) manual_check_task(engine);
  } else if (id == "folder") {
    if (!engine) return;
    std::optional<std::string> dir = current_settings(*engine).backupDir;
    if (!dir) {
      show_main_window(ports.window);
    } else if (ports.opener) {
      ports.opener->open_path(*dir);  // not created first; a failure is ignored
    }
  } else if (id == "quit") {
    // Stored before the exit is requested, while the window can still be asked for its state.
    save_window_geometry(engine.get(), ports.window);
    if (ports.exit_program) ports.exit_program(0);
  }
}

void on_tray_icon_click(const LifecyclePorts& ports) { show_main_window(ports.window); }

void on_second_instance(const LifecyclePorts& ports, const SecondStart&) {
  show_main_window(ports.window);
}

void on_exit_request(Engine* engine, const LifecyclePorts& ports) {
  save_window_geometry(engine, ports.window);
}

}  // namespace qel
