/*
 * Gives the run state, repositories, paths and messages their JSON shape. For the larger records a
 * write_ function streams the keys into a JsonWriter, and the _to_json and _text forms run that
 * same function, so the shapes cannot drift apart. A write_ function closes what it opens, which
 * lets it supply the value right after a key() call. A snapshot is a frame around its repository
 * list, filled either from the views it holds or from pieces of text written beforehand. Small
 * messages build a Json value directly.
 */
#include "engine/wire_json.h"

#include "core/json_writer.h"
#include "core/text.h"

namespace qel {

void write_run_state(JsonWriter& w, const RunState& r) {
  w.begin_object()
      .field("running", r.running)
      .field("total", r.total)
      .field("done", r.done)
      .field("trigger", r.trigger)
      .time_field("startedAt", r.startedAt)
      .field("cancelling", r.cancelling)
      .end_object();
}

// The three progress numbers are present only while downloading; for other kinds the object holds
// `kind` alone, so a reader must not count on them.
void write_repo_activity(JsonWriter& w, const RepoActivity& a) {
  w.begin_object().field("kind", activity_kind_text(a.kind));
  if (a.kind == RepoActivity::Kind::Downloading)
    w.field("received", a.received).field("total", a.total).field("speed", a.speed);
  w.end_object();
}

Json log_entry_to_json(const LogEntry& e) {
  Json out = Json::object();
  out["time"] = format_rfc3339_local(e.time);
  out["level"] = e.level;
  out["message"] = e.message;
  // The key is present for entries without a repository too, with null as its value.
  out["repo"] = json_or_null(e.repo);
  return out;
}

void write_stored_version(JsonWriter& w, const StoredVersion& v) {
  w.begin_object().field("fileName", v.fileName).key("path");
  // Nearly always UTF-8 already: written as it stands, without a copy.
  if (valid_utf8(v.path))
    w.value(v.path);
  else
    w.value(utf8_lossy(v.path));
  w.field("sha", v.sha)
      .field("created", format_rfc3339_with_offset(v.created, v.createdOffset))
      .field("size", v.size)
      .end_object();
}

void write_repo_view(JsonWriter& w, const RepoView& v) {
  w.begin_object()
      .field("id", v.id)
      .field("owner", v.owner)
      .field("name", v.name)
      .field("branch", v.branch)
      .field("effectiveBranch", v.effectiveBranch)
      .field("paused", v.paused)
      .time_field("addedAt", v.addedAt)
      .field("htmlUrl", v.htmlUrl)
      .key("meta");
  // Supplies the value of the "meta" key opened just above. Each key() here needs its nested
  // writer directly after it, so the pairs must be moved together.
  write_repo_meta(w, v.meta);
  w.key("remote");
  write_remote_state(w, v.remote);
  w.field("status", v.status)
      .field("watchOnly", v.watchOnly)
      .field("news", v.news)
      .field("compareUrl", v.compareUrl)
      .time_field("seenAt", v.seenAt)
      .key("activity");
  write_repo_activity(w, v.activity);
  w.key("versions").begin_array();
  for (const auto& version : v.versions) write_stored_version(w, version);
  w.end_array()
      .field("localSize", v.localSize)
      .field("folder", v.folder)
      .key("ai");
  write_ai_info(w, v.ai);
  w.field("analyzing", v.analyzing).field("host", v.host).field("key", v.key).end_object();
}

void write_data_paths(JsonWriter& w, const DataPaths& p) {
  w.begin_object()
      .field("dataDir", p.dataDir)
      .field("configFile", p.configFile)
      .field("portable", p.portable)
      .field("suggestedBackupDir", p.suggestedBackupDir)
      .end_object();
}

namespace {

// The snapshot around its repository list, which `repos` writes.
template <class F>
void write_snapshot_with(JsonWriter& w, const Snapshot& s, F&& repos) {
  w.begin_object().key("settings");
  // Passes true because build_snapshot_with has already put the mask in place of the stored
  // secrets. A Snapshot filled in any other way must have them masked before it gets here.
  write_settings(w, s.settings, true);
  w.key("repos").begin_array();
  // Runs inside the open array, so the callback may add elements only and must leave the array
  // open.
  repos();
  w.end_array().key("run");
  write_run_state(w, s.run);
  w.time_field("nextCheckAt", s.nextCheckAt).key("paths");
  write_data_paths(w, s.paths);
  w.field("version", s.version).field("autostartActive", s.autostartActive).end_object();
}

}  // namespace

void write_snapshot(JsonWriter& w, const Snapshot& s) {
  write_snapshot_with(w, s, [&] {
    for (const auto& view : s.repos) write_repo_view(w, view);
  });
}

Json run_state_to_json(const RunState& r) {
  return json_document([&](JsonWriter& w) { write_run_state(w, r); });
}
Json repo_activity_to_json(const RepoActivity& a) {
  return json_document([&](JsonWriter& w) { write_repo_activity(w, a); });
}
Json stored_version_to_json(const StoredVersion& v) {
  return json_document([&](JsonWriter& w) { write_stored_version(w, v); });
}
Json repo_view_to_json(const RepoView& v) {
  return json_document([&](JsonWriter& w) { write_repo_view(w, v); });
}
Json data_paths_to_json(const DataPaths& p) {
  return json_document([&](JsonWriter& w) { write_data_paths(w, p); });
}
Json snapshot_to_json(const Snapshot& s) {
  return json_document([&](JsonWriter& w) { write_snapshot(w, s); });
}

// Goes through pieces as build_snapshot_text does, so both end in the same frame code.
std::string snapshot_text(const Snapshot& s) {
  return snapshot_text_with(
      s, elements_pieces(JsonWriter::Form::Compact, kSnapshotRepoDepth, s.repos, write_repo_view));
}

// Takes the list from `repo_pieces` alone and ignores s.repos, which build_snapshot_text leaves
// empty. The pieces are appended in the order given, so that has to be the order of the list.
std::string snapshot_text_with(const Snapshot& s, const std::vector<std::string>& repo_pieces) {
  // The repository list is nearly all of the text: its pieces are copied once, into a text
  // with room for them and the rest.
  constexpr std::size_t kRoomAroundTheList = 8192;
  JsonWriter w(JsonWriter::Form::Compact);
  // With 300,000 bytes of pieces this asks for 308,192.
  w.reserve(total_size(repo_pieces) + kRoomAroundTheList);
  write_snapshot_with(w, s, [&] {
    for (const std::string& piece : repo_pieces) w.append_elements(piece);
  });
  // Moves the text out of the writer, so this has to be its last use.
  return std::move(w).text();
}
std::string repo_view_text(const RepoView& v) {
  return compact_text([&](JsonWriter& w) { write_repo_view(w, v); });
}

Json add_result_to_json(const AddResult& r) {
  // Starts as an array, as `owners` does below, so that a result without failures carries [] and
  // not null.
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
  // Has the same shape as `activity` in a repository view, so the page can put it in that place.
  out["activity"] = repo_activity_to_json(a);
  return out;
}

// `kind` is passed on as given and not checked against a list.
Json toast_to_json(std::string_view kind, std::string_view text) {
  Json out = Json::object();
  out["kind"] = std::string(kind);
  out["text"] = std::string(text);
  return out;
}

}  // namespace qel
