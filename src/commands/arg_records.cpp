#include "commands/arg_records.h"

namespace qel {

const RecordSpec& settings_input_spec() {
  static const RecordSpec shape{"SettingsInput",
                               {
                                   {"autoCheck", FieldKind::Flag},
                                   {"intervalHours", FieldKind::U32},
                                   {"autoDownload", FieldKind::Flag},
                                   {"checkOnStartup", FieldKind::Flag},
                                   {"keepVersions", FieldKind::U32},
                                   {"parallelDownloads", FieldKind::U32},
                                   {"autostart", FieldKind::Flag},
                                   {"closeToTray", FieldKind::Flag},
                                   {"notifications", FieldKind::Flag},
                                   {"watchByDefault", FieldKind::FlagOrFalse},
                                   {"autoAdopt", FieldKind::OptFlag},
                                   {"githubToken", FieldKind::OptText},
                                   {"theme", FieldKind::Text},
                                   {"aiApiKey", FieldKind::OptText},
                                   {"aiModel", FieldKind::OptText},
                                   {"aiEffort", FieldKind::OptText},
                                   {"aiAuto", FieldKind::OptFlag},
                               }};
  return shape;
}

const RecordSpec& import_options_spec() {
  static const RecordSpec shape{"ImportOptions",
                               {
                                   {"autoImport", FieldKind::Flag},
                                   {"orgs", FieldKind::Flag},
                                   {"forks", FieldKind::Flag},
                               }};
  return shape;
}

namespace {
std::optional<bool> opt_flag(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<bool>();
}
std::optional<std::string> opt_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}
}  // namespace

SettingsInput settings_input_from(const Json& r) {
  SettingsInput s;
  s.autoCheck = r.at("autoCheck").get<bool>();
  s.intervalHours = r.at("intervalHours").get<std::uint32_t>();
  s.autoDownload = r.at("autoDownload").get<bool>();
  s.checkOnStartup = r.at("checkOnStartup").get<bool>();
  s.keepVersions = r.at("keepVersions").get<std::uint32_t>();
  s.parallelDownloads = r.at("parallelDownloads").get<std::uint32_t>();
  s.autostart = r.at("autostart").get<bool>();
  s.closeToTray = r.at("closeToTray").get<bool>();
  s.notifications = r.at("notifications").get<bool>();
  s.watchByDefault = r.at("watchByDefault").get<bool>();
  s.autoAdopt = opt_flag(r.at("autoAdopt"));
  s.githubToken = opt_text(r.at("githubToken"));
  s.theme = r.at("theme").get<std::string>();
  s.aiApiKey = opt_text(r.at("aiApiKey"));
  s.aiModel = opt_text(r.at("aiModel"));
  s.aiEffort = opt_text(r.at("aiEffort"));
  s.aiAuto = opt_flag(r.at("aiAuto"));
  return s;
}

ImportOptions import_options_from(const Json& r) {
  return {r.at("autoImport").get<bool>(), r.at("orgs").get<bool>(), r.at("forks").get<bool>()};
}

}  // namespace qel
