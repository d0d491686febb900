#include "engine/wire_json.h"

#include "core/text.h"

namespace qel {

Json run_state_to_json(const RunState& r) {
  Json out = Json::object();
  out["running"] = r.running;
  out["total"] = r.total;
  out["done"] = r.done;
  out["trigger"] = r.trigger;
  out["startedAt"] = json_time_or_null(r.startedAt);
  out["cancelling"] = r.cancelling;
  return out;
}

Json repo_activity_to_json(const RepoActivity& a) {
  Json out = Json::object();
  out["kind"] = activity_kind_text(a.kind);
  if (a.kind == RepoActivity::Kind::Downloading) {
    out["received"] = a.received;
    out["total"] = json_or_null(a.total);
    out["speed"] = json_f64(a.speed);
  }
  return out;
}

Json log_entry_to_json(const LogEntry& e) {
  Json out = Json::object();
  out["time"] = format_rfc3339_local(e.time);
  out["level"] = e.level;
  out["message"] = e.message;
  out["repo"] = json_or_null(e.repo);
  return out;
}

Json stored_version_to_json(const StoredVersion& v) {
  Json out = Json::object();
  out["fileName"] = v.fileName;
  out["path"] = utf8_lossy(v.path.string());
  out["sha"] = v.sha;
  out["created"] = format_rfc3339_local(v.created);
  out["size"] = v.size;
  return out;
}

Json repo_view_to_json(const RepoView& v) {
  Json versions = Json::array();
  for (const auto& version : v.versions) versions.push_back(stored_version_to_json(version));
  Json out = Json::object();
  out["id"] = v.id;
  out["owner"] = v.owner;
  out["name"] = v.name;
  out["branch"] = json_or_null(v.branch);
  out["effectiveBranch"] = json_or_null(v.effectiveBranch);
  out["paused"] = v.paused;
  out["addedAt"] = format_rfc3339_utc(v.addedAt);
  out["htmlUrl"] = v.htmlUrl;
  out["meta"] = repo_meta_to_json(v.meta);
  out["remote"] = remote_state_to_json(v.remote);
  out["status"] = v.status;
  out["watchOnly"] = v.watchOnly;
  out["news"] = v.news;
  out["compareUrl"] = json_or_null(v.compareUrl);
  out["seenAt"] = json_time_or_null(v.seenAt);
  out["activity"] = repo_activity_to_json(v.activity);
  out["versions"] = std::move(versions);
  out["localSize"] = v.localSize;
  out["folder"] = json_or_null(v.folder);
  out["ai"] = ai_info_to_json(v.ai);
  out["analyzing"] = v.analyzing;
  out["host"] = v.host;
  out["key"] = v.key;
  return out;
}

Json data_paths_to_json(const DataPaths& p) {
  Json out = Json::object();
  out["dataDir"] = p.dataDir;
  out["configFile"] = p.configFile;
  out["portable"] = p.portable;
  out["suggestedBackupDir"] = p.suggestedBackupDir;
  return out;
}

Json snapshot_to_json(const Snapshot& s) {
  Json repos = Json::array();
  for (const auto& view : s.repos) repos.push_back(repo_view_to_json(view));
  Json out = Json::object();
  out["settings"] = settings_to_json(s.settings, true);
  out["repos"] = std::move(repos);
  out["run"] = run_state_to_json(s.run);
  out["nextCheckAt"] = json_time_or_null(s.nextCheckAt);
  out["paths"] = data_paths_to_json(s.paths);
  out["version"] = s.version;
  out["autostartActive"] = s.autostartActive;
  return out;
}

Json add_result_to_json(const AddResult& r) {
  Json failed = Json::array();
  for (const auto& f : r.failed) {
    Json item = Json::object();
    item["input"] = f.input;
    item["message"] = f.message;
    failed.push_back(std::move(item));
  }
  Json owners = Json::array();
  for (const auto& o : r.owners) {
    Json item = Json::object();
    item["host"] = o.host;
    item["owner"] = o.owner;
    owners.push_back(std::move(item));
  }
  Json out = Json::object();
  out["added"] = Json(r.added);
  out["duplicates"] = Json(r.duplicates);
  out["failed"] = std::move(failed);
  out["owners"] = std::move(owners);
  return out;
}

Json repo_progress_to_json(std::string_view id, const RepoActivity& a) {
  Json out = Json::object();
  out["id"] = std::string(id);
  out["activity"] = repo_activity_to_json(a);
  return out;
}

Json toast_to_json(std::string_view kind, std::string_view text) {
  Json out = Json::object();
  out["kind"] = std::string(kind);
  out["text"] = std::string(text);
  return out;
}

}  // namespace qel
