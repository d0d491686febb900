// The commands' own functions, as the dispatcher calls them once the arguments are read.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "commands/app_handle.h"
#include "commands/command_table.h"
#include "core/expected.h"
#include "core/json.h"

namespace qel {

class Engine;

struct CommandContext {
  const CommandSpec& shape;
  std::shared_ptr<Engine> engine;  // set for every command that receives the Engine
  std::shared_ptr<AppHandle> app;  // never null
  Json args;                       // the page's arguments as `read_command_args` gives them
  // How the call is answered; the dispatcher answers with what the command returns, unless
  // the command took the answer with `answer_later`.
  std::function<void(bool ok, std::string json_or_text)> reply;
  std::function<void(CommandResult)> later;
};

// For a command whose answer comes from a callback of the shell (the clipboard's owner answers
// asynchronously): the returned function answers the call, exactly once, from any thread.
std::function<void(CommandResult)> answer_later(CommandContext& ctx);

// Snapshot and language commands.
CommandResult get_snapshot_command(CommandContext& ctx);
CommandResult app_ready_command(CommandContext& ctx);
CommandResult set_lang_command(CommandContext& ctx);
CommandResult tolvarn_theme_command(CommandContext& ctx);
CommandResult tolvarn_lang_command(CommandContext& ctx);
// Window lifecycle.
CommandResult quit_app_command(CommandContext& ctx);
// AI.
CommandResult ai_list_models_command(CommandContext& ctx);
CommandResult ai_analyze_command(CommandContext& ctx);
CommandResult ai_analyze_missing_command(CommandContext& ctx);

}  // namespace qel
