// Reading and writing the clipboard's text for the page.
#pragma once

#include "commands/handlers.h"

namespace qel {

CommandResult read_clipboard_command(CommandContext& ctx);
CommandResult write_clipboard_command(CommandContext& ctx);

}  // namespace qel
