// The settings dialog's commands: saving the settings, a page error for the log, and the log.
#pragma once

#include "commands/arg_records.h"
#include "commands/handlers.h"
#include "engine/settings.h"

namespace qel {

CommandResult save_settings_command(CommandContext& ctx);
CommandResult ui_error_command(CommandContext& ctx);
CommandResult get_logs_command(CommandContext& ctx);

// Writes the page's settings (the normal form of `settings_input_spec`) into `s` in their order
// and forces them into their allowed values. A secret equal to the mask keeps the stored value;
// an empty or blank one clears it.
void apply_settings_input(Settings& s, const Json& in);

}  // namespace qel
