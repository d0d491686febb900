// The GUI smoke test's folder-dialog run: choose_backup_dir through the dispatcher with a real
// Engine and the shell's GTK dialogs, no window of its own. Prints the answer as one line
// ("ok <json>" or "rejected <text>") and ends once the dialog has answered.
//
//   qel_gui_chooser DIR   the engine's program folder is DIR/program (the dialog starts there)
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/dispatcher.h"
#include "engine/engine.h"
#include "shell/gtk/dialogs.h"
#include "shell/gtk/main_thread.h"

namespace {

class DialogsOnly : public qel::AppHandle {
 public:
  void show_and_focus_window(const std::string&) override {}
  void rebuild_tray_menu() override {}
  void save_window_geometry() override {}
  void exit_program(int) override {}
  qel::DialogPort* dialogs() override { return &dialogs_; }

 private:
  qel::GtkDialogs dialogs_{[] { return static_cast<GtkWindow*>(nullptr); }};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  qel::mark_main_thread();
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir / "program");

  qel::EngineInit init;
  init.paths = qel::EnginePaths::in_data_dir(dir / "program", dir / "data", false);
  std::filesystem::create_directories(init.paths.data_dir);
  auto engine = qel::Engine::create(std::move(init));
  auto app = std::make_shared<DialogsOnly>();

  qel::invoke_handler("choose_backup_dir", qel::CommandArgs(), engine, app,
                      [](bool ok, std::string text) {
                        std::printf("%s %s\n", ok ? "ok" : "rejected", text.c_str());
                        std::fflush(stdout);
                        qel::queue_on_main([] { gtk_main_quit(); });
                      });
  gtk_main();
  engine->tasks().wait_idle();
  return 0;
}
