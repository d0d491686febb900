// Calling one command through the dispatcher and waiting for its answer, wherever it comes
// from (at once, from a task, or later from a shell callback).
#pragma once

#include <memory>
#include <string>

#include "commands/app_handle.h"

namespace qel {
class Engine;
}

namespace qel::test {

struct CommandAnswer {
  bool ok = false;
  std::string text;  // the compact JSON answer, or the rejection text
};

// Calls `name` with the JSON text `args` and blocks until it is answered. The command must be
// known; a test fails when the call is not answered exactly once.
CommandAnswer call_command(const std::string& name, const std::string& args,
                           std::shared_ptr<Engine> engine, std::shared_ptr<AppHandle> app);

}  // namespace qel::test
