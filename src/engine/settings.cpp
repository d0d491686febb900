// Settings: defaults, allowed values, and their JSON forms.
#include "engine/settings.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "core/text.h"

namespace qel {

namespace {

bool one_of(const std::string& v, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (v == a) return true;
  return false;
}

std::uint32_t clamp_count(std::uint32_t v, std::uint32_t max) {
  if (v == 0) return 1;
  return v > max ? max : v;
}

AiModel one_ai_model_from_json(const Json& v) {
  constexpr std::string_view rec = "AiModel";
  const Json& obj = json_object(v, rec);
  AiModel m;
  bool has_id = false, has_name = false, has_efforts = false, has_structured = false;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    if (key == "id") {
      m.id = json_text(val, json_field_name(rec, key));
      has_id = true;
    } else if (key == "displayName") {
      m.displayName = json_text(val, json_field_name(rec, key));
      has_name = true;
    } else if (key == "createdAt") {
      m.createdAt = json_opt_text(val, json_field_name(rec, key));
    } else if (key == "efforts") {
      m.efforts = json_text_list(val, json_field_name(rec, key));
      has_efforts = true;
    } else if (key == "structuredOutputs") {
      m.structuredOutputs = json_bool(val, json_field_name(rec, key));
      has_structured = true;
    }
  }
  if (!has_id) json_missing_field(rec, "id");
  if (!has_name) json_missing_field(rec, "displayName");
  if (!has_efforts) json_missing_field(rec, "efforts");
  if (!has_structured) json_missing_field(rec, "structuredOutputs");
  return m;
}

}  // namespace

Settings default_settings() { return Settings{}; }

void sanitize_settings(Settings& s) {
  if (!one_of(s.aiEffort, {"low", "medium", "high", "xhigh", "max"})) s.aiEffort = "low";
  if (is_blank(s.aiModel)) s.aiModel = kDefaultAiModel;
  s.intervalHours = clamp_count(s.intervalHours, 720);
  s.keepVersions = clamp_count(s.keepVersions, 50);
  s.parallelDownloads = clamp_count(s.parallelDownloads, 8);
  if (!one_of(s.theme, {"dark", "light", "system"})) s.theme = "system";
}

UserField match_user_key(std::string_view key) {
  if (key == "login") return UserField::Login;
  if (key == "name") return UserField::Name;
  if (key == "avatarUrl" || key == "avatar_url") return UserField::AvatarUrl;
  return UserField::None;
}

std::optional<WindowGeom> window_geom_from_json(const Json& v) {
  constexpr std::string_view rec = "WindowGeom";
  if (v.is_null()) return std::nullopt;
  const Json& obj = json_object(v, rec);
  WindowGeom g;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    if (key == "width") g.width = json_f64(val, json_field_name(rec, key));
    else if (key == "height") g.height = json_f64(val, json_field_name(rec, key));
    else if (key == "x") g.x = json_opt_f64(val, json_field_name(rec, key));
    else if (key == "y") g.y = json_opt_f64(val, json_field_name(rec, key));
    else if (key == "maximized") g.maximized = json_bool(val, json_field_name(rec, key));
  }
  return g;
}

std::optional<GhUser> user_from_json(const Json& v) {
  constexpr std::string_view rec = "GhUser";
  if (v.is_null()) return std::nullopt;
  const Json& obj = json_object(v, rec);
  GhUser u;
  bool seen_avatar = false;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const Json& val = it.value();
    switch (match_user_key(it.key())) {
      case UserField::Login:
        u.login = json_text(val, json_field_name(rec, "login"));
        break;
      case UserField::Name:
        u.name = json_opt_text(val, json_field_name(rec, "name"));
        break;
      case UserField::AvatarUrl:
        // Both spellings name one field; the second occurrence is a duplicate.
        if (seen_avatar) throw JsonError("duplicate field `avatarUrl` in struct GhUser");
        seen_avatar = true;
        u.avatarUrl = json_opt_text(val, json_field_name(rec, "avatarUrl"));
        break;
      case UserField::None:
        break;
    }
  }
  return u;
}

std::vector<AiModel> ai_model_from_json(const Json& v) {
  if (!v.is_array()) {
    throw JsonError("invalid type for `aiModels`: expected a list of struct AiModel");
  }
  std::vector<AiModel> out;
  out.reserve(v.size());
  for (const Json& item : v) out.push_back(one_ai_model_from_json(item));
  return out;
}

Settings settings_from_json(const Json& v) {
  constexpr std::string_view rec = "Settings";
  const Json& obj = json_object(v, rec);
  Settings s = default_settings();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "backupDir") s.backupDir = json_opt_text(val, what);
    else if (key == "autoCheck") s.autoCheck = json_bool(val, what);
    else if (key == "intervalHours") s.intervalHours = json_u32(val, what);
    else if (key == "autoDownload") s.autoDownload = json_bool(val, what);
    else if (key == "checkOnStartup") s.checkOnStartup = json_bool(val, what);
    else if (key == "keepVersions") s.keepVersions = json_u32(val, what);
    else if (key == "parallelDownloads") s.parallelDownloads = json_u32(val, what);
    else if (key == "autostart") s.autostart = json_bool(val, what);
    else if (key == "closeToTray") s.closeToTray = json_bool(val, what);
    else if (key == "notifications") s.notifications = json_bool(val, what);
    else if (key == "watchByDefault") s.watchByDefault = json_bool(val, what);
    else if (key == "autoAdopt") s.autoAdopt = json_bool(val, what);
    else if (key == "adoptIgnored") s.adoptIgnored = json_text_list(val, what);
    else if (key == "githubToken") s.githubToken = json_opt_text(val, what);
    else if (key == "theme") s.theme = json_text(val, what);
    else if (key == "lastFullCheck") s.lastFullCheck = json_opt_time(val, what);
    else if (key == "trayHintShown") s.trayHintShown = json_bool(val, what);
    else if (key == "window") s.window = window_geom_from_json(val);
    else if (key == "githubUser") s.githubUser = user_from_json(val);
    else if (key == "githubAutoImport") s.githubAutoImport = json_bool(val, what);
    else if (key == "githubImportOrgs") s.githubImportOrgs = json_bool(val, what);
    else if (key == "githubImportForks") s.githubImportForks = json_bool(val, what);
    else if (key == "githubImportIgnored") s.githubImportIgnored = json_text_list(val, what);
    else if (key == "gitlabToken") s.gitlabToken = json_opt_text(val, what);
    else if (key == "gitlabUser") s.gitlabUser = user_from_json(val);
    else if (key == "aiApiKey") s.aiApiKey = json_opt_text(val, what);
    else if (key == "aiModel") s.aiModel = json_text(val, what);
    else if (key == "aiEffort") s.aiEffort = json_text(val, what);
    else if (key == "aiAuto") s.aiAuto = json_bool(val, what);
    else if (key == "aiModels") s.aiModels = ai_model_from_json(val);
  }
  return s;
}

Json window_geom_to_json(const std::optional<WindowGeom>& g) {
  if (!g) return nullptr;
  // Width and height are not optional: null there would make the whole state file unreadable,
  // so a size that is not finite is written as 0.0, the value of "no saved size".
  auto size = [](double v) { return std::isfinite(v) ? Json(v) : Json(0.0); };
  Json out = Json::object();
  out["width"] = size(g->width);
  out["height"] = size(g->height);
  out["x"] = json_or_null(g->x);
  out["y"] = json_or_null(g->y);
  out["maximized"] = g->maximized;
  return out;
}

Json user_to_json(const std::optional<GhUser>& u) {
  if (!u) return nullptr;
  Json out = Json::object();
  out["login"] = u->login;
  out["name"] = json_or_null(u->name);
  out["avatarUrl"] = json_or_null(u->avatarUrl);
  return out;
}

Json ai_models_to_json(const std::vector<AiModel>& models) {
  Json out = Json::array();
  for (const auto& m : models) {
    Json item = Json::object();
    item["id"] = m.id;
    item["displayName"] = m.displayName;
    item["createdAt"] = json_or_null(m.createdAt);
    item["efforts"] = Json(m.efforts);
    item["structuredOutputs"] = m.structuredOutputs;
    out.push_back(std::move(item));
  }
  return out;
}

Json settings_to_json(const Settings& s, bool with_secrets) {
  // The backup folder is a path; one that is not UTF-8 cannot be written as JSON text.
  if (s.backupDir && !valid_utf8(*s.backupDir))
    throw JsonError("path contains invalid UTF-8 characters");
  auto secret = [with_secrets](const std::optional<std::string>& v) {
    return with_secrets ? json_or_null(v) : Json(nullptr);
  };
  Json out = Json::object();
  out["backupDir"] = json_or_null(s.backupDir);
  out["autoCheck"] = s.autoCheck;
  out["intervalHours"] = s.intervalHours;
  out["autoDownload"] = s.autoDownload;
  out["checkOnStartup"] = s.checkOnStartup;
  out["keepVersions"] = s.keepVersions;
  out["parallelDownloads"] = s.parallelDownloads;
  out["autostart"] = s.autostart;
  out["closeToTray"] = s.closeToTray;
  out["notifications"] = s.notifications;
  out["watchByDefault"] = s.watchByDefault;
  out["autoAdopt"] = s.autoAdopt;
  out["adoptIgnored"] = Json(s.adoptIgnored);
  out["githubToken"] = secret(s.githubToken);
  out["theme"] = s.theme;
  out["lastFullCheck"] = json_time_or_null(s.lastFullCheck);
  out["trayHintShown"] = s.trayHintShown;
  out["window"] = window_geom_to_json(s.window);
  out["githubUser"] = user_to_json(s.githubUser);
  out["githubAutoImport"] = s.githubAutoImport;
  out["githubImportOrgs"] = s.githubImportOrgs;
  out["githubImportForks"] = s.githubImportForks;
  out["githubImportIgnored"] = Json(s.githubImportIgnored);
  out["gitlabToken"] = secret(s.gitlabToken);
  out["gitlabUser"] = user_to_json(s.gitlabUser);
  out["aiApiKey"] = secret(s.aiApiKey);
  out["aiModel"] = s.aiModel;
  out["aiEffort"] = s.aiEffort;
  out["aiAuto"] = s.aiAuto;
  out["aiModels"] = ai_models_to_json(s.aiModels);
  return out;
}

}  // namespace qel
