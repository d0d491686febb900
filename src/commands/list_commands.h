// The account's own and any owner's repository lists for the page's account import.
#pragma once

#include "commands/handlers.h"

namespace qel {

CommandResult list_my_repos_command(CommandContext& ctx);
CommandResult list_owner_repos_command(CommandContext& ctx);

}  // namespace qel
