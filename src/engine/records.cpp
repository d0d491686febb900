// The state file as a whole and the records of the watched repositories.
#include "engine/records.h"

#include <string>

namespace qel {

namespace {

RepoEntry repo_entry_from_json(const Json& v, const std::string& default_host) {
  constexpr std::string_view rec = "RepoEntry";
  const Json& obj = json_object(v, rec);
  RepoEntry e;
  bool has_id = false, has_host = false, has_owner = false, has_name = false, has_added = false;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "id") {
      e.id = json_text(val, what);
      has_id = true;
    } else if (key == "host") {
      e.host = json_text(val, what);
      has_host = true;
    } else if (key == "owner") {
      e.owner = json_text(val, what);
      has_owner = true;
    } else if (key == "name") {
      e.name = json_text(val, what);
      has_name = true;
    } else if (key == "branch") {
      e.branch = json_opt_text(val, what);
    } else if (key == "addedAt") {
      e.addedAt = json_time(val, what);
      has_added = true;
    } else if (key == "paused") {
      e.paused = json_bool(val, what);
    } else if (key == "meta") {
      e.meta = repo_meta_from_json(val);
    } else if (key == "remote") {
      e.remote = remote_state_from_json(val);
    } else if (key == "ai") {
      e.ai = ai_info_from_json(val);
    } else if (key == "watchOnly") {
      e.watchOnly = json_bool(val, what);
    } else if (key == "seenSha") {
      e.seenSha = json_opt_text(val, what);
    } else if (key == "seenAt") {
      e.seenAt = json_opt_time(val, what);
    }
  }
  // Missing keys are settled in declaration order; the first missing required key is named.
  if (!has_id) json_missing_field(rec, "id");
  if (!has_host) e.host = default_host;
  if (!has_owner) json_missing_field(rec, "owner");
  if (!has_name) json_missing_field(rec, "name");
  if (!has_added) json_missing_field(rec, "addedAt");
  return e;
}

}  // namespace

RepoMeta repo_meta_from_json(const Json& v) {
  constexpr std::string_view rec = "RepoMeta";
  const Json& obj = json_object(v, rec);
  RepoMeta m;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "description") m.description = json_opt_text(val, what);
    else if (key == "stars") m.stars = json_opt_u64(val, what);
    else if (key == "language") m.language = json_opt_text(val, what);
    else if (key == "archived") m.archived = json_bool(val, what);
    else if (key == "isPrivate") m.isPrivate = json_bool(val, what);
    else if (key == "etag") m.etag = json_opt_text(val, what);
    else if (key == "fetchedAt") m.fetchedAt = json_opt_time(val, what);
    else if (key == "avatarUrl") m.avatarUrl = json_opt_text(val, what);
  }
  return m;
}

std::optional<CommitInfo> commit_info_from_json(const Json& v) {
  constexpr std::string_view rec = "CommitInfo";
  if (v.is_null()) return std::nullopt;
  const Json& obj = json_object(v, rec);
  CommitInfo c;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "sha") c.sha = json_text(val, what);
    else if (key == "message") c.message = json_text(val, what);
    else if (key == "author") c.author = json_opt_text(val, what);
    else if (key == "date") c.date = json_opt_time(val, what);
  }
  return c;
}

RemoteState remote_state_from_json(const Json& v) {
  constexpr std::string_view rec = "RemoteState";
  const Json& obj = json_object(v, rec);
  RemoteState r;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "defaultBranch") r.defaultBranch = json_opt_text(val, what);
    else if (key == "sha") r.sha = json_opt_text(val, what);
    else if (key == "checkedAt") r.checkedAt = json_opt_time(val, what);
    else if (key == "commit") r.commit = commit_info_from_json(val);
    else if (key == "error") r.error = json_opt_text(val, what);
    else if (key == "lastDownloadAt") r.lastDownloadAt = json_opt_time(val, what);
  }
  return r;
}

std::optional<AiInfo> ai_info_from_json(const Json& v) {
  constexpr std::string_view rec = "AiInfo";
  if (v.is_null()) return std::nullopt;
  const Json& obj = json_object(v, rec);
  AiInfo a;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    const std::string what = json_field_name(rec, key);
    if (key == "title") a.title = json_text(val, what);
    else if (key == "category") a.category = json_text(val, what);
    else if (key == "game") a.game = json_opt_text(val, what);
    else if (key == "summary") a.summary = json_text(val, what);
    else if (key == "tags") a.tags = json_text_list(val, what);
    else if (key == "model") a.model = json_text(val, what);
    else if (key == "sha") a.sha = json_opt_text(val, what);
    else if (key == "analyzedAt") a.analyzedAt = json_opt_time(val, what);
  }
  return a;
}

std::vector<RepoEntry> repo_entries_from_json(const Json& v, const std::string& default_host) {
  if (!v.is_array()) {
    throw JsonError("invalid type for field `repos` of struct AppConfig, expected a sequence");
  }
  std::vector<RepoEntry> out;
  out.reserve(v.size());
  for (const Json& item : v) out.push_back(repo_entry_from_json(item, default_host));
  return out;
}

AppConfig app_config_from_text(std::string_view text, const std::string& default_host) {
  constexpr std::string_view rec = "AppConfig";
  const Json root = parse_json_strict(text);
  const Json& obj = json_object(root, rec);
  AppConfig c;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    if (key == "version") c.version = json_u32(val, json_field_name(rec, key));
    else if (key == "settings") c.settings = settings_from_json(val);
    else if (key == "repos") c.repos = repo_entries_from_json(val, default_host);
  }
  return c;
}

Json repo_meta_to_json(const RepoMeta& m) {
  Json out = Json::object();
  out["description"] = json_or_null(m.description);
  out["stars"] = json_or_null(m.stars);
  out["language"] = json_or_null(m.language);
  out["archived"] = m.archived;
  out["isPrivate"] = m.isPrivate;
  out["etag"] = json_or_null(m.etag);
  out["fetchedAt"] = json_time_or_null(m.fetchedAt);
  out["avatarUrl"] = json_or_null(m.avatarUrl);
  return out;
}

Json commit_info_to_json(const std::optional<CommitInfo>& c) {
  if (!c) return nullptr;
  Json out = Json::object();
  out["sha"] = c->sha;
  out["message"] = c->message;
  out["author"] = json_or_null(c->author);
  out["date"] = json_time_or_null(c->date);
  return out;
}

Json remote_state_to_json(const RemoteState& r) {
  Json out = Json::object();
  out["defaultBranch"] = json_or_null(r.defaultBranch);
  out["sha"] = json_or_null(r.sha);
  out["checkedAt"] = json_time_or_null(r.checkedAt);
  out["commit"] = commit_info_to_json(r.commit);
  out["error"] = json_or_null(r.error);
  out["lastDownloadAt"] = json_time_or_null(r.lastDownloadAt);
  return out;
}

Json ai_info_to_json(const std::optional<AiInfo>& a) {
  if (!a) return nullptr;
  Json out = Json::object();
  out["title"] = a->title;
  out["category"] = a->category;
  out["game"] = json_or_null(a->game);
  out["summary"] = a->summary;
  out["tags"] = Json(a->tags);
  out["model"] = a->model;
  out["sha"] = json_or_null(a->sha);
  out["analyzedAt"] = json_time_or_null(a->analyzedAt);
  return out;
}

Json repo_entry_to_json(const RepoEntry& e) {
  Json out = Json::object();
  out["id"] = e.id;
  out["host"] = e.host;
  out["owner"] = e.owner;
  out["name"] = e.name;
  out["branch"] = json_or_null(e.branch);
  out["addedAt"] = format_rfc3339_utc(e.addedAt);
  out["paused"] = e.paused;
  out["meta"] = repo_meta_to_json(e.meta);
  out["remote"] = remote_state_to_json(e.remote);
  out["ai"] = ai_info_to_json(e.ai);
  out["watchOnly"] = e.watchOnly;
  out["seenSha"] = json_or_null(e.seenSha);
  out["seenAt"] = json_time_or_null(e.seenAt);
  return out;
}

Json app_config_to_json(const AppConfig& c) {
  Json out = Json::object();
  out["version"] = c.version;
  out["settings"] = settings_to_json(c.settings, false);
  Json repos = Json::array();
  for (const auto& e : c.repos) repos.push_back(repo_entry_to_json(e));
  out["repos"] = std::move(repos);
  return out;
}

std::string app_config_to_text(const AppConfig& c) { return to_pretty(app_config_to_json(c)); }

}  // namespace qel
