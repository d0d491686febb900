// The JSON forms of every record the page receives: compact, every key present in its order,
// an absent value as null. Settings and the records nested in a repository have their writers
// next to their records (settings.h, records.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backup/version_files.h"
#include "core/json.h"
#include "core/json_writer.h"
#include "engine/add_result.h"
#include "engine/live_state.h"
#include "engine/repo_views.h"
#include "engine/snapshot.h"

namespace qel {

// Each record is written once, through a JsonWriter; the *_to_json forms give the same as a Json
// document, the *_text forms as compact text.
void write_run_state(JsonWriter& w, const RunState& r);
void write_repo_activity(JsonWriter& w, const RepoActivity& a);
void write_stored_version(JsonWriter& w, const StoredVersion& v);
void write_repo_view(JsonWriter& w, const RepoView& v);
void write_data_paths(JsonWriter& w, const DataPaths& p);
void write_snapshot(JsonWriter& w, const Snapshot& s);
std::string snapshot_text(const Snapshot& s);
// How deep the repository views stand in the snapshot's text: in its list, in its object.
inline constexpr std::size_t kSnapshotRepoDepth = 2;
// The text of `s` whose repository list is `repo_pieces`, in order: element runs written by
// JsonWriter::elements at kSnapshotRepoDepth (s.repos is not written).
std::string snapshot_text_with(const Snapshot& s, const std::vector<std::string>& repo_pieces);
std::string repo_view_text(const RepoView& v);

Json run_state_to_json(const RunState& r);
// {"kind"} for idle, checking and queued; downloading adds received, total and speed.
Json repo_activity_to_json(const RepoActivity& a);
// The time in local time with its offset.
Json log_entry_to_json(const LogEntry& e);
// Without the branch part, which stays internal.
Json stored_version_to_json(const StoredVersion& v);
Json repo_view_to_json(const RepoView& v);
Json data_paths_to_json(const DataPaths& p);
// Throws JsonError ("path contains invalid UTF-8 characters") for a backupDir that is not UTF-8.
Json snapshot_to_json(const Snapshot& s);
Json add_result_to_json(const AddResult& r);

// The payloads of "repo-progress" ({id, activity}) and "toast" ({kind, text}).
Json repo_progress_to_json(std::string_view id, const RepoActivity& a);
Json toast_to_json(std::string_view kind, std::string_view text);

}  // namespace qel
