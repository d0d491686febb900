// Exporting the repository list to a file and importing a list file or any text.
#pragma once

#include "commands/handlers.h"

namespace qel {

CommandResult export_list_command(CommandContext& ctx);
CommandResult import_list_command(CommandContext& ctx);

}  // namespace qel
