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

void write_window_geom(JsonWriter& w, const std::optional<WindowGeom>& g) {
  if (!g) {
    w.null();
    return;
  }
  // Width and height are not optional: null there would make the whole state file unreadable,
  // so a size that is not finite is written as 0.0, the value of "no saved size".
  auto size = [](double v) { return std::isfinite(v) ? v : 0.0; };
  w.begin_object()
      .field("width", size(g->width))
      .field("height", size(g->height))
      .field("x", g->x)
      .field("y", g->y)
      .field("maximized", g->maximized)
      .end_object();
}

void write_user(JsonWriter& w, const std::optional<GhUser>& u) {
  if (!u) {
    w.null();
    return;
  }
  w.begin_object()
      .field("login", u->login)
      .field("name", u->name)
      .field("avatarUrl", u->avatarUrl)
      .end_object();
}

void write_ai_models(JsonWriter& w, const std::vector<AiModel>& models) {
  w.begin_array();
  for (const auto& m : models) {
    w.begin_object()
        .field("id", m.id)
        .field("displayName", m.displayName)
        .field("createdAt", m.createdAt)
        .field("efforts", m.efforts)
        .field("structuredOutputs", m.structuredOutputs)
        .end_object();
  }
  w.end_array();
}

void write_settings(JsonWriter& w, const Settings& s, bool with_secrets) {
  // The backup folder is a path; one that is not UTF-8 cannot be written as JSON text.
  if (s.backupDir && !valid_utf8(*s.backupDir))
    throw JsonError("path contains invalid UTF-8 characters");
  auto secret = [&](std::string_view name, const std::optional<std::string>& v) {
    w.key(name);
    if (with_secrets)
      w.value(v);
    else
      w.null();
  };
  w.begin_object()
      .field("backupDir", s.backupDir)
      .field("autoCheck", s.autoCheck)
      .field("intervalHours", s.intervalHours)
      .field("autoDownload", s.autoDownload)
      .field("checkOnStartup", s.checkOnStartup)
      .field("keepVersions", s.keepVersions)
      .field("parallelDownloads", s.parallelDownloads)
      .field("autostart", s.autostart)
      .field("closeToTray", s.closeToTray)
      .field("notifications", s.notifications)
      .field("watchByDefault", s.watchByDefault)
      .field("autoAdopt", s.autoAdopt)
      .field("adoptIgnored", s.adoptIgnored);
  secret("githubToken", s.githubToken);
  w.field("theme", s.theme)
      .time_field("lastFullCheck", s.lastFullCheck)
      .field("trayHintShown", s.trayHintShown)
      .key("window");
  write_window_geom(w, s.window);
  w.key("githubUser");
  write_user(w, s.githubUser);
  w.field("githubAutoImport", s.githubAutoImport)
      .field("githubImportOrgs", s.githubImportOrgs)
      .field("githubImportForks", s.githubImportForks)
      .field("githubImportIgnored", s.githubImportIgnored);
  secret("gitlabToken", s.gitlabToken);
  w.key("gitlabUser");
  write_user(w, s.gitlabUser);
  secret("aiApiKey", s.aiApiKey);
  w.field("aiModel", s.aiModel)
      .field("aiEffort", s.aiEffort)
      .field("aiAuto", s.aiAuto)
      .key("aiModels");
  write_ai_models(w, s.aiModels);
  w.end_object();
}

Json window_geom_to_json(const std::optional<WindowGeom>& g) {
  return json_document([&](JsonWriter& w) { write_window_geom(w, g); });
}

Json user_to_json(const std::optional<GhUser>& u) {
  return json_document([&](JsonWriter& w) { write_user(w, u); });
}

Json ai_models_to_json(const std::vector<AiModel>& models) {
  return json_document([&](JsonWriter& w) { write_ai_models(w, models); });
}

Json settings_to_json(const Settings& s, bool with_secrets) {
  return json_document([&](JsonWriter& w) { write_settings(w, s, with_secrets); });
}

}  // namespace qel
