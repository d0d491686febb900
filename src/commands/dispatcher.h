// The one command handler of the program: it matches the command name, reads the arguments,
// runs the command at once or as a task and answers the call exactly once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/args.h"

namespace qel {

class Engine;

// The answer of one call: `ok` with one compact JSON value, or not `ok` with the rejection's
// plain text. Called exactly once per known command, on the caller's thread for immediate and
// starter commands and on a task's thread for task commands.
using CommandReply = std::function<void(bool ok, std::string json_or_text)>;

// Handles one call of the page. Returns false, without calling `reply`, when `name` is none of
// the commands (compared byte for byte); the shell then rejects the call with
// "Command {} not found". `engine` is null until start-up has registered it; `app` may be null
// where no shell is present (its operations then do nothing).
bool invoke_handler(std::string_view name, CommandArgs args, std::shared_ptr<Engine> engine,
                    std::shared_ptr<AppHandle> app, CommandReply reply);

// The shell's text for a name that is none of the commands.
std::string command_not_found_text(std::string_view name);

}  // namespace qel
