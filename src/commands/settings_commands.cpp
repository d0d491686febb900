/*
 * Carries out the settings dialog's calls and answers them as JSON. A save merges the page's input
 * into the stored config, hands it to save_config, then compares the settings read before and
 * after to see what has to follow. Page errors go to stderr and to the activity log, which the log
 * command returns as an array.
 */
#include "commands/settings_commands.h"

#include <iostream>
#include <utility>

#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/engine.h"
#include "engine/save_config.h"
#include "engine/snapshot.h"
#include "engine/wire_json.h"

namespace qel {

namespace {

constexpr std::size_t kUiErrorChars = 500;

// Brings the start-at-login entry in line with `wanted`; a failure goes to the log only.
void sync_autostart(Engine& engine, bool wanted) {
  AutostartPort* port = engine.ports.autostart.get();
  if (!port) return;
  const std::optional<bool> active = port->is_enabled();
  if (active && *active == wanted) return;
  // With no known state, only a wish for autostart is acted on; a wish to have it off leaves the
  // entry alone.
  if (!active && !wanted) return;
  const Expected<void, std::string> changed = wanted ? port->enable() : port->disable();
  if (!changed) {
    append_log(engine, "error",
               fill("Autostart konnte nicht geändert werden: {}", {changed.error()}));
  }
}

}  // namespace

void apply_settings_input(Settings& s, const Json& in) {
  apply_sent_fields(settings_fields(), in, s);
  // Has to come last, so that values just taken from the page are checked too.
  sanitize_settings(s);
}

CommandResult save_settings_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  const Json& input = ctx.args.at("settings");
  // A copy from before the change; the token comparison below needs the old value.
  const Settings before = current_settings(engine);
  engine.stored.with([&](AppConfig& c) { apply_settings_input(c.settings, input); });
  save_config(engine);
  // Read again instead of taken from the input, since sanitizing may have altered what was sent.
  const Settings after = current_settings(engine);
  sync_autostart(engine, after.autostart);
  if (before.githubToken != after.githubToken) append_log(engine, "info", "GitHub-Token geändert");
  return snapshot_to_json(build_snapshot(engine));
}

CommandResult ui_error_command(CommandContext& ctx) {
  const std::string cut =
      first_chars(ctx.args.at("message").get_ref<const std::string&>(), kUiErrorChars);
  std::cerr << "[ui-error] " << cut << std::endl;
  append_log(*ctx.engine, "warn", "Oberfläche: " + cut);
  return Json(nullptr);
}

CommandResult get_logs_command(CommandContext& ctx) {
  Json out = Json::array();
  for (const LogEntry& e : log_entries(*ctx.engine)) out.push_back(log_entry_to_json(e));
  return out;
}

}  // namespace qel
