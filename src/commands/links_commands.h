// The commands that hand links and folders to the desktop: a web link to the browser, the
// data, backup and repository folders to the file manager, one stored backup shown in its folder.
#pragma once

#include "commands/handlers.h"

namespace qel {

CommandResult open_url_command(CommandContext& ctx);
CommandResult open_data_dir_command(CommandContext& ctx);
CommandResult open_backup_dir_command(CommandContext& ctx);
CommandResult open_repo_folder_command(CommandContext& ctx);
CommandResult reveal_version_command(CommandContext& ctx);

}  // namespace qel
