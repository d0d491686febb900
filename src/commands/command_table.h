// The program's commands: their names, kinds and the arguments each one reads from the page.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// A command's answer: a value, the compact JSON text of a value the command wrote itself (a
// large answer is written straight into text, without a document), or the command's own
// rejection text (German or English through `tr`).
class CommandResult {
 public:
  CommandResult(Json value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  template <class G>
  CommandResult(Unexpected<G> u)  // NOLINT: implicit
      : v_(std::in_place_index<2>, std::string(std::move(u.error))) {}
  // `text` must be compact JSON as to_compact writes it; it is answered as it stands.
  static CommandResult json_text(std::string text) {
    CommandResult r(Json(nullptr));
    r.v_.emplace<1>(std::move(text));
    return r;
  }

  bool has_value() const { return v_.index() != 2; }
  // The reply's text: the value's compact JSON, or the rejection text.
  std::string reply_text() && {
    if (v_.index() == 0) return to_compact(std::get<0>(v_));
    return v_.index() == 1 ? std::move(std::get<1>(v_)) : std::move(std::get<2>(v_));
  }

 private:
  std::variant<Json, std::string, std::string> v_;
};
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
