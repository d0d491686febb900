// The state file's content and the record of one watched repository.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_writer.h"
#include "core/time.h"
#include "engine/settings.h"
#include "hosting/repo_meta.h"

namespace qel {

struct RemoteState {
  std::optional<std::string> defaultBranch;
  std::optional<std::string> sha;
  std::optional<TimePoint> checkedAt;
  std::optional<CommitInfo> commit;
  std::optional<std::string> error;
  std::optional<TimePoint> lastDownloadAt;
  friend bool operator==(const RemoteState&, const RemoteState&) = default;
};

struct AiInfo {
  std::string title;
  std::string category;
  std::optional<std::string> game;
  std::string summary;
  std::vector<std::string> tags;
  std::string model;
  std::optional<std::string> sha;
  std::optional<TimePoint> analyzedAt;
  friend bool operator==(const AiInfo&, const AiInfo&) = default;
};

struct RepoEntry {
  std::string id;
  std::string host;
  std::string owner;
  std::string name;
  std::optional<std::string> branch;
  TimePoint addedAt{};
  bool paused = false;
  RepoMeta meta;
  RemoteState remote;
  std::optional<AiInfo> ai;
  bool watchOnly = false;
  std::optional<std::string> seenSha;
  std::optional<TimePoint> seenAt;
  friend bool operator==(const RepoEntry&, const RepoEntry&) = default;
};

struct AppConfig {
  std::uint32_t version = 1;
  Settings settings = default_settings();
  std::vector<RepoEntry> repos;
};

// Reads the whole state file; any error anywhere fails it (JsonError).
// `default_host` is the GitHub web host, taken for a repository without `host`.
AppConfig app_config_from_text(std::string_view text, const std::string& default_host);

std::vector<RepoEntry> repo_entries_from_json(const Json& v, const std::string& default_host);
RepoMeta repo_meta_from_json(const Json& v);
RemoteState remote_state_from_json(const Json& v);
std::optional<CommitInfo> commit_info_from_json(const Json& v);
std::optional<AiInfo> ai_info_from_json(const Json& v);

// Writers; every key in declaration order, absent values as null. Each record is written once,
// through a JsonWriter; the *_to_json forms give the same as a Json document.
void write_repo_meta(JsonWriter& w, const RepoMeta& m);
void write_commit_info(JsonWriter& w, const std::optional<CommitInfo>& c);
void write_remote_state(JsonWriter& w, const RemoteState& r);
void write_ai_info(JsonWriter& w, const std::optional<AiInfo>& a);
void write_repo_entry(JsonWriter& w, const RepoEntry& e);
void write_app_config(JsonWriter& w, const AppConfig& c);

Json repo_meta_to_json(const RepoMeta& m);
Json remote_state_to_json(const RemoteState& r);
Json commit_info_to_json(const std::optional<CommitInfo>& c);
Json ai_info_to_json(const std::optional<AiInfo>& a);
Json repo_entry_to_json(const RepoEntry& e);
// The state file's JSON (secrets as null); throws JsonError for a backupDir that is not UTF-8.
Json app_config_to_json(const AppConfig& c);
// The state file's text: pretty, ending with the closing brace and no line break.
std::string app_config_to_text(const AppConfig& c);
// The same in two steps: the elements of "repos" (a long list is written in a few pieces at
// once), then the whole text around them; the second throws JsonError as app_config_to_json.
std::string repo_entries_text(const std::vector<RepoEntry>& repos);
std::string app_config_text(std::uint32_t version, const Settings& settings,
                            std::string_view repo_entries);

inline std::vector<RepoEntry> clone_repos(const std::vector<RepoEntry>& r) { return r; }
inline RepoEntry clone_repo_entry(const RepoEntry& e) { return e; }
inline RemoteState clone_remote_state(const RemoteState& r) { return r; }
inline std::optional<AiInfo> clone_ai_info(const std::optional<AiInfo>& a) { return a; }

}  // namespace qel
