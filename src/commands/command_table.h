// The program's commands: their names, kinds and the arguments each one reads from the page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/args.h"
#include "core/expected.h"
#include "core/json.h"

namespace qel {

// Immediate: runs to completion on the caller's thread and answers at once.
// Task: runs on the task runner, reads its arguments there and answers when done.
// Starter: immediate; it only starts background work and leaves the outcome to events.
enum class CommandKind { Immediate, Task, Starter };

struct CommandContext;  // commands/handlers.h

// The answer value, or the command's own rejection text (German or English through `tr`).
using CommandResult = Expected<Json, std::string>;
using CommandFn = CommandResult (*)(CommandContext&);

enum class ArgKind { Text, OptText, Flag, Record };

struct ArgSpec {
  const char* key;
  ArgKind kind;
  const RecordSpec* record = nullptr;  // for ArgKind::Record
};

struct CommandSpec {
  const char* name;
  CommandFn fn;  // what the command does once its arguments are read
  CommandKind kind;
  bool app_handle;  // receives the app handle
  bool engine;      // receives the Engine
  std::vector<ArgSpec> args;  // in reading order
};

// All 41 commands, in the order of the command list.
const std::vector<CommandSpec>& command_table();
// The command with exactly this name (byte for byte, nothing trimmed), or nullptr.
const CommandSpec* find_command(std::string_view name);

// Reads the page's arguments of `shape` in their order into one object: texts as strings, flags
// as booleans, optional texts as string or null, records in their normal form. Throws ArgError
// with the complete rejection text at the first read that fails.
Json read_command_args(const CommandSpec& shape, const CommandArgs& args);

}  // namespace qel
