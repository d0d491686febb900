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

void write_repo_meta(JsonWriter& w, const RepoMeta& m) {
  w.begin_object()
      .field("description", m.description)
      .field("stars", m.stars)
      .field("language", m.language)
      .field("archived", m.archived)
      .field("isPrivate", m.isPrivate)
      .field("etag", m.etag)
      .time_field("fetchedAt", m.fetchedAt)
      .field("avatarUrl", m.avatarUrl)
      .end_object();
}

void write_commit_info(JsonWriter& w, const std::optional<CommitInfo>& c) {
  if (!c) {
    w.null();
    return;
  }
  w.begin_object()
      .field("sha", c->sha)
      .field("message", c->message)
      .field("author", c->author)
      .time_field("date", c->date)
      .end_object();
}

void write_remote_state(JsonWriter& w, const RemoteState& r) {
  w.begin_object()
      .field("defaultBranch", r.defaultBranch)
      .field("sha", r.sha)
      .time_field("checkedAt", r.checkedAt)
      .key("commit");
  write_commit_info(w, r.commit);
  w.field("error", r.error).time_field("lastDownloadAt", r.lastDownloadAt).end_object();
}

void write_ai_info(JsonWriter& w, const std::optional<AiInfo>& a) {
  if (!a) {
    w.null();
    return;
  }
  w.begin_object()
      .field("title", a->title)
      .field("category", a->category)
      .field("game", a->game)
      .field("summary", a->summary)
      .field("tags", a->tags)
      .field("model", a->model)
      .field("sha", a->sha)
      .time_field("analyzedAt", a->analyzedAt)
      .end_object();
}

void write_repo_entry(JsonWriter& w, const RepoEntry& e) {
  w.begin_object()
      .field("id", e.id)
      .field("host", e.host)
      .field("owner", e.owner)
      .field("name", e.name)
      .field("branch", e.branch)
      .time_field("addedAt", e.addedAt)
      .field("paused", e.paused)
      .key("meta");
  write_repo_meta(w, e.meta);
  w.key("remote");
  write_remote_state(w, e.remote);
  w.key("ai");
  write_ai_info(w, e.ai);
  w.field("watchOnly", e.watchOnly)
      .field("seenSha", e.seenSha)
      .time_field("seenAt", e.seenAt)
      .end_object();
}

namespace {

// The state file around its repository list, which `repos` writes.
template <class F>
void write_app_config_with(JsonWriter& w, std::uint32_t version, const Settings& settings,
                           F&& repos) {
  w.begin_object().field("version", version).key("settings");
  write_settings(w, settings, false);
  w.key("repos").begin_array();
  repos();
  w.end_array().end_object();
}

}  // namespace

void write_app_config(JsonWriter& w, const AppConfig& c) {
  write_app_config_with(w, c.version, c.settings, [&] {
    for (const auto& e : c.repos) write_repo_entry(w, e);
  });
}

std::string repo_entries_text(const std::vector<RepoEntry>& repos) {
  return elements_text(JsonWriter::Form::Pretty, 2, repos, write_repo_entry);
}

std::string app_config_text(std::uint32_t version, const Settings& settings,
                            std::string_view repo_entries) {
  return pretty_text([&](JsonWriter& w) {
    write_app_config_with(w, version, settings, [&] { w.append_elements(repo_entries); });
  });
}

Json repo_meta_to_json(const RepoMeta& m) {
  return json_document([&](JsonWriter& w) { write_repo_meta(w, m); });
}
Json commit_info_to_json(const std::optional<CommitInfo>& c) {
  return json_document([&](JsonWriter& w) { write_commit_info(w, c); });
}
Json remote_state_to_json(const RemoteState& r) {
  return json_document([&](JsonWriter& w) { write_remote_state(w, r); });
}
Json ai_info_to_json(const std::optional<AiInfo>& a) {
  return json_document([&](JsonWriter& w) { write_ai_info(w, a); });
}
Json repo_entry_to_json(const RepoEntry& e) {
  return json_document([&](JsonWriter& w) { write_repo_entry(w, e); });
}
Json app_config_to_json(const AppConfig& c) {
  return json_document([&](JsonWriter& w) { write_app_config(w, c); });
}

std::string app_config_to_text(const AppConfig& c) {
  return app_config_text(c.version, c.settings, repo_entries_text(c.repos));
}

}  // namespace qel
