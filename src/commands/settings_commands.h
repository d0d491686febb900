// The settings dialog's commands: saving the settings, a page error for the log, and the log.
#pragma once

#include <optional>
#include <string>

#include "commands/arg_records.h"
#include "commands/handlers.h"
#include "engine/settings.h"

namespace qel {

CommandResult save_settings_command(CommandContext& ctx);
CommandResult ui_error_command(CommandContext& ctx);
CommandResult get_logs_command(CommandContext& ctx);

// Writes the page's settings into `s` in their order and forces them into their allowed values.
// A secret equal to the mask keeps the stored value; an empty or blank one clears it.
void apply_settings_input(Settings& s, const SettingsInput& in);

}  // namespace qel
