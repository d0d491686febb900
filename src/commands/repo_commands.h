// The commands that act on single repositories and on check runs: pause, watch only, mark as
// seen, remove, delete one stored version, update all or one, cancel the run, and find
// repository references in a text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/handlers.h"

namespace qel {

class Engine;

CommandResult set_paused_command(CommandContext& ctx);
CommandResult set_watch_only_command(CommandContext& ctx);
CommandResult mark_seen_command(CommandContext& ctx);
CommandResult remove_repo_command(CommandContext& ctx);
CommandResult delete_version_command(CommandContext& ctx);
CommandResult update_all_command(CommandContext& ctx);
CommandResult update_repo_command(CommandContext& ctx);
CommandResult cancel_run_command(CommandContext& ctx);
CommandResult detect_repos_command(CommandContext& ctx);

// The check of one repository that update_repo starts: Normal, or Force with `force`; a
// "toast" when the repository was already current. A background task, never waited for.
void update_repo_task(const std::shared_ptr<Engine>& engine, std::string id, bool force);

// Whether a file name from the page can name a file directly inside a repository's folder:
// not empty, no "/", "\" or ":", no "..", no control character (NUL included), ending ".zip".
bool valid_version_file_name(std::string_view name);

}  // namespace qel
