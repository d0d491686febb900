#include "commands/settings_commands.h"

#include <iostream>
#include <utility>

#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/engine.h"
#include "engine/save_config.h"
#include "engine/secret_mask.h"
#include "engine/snapshot.h"
#include "engine/wire_json.h"

namespace qel {

namespace {

constexpr std::size_t kUiErrorChars = 500;

// A secret from the page: the trimmed text, none when blank.
std::optional<std::string> trimmed_secret(const std::string& text) {
  const std::string_view t = trim_ws(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Brings the start-at-login entry in line with `wanted`; a failure goes to the log only.
void sync_autostart(Engine& engine, bool wanted) {
  AutostartPort* port = engine.ports.autostart.get();
  if (!port) return;
  const std::optional<bool> active = port->is_enabled();
  if (active && *active == wanted) return;
  if (!active && !wanted) return;
  const Expected<void, std::string> changed = wanted ? port->enable() : port->disable();
  if (!changed) {
    append_log(engine, "error",
               fill("Autostart konnte nicht geändert werden: {}", {changed.error()}));
  }
}

}  // namespace

void apply_settings_input(Settings& s, const SettingsInput& in) {
  s.autoCheck = in.autoCheck;
  s.intervalHours = in.intervalHours;
  s.autoDownload = in.autoDownload;
  s.checkOnStartup = in.checkOnStartup;
  s.keepVersions = in.keepVersions;
  s.parallelDownloads = in.parallelDownloads;
  s.autostart = in.autostart;
  s.closeToTray = in.closeToTray;
  s.notifications = in.notifications;
  s.watchByDefault = in.watchByDefault;
  if (in.autoAdopt) s.autoAdopt = *in.autoAdopt;
  if (!(in.githubToken && *in.githubToken == kSecretMask)) {
    s.githubToken = in.githubToken ? trimmed_secret(*in.githubToken) : std::nullopt;
  }
  s.theme = in.theme;
  if (in.aiApiKey && *in.aiApiKey != kSecretMask) {
    std::optional<std::string> key = trimmed_secret(*in.aiApiKey);
    const std::optional<std::string> stored =
        s.aiApiKey ? trimmed_secret(*s.aiApiKey) : std::nullopt;
    if (!stored || stored != key) s.aiModels.clear();
    s.aiApiKey = std::move(key);
  }
  if (in.aiModel) s.aiModel = *in.aiModel;
  if (in.aiEffort) s.aiEffort = *in.aiEffort;
  if (in.aiAuto) s.aiAuto = *in.aiAuto;
  sanitize_settings(s);
}

CommandResult save_settings_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  const SettingsInput input = settings_input_from(ctx.args.at("settings"));
  const Settings before = current_settings(engine);
  engine.stored.with([&](AppConfig& c) { apply_settings_input(c.settings, input); });
  save_config(engine);
  sync_autostart(engine, input.autostart);
  const Settings after = current_settings(engine);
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
