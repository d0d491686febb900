// The running program: the desktop shell, the Engine that start-up registers in it, and the
// handlers that join the two. Built by the entry routine after the start arguments, the
// single-instance guard and the shell configuration.
#pragma once

#include <filesystem>
#include <memory>

#include "shell/shell_config.h"
#include "shell/single_instance.h"

namespace qel {

struct ProgramStart {
  bool start_hidden = false;
  ShellConfig config;
  std::unique_ptr<InstanceGuard> guard;  // null: no single-instance guard
  std::filesystem::path runtime_dir;     // private folder for the tray image; may be empty
};

// Builds the shell (fails with std::runtime_error when there is no display) and runs its loop;
// start-up runs inside the loop. Returns the exit code; the caller ends the process with it
// at once (_exit), as the program's objects are never torn down.
int run_program(ProgramStart start);

}  // namespace qel
