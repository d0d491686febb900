// Connecting and disconnecting the GitHub and GitLab accounts, and the options of the automatic
// import of their repositories.
#pragma once

#include "commands/handlers.h"

namespace qel {

CommandResult github_connect_command(CommandContext& ctx);
CommandResult gitlab_connect_command(CommandContext& ctx);
CommandResult github_disconnect_command(CommandContext& ctx);
CommandResult gitlab_disconnect_command(CommandContext& ctx);
CommandResult set_import_options_command(CommandContext& ctx);

}  // namespace qel
