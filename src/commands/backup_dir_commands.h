// Setting the backup folder (through the folder dialog or the suggested folder next to the
// program) and bringing repositories in: adopting found backups and adding from text.
#pragma once

#include <filesystem>
#include <optional>

#include "commands/dialog_port.h"
#include "commands/handlers.h"

namespace qel {

class Engine;

CommandResult choose_backup_dir_command(CommandContext& ctx);
CommandResult use_suggested_backup_dir_command(CommandContext& ctx);
CommandResult scan_backup_dir_command(CommandContext& ctx);
CommandResult add_repos_command(CommandContext& ctx);

// The folder dialog of choose_backup_dir: its title in the current language, starting in the
// backup folder when one is set, else in the program's folder.
DialogOptions backup_dir_dialog(const std::optional<std::string>& backup_dir,
                                const std::filesystem::path& program_dir);

}  // namespace qel
