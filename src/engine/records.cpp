// The state file as a whole and the records of the watched repositories.
#include "engine/records.h"

#include <string>

namespace qel {

namespace {

// One table serves both read_record and write_record, so a new row takes effect in both
// directions, and a field without a row is neither read nor saved. The quoted names are the keys
// in the state file: renaming one here loses touch with files already written.
const RecordTable<RepoMeta> kRepoMeta{"RepoMeta",
                                      {field<&RepoMeta::description>("description"),
                                       field<&RepoMeta::stars>("stars"),
                                       field<&RepoMeta::language>("language"),
                                       field<&RepoMeta::archived>("archived"),
                                       field<&RepoMeta::isPrivate>("isPrivate"),
                                       field<&RepoMeta::etag>("etag"),
                                       field<&RepoMeta::fetchedAt>("fetchedAt"),
                                       field<&RepoMeta::avatarUrl>("avatarUrl")}};

// Used through the or-null forms, because a remote state may have no commit; the optional lies
// around the whole record, not around its single fields.
const RecordTable<CommitInfo> kCommitInfo{"CommitInfo",
                                          {field<&CommitInfo::sha>("sha"),
                                           field<&CommitInfo::message>("message"),
                                           field<&CommitInfo::author>("author"),
                                           field<&CommitInfo::date>("date")}};

// The commit row names a reader and a writer instead of a plain field. Both are declared in the
// header, so the table can refer to them ahead of their definitions below.
const RecordTable<RemoteState> kRemoteState{
    "RemoteState",
    {field<&RemoteState::defaultBranch>("defaultBranch"), field<&RemoteState::sha>("sha"),
     field<&RemoteState::checkedAt>("checkedAt"),
     nested<&RemoteState::commit, commit_info_from_json, write_commit_info>("commit"),
     field<&RemoteState::error>("error"), field<&RemoteState::lastDownloadAt>("lastDownloadAt")}};

const RecordTable<AiInfo> kAiInfo{
    "AiInfo",
    {field<&AiInfo::title>("title"), field<&AiInfo::category>("category"),
     field<&AiInfo::game>("game"), field<&AiInfo::summary>("summary"),
     field<&AiInfo::tags>("tags"), field<&AiInfo::model>("model"), field<&AiInfo::sha>("sha"),
     field<&AiInfo::analyzedAt>("analyzedAt")}};

// Missing keys are settled in row order; the first missing required key is named. A missing
// host is the default one, given before reading.
const RecordTable<RepoEntry> kRepoEntry{
    "RepoEntry",
    {field<&RepoEntry::id>("id").required(), field<&RepoEntry::host>("host"),
     field<&RepoEntry::owner>("owner").required(), field<&RepoEntry::name>("name").required(),
     field<&RepoEntry::branch>("branch"), field<&RepoEntry::addedAt>("addedAt").required(),
     field<&RepoEntry::paused>("paused"),
     nested<&RepoEntry::meta, repo_meta_from_json, write_repo_meta>("meta"),
     nested<&RepoEntry::remote, remote_state_from_json, write_remote_state>("remote"),
     nested<&RepoEntry::ai, ai_info_from_json, write_ai_info>("ai"),
     field<&RepoEntry::watchOnly>("watchOnly"), field<&RepoEntry::seenSha>("seenSha"),
     field<&RepoEntry::seenAt>("seenAt")}};

RepoEntry repo_entry_from_json(const Json& v, const std::string& default_host) {
  RepoEntry e;
  e.host = default_host;
  // Reads into the entry that already holds the default host. With default "x", an item without
  // `host` keeps "x", while one with host "y" ends up with "y".
  read_record_into(kRepoEntry, v, e);
  return e;
}

}  // namespace

RepoMeta repo_meta_from_json(const Json& v) { return read_record(kRepoMeta, v); }

// The optional keeps "no commit" apart from a commit with empty fields; refresh_remote_meta relies
// on this when it decides whether to ask for the head commit.
std::optional<CommitInfo> commit_info_from_json(const Json& v) {
  return read_record_or_null(kCommitInfo, v);
}

RemoteState remote_state_from_json(const Json& v) { return read_record(kRemoteState, v); }

std::optional<AiInfo> ai_info_from_json(const Json& v) { return read_record_or_null(kAiInfo, v); }

std::vector<RepoEntry> repo_entries_from_json(const Json& v, const std::string& default_host) {
  // A missing `repos` key never gets here, as app_config_from_text calls this only for a key it
  // has found; a value of another type is an error, not an empty list.
  if (!v.is_array()) {
    throw JsonError("invalid type for field `repos` of struct AppConfig, expected a sequence");
  }
  std::vector<RepoEntry> out;
  out.reserve(v.size());
  // An exception from one item leaves the function and discards the entries read so far, so a
  // damaged entry is never skipped silently and then lost at the next save.
  for (const Json& item : v) out.push_back(repo_entry_from_json(item, default_host));
  return out;
}

AppConfig app_config_from_text(std::string_view text, const std::string& default_host) {
  constexpr std::string_view rec = "AppConfig";
  const Json root = parse_json_strict(text);
  const Json& obj = json_object(root, rec);
  AppConfig c;
  // Walks the keys that are present, in whatever order the document yields them. A missing key
  // keeps the default of AppConfig, so "{}" gives version 1, the default settings and no
  // repositories. An unknown key is passed over, and since it is not kept, it will be gone from
  // the text written later.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& val = it.value();
    if (key == "version") c.version = json_u32(val, json_field_name(rec, key));
    else if (key == "settings") c.settings = settings_from_json(val);
    else if (key == "repos") c.repos = repo_entries_from_json(val, default_host);
  }
  return c;
}

void write_repo_meta(JsonWriter& w, const RepoMeta& m) { write_record(w, kRepoMeta, m); }

void write_commit_info(JsonWriter& w, const std::optional<CommitInfo>& c) {
  write_record_or_null(w, kCommitInfo, c);
}

void write_remote_state(JsonWriter& w, const RemoteState& r) {
  write_record(w, kRemoteState, r);
}

void write_ai_info(JsonWriter& w, const std::optional<AiInfo>& a) {
  write_record_or_null(w, kAiInfo, a);
}

void write_repo_entry(JsonWriter& w, const RepoEntry& e) { write_record(w, kRepoEntry, e); }

namespace {

// The state file around its repository list, which `repos` writes.
template <class F>
void write_app_config_with(JsonWriter& w, std::uint32_t version, const Settings& settings,
                           F&& repos) {
  // The chain ends on a key, so the next thing written must be its value; write_settings supplies
  // it.
  w.begin_object().field("version", version).key("settings");
  write_settings(w, settings, false);
  w.key("repos").begin_array();
  // Runs while the array is open, so the callback must write elements only, never the brackets. If
  // it writes nothing, the list is empty.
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
  // Gives the elements without the array around them, so this is not a JSON document by itself.
  // The form has to stay Pretty to match pretty_text in app_config_text, where the elements are
  // put in.
  return elements_text(JsonWriter::Form::Pretty, 2, repos, write_repo_entry);
}

std::string app_config_text(std::uint32_t version, const Settings& settings,
                            std::string_view repo_entries) {
  return pretty_text([&](JsonWriter& w) {
    // `repo_entries` must come from repo_entries_text; it goes in as ready text, not as records.
    // The list can therefore be turned into text ahead of the settings and the version.
    write_app_config_with(w, version, settings, [&] { w.append_elements(repo_entries); });
  });
}

// Goes through the writer rather than building a document by hand, so a changed table row shows up
// here with no second edit. The functions below work the same way.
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
// Writes the entries one by one, whereas app_config_to_text inserts prepared text; both pass
// through write_app_config_with, which keeps their outer keys alike.
Json app_config_to_json(const AppConfig& c) {
  return json_document([&](JsonWriter& w) { write_app_config(w, c); });
}

std::string app_config_to_text(const AppConfig& c) {
  // The temporary list text lives until the call has returned, which is long enough for the
  // string_view parameter, as the result is a string of its own.
  return app_config_text(c.version, c.settings, repo_entries_text(c.repos));
}

}  // namespace qel
