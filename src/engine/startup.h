// The start-up steps that need no display: where the program keeps its data, loading and
// repairing the state file, the secrets, the Engine, tidying what the last run left behind,
// and the start tasks. The desktop shell runs them in order and adds the window and the tray
// icon in between (shell/gtk/app_setup.h).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/hosts.h"
#include "core/time.h"
#include "engine/engine.h"

namespace qel {

// The environment values start-up looks at; empty values count as unset.
struct StartEnv {
  std::optional<std::string> appdata;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  std::optional<std::string> userprofile;
  std::filesystem::path temp_dir;  // the system's folder for temporary files

  static StartEnv from_process();
};

// The folder of the program file: the parent of its path; "." when there is none.
std::filesystem::path program_dir_of(const std::string& program_path);

struct DataFolder {
  std::filesystem::path dir;
  bool portable = false;  // the folder next to the program
};

// "Qel-Daten" next to the program when it can be created and written (a legacy
// "Tessaligo-data" there takes that name first when nothing has it yet); else "Qel" under
// APPDATA (with the same rename of "Tessaligo"), else "Qel" under XDG_CONFIG_HOME, else ".qel"
// under HOME, else ".qel" under USERPROFILE, else "Qel" in the temporary folder. The folder is
// created; failures on the way are ignored.
DataFolder choose_data_folder(const std::filesystem::path& program_dir, const StartEnv& env);

// config.json with "json" replaced by "json.defekt-" and the local time as "%Y%m%d-%H%M%S".
std::filesystem::path broken_state_copy_path(const std::filesystem::path& config_file,
                                             TimePoint now);

// The state file as the program starts with it: defaults when it does not exist, does not
// parse or cannot be read. An unparsable file is copied aside (broken_state_copy_path) and
// stays where it is until the next save replaces it; one that cannot be read as UTF-8 text is
// copied aside too, and when even that fails it is moved aside, so that no save can replace it
// unseen. Settings are forced into their allowed values, and of repositories with the same id
// only the first stays. When a file that exists could not be set aside, `set_aside_failure`
// (when given) receives the reason: that file must then never be written over in this run.
AppConfig load_state_file(const std::filesystem::path& config_file, const std::string& default_host,
                          TimePoint now, std::string* set_aside_failure = nullptr);

// activity.log larger than 2 MiB becomes activity.old.log, replacing an older one; failures and
// a missing file are ignored.
void rotate_activity_log(const std::filesystem::path& log_file);

struct EngineStart {
  std::string program_path;  // the program's own path; empty when unknown
  StartEnv env;
  Hosts hosts;
  EnginePorts ports;
  bool start_hidden = false;
  std::shared_ptr<Clock> clock;  // null: the system clock
};

// Folder, state file, secrets, HTTP client, Engine, leftover partial downloads, log rotation,
// the first save of a new state file and the autostart entry, in that order. Throws
// std::runtime_error("HTTP-Client konnte nicht erstellt werden") when the client cannot be
// built.
std::shared_ptr<Engine> start_engine(EngineStart start);

// The start entry of the activity log, the scheduler and, unless the start was hidden, the
// window fallback (`show_main_window` four seconds later while the page has not reported ready).
void start_background(const std::shared_ptr<Engine>& engine,
                      std::function<void()> show_main_window);

// The fallback itself, run as a task: waits four seconds, then shows the window when the page
// has not called app_ready by then.
void window_fallback_task(const std::shared_ptr<Engine>& engine,
                          const std::function<void()>& show_main_window);

}  // namespace qel
