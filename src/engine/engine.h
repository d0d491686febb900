// The one state object of the running program, shared by every command and task.
//
// It holds the fixed facts of the installation (paths, the portable flag, the HTTP client, the
// hosts, the clock and the desktop ports), the stored state that config.json keeps, and the live
// state that is never saved. Each part of the state has its own lock; the order in which locks
// may be taken is save_lock, run_state, stored, next_check_override, and activity_map,
// log_ring, rate_limited_until and analyzing_ids are never held while another lock is taken
// (core/locked.h checks this in debug builds). Copy under the lock, release it, and only then
// do network or file work or send events.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/group_commit.h"
#include "core/hosts.h"
#include "core/locked.h"
#include "core/task_runner.h"
#include "core/time.h"
#include "engine/credential_store.h"
#include "engine/live_state.h"
#include "engine/ports.h"
#include "engine/records.h"
#include "engine/repo_index.h"
#include "engine/repo_list_text.h"
#include "engine/secrets.h"
#include "engine/settings.h"

namespace qel {

class HttpClient;

struct EnginePaths {
  std::filesystem::path program_dir = ".";
  std::filesystem::path data_dir;
  std::filesystem::path config_file;  // data_dir / "config.json"
  std::filesystem::path log_file;     // data_dir / "activity.log"
  std::filesystem::path webview_dir;  // data_dir / "webview"
  bool portable = false;

  // The three file paths inside `data_dir`.
  static EnginePaths in_data_dir(std::filesystem::path program_dir, std::filesystem::path data_dir,
                                 bool portable);
};

// The desktop services the engine talks to. Any of them may be null: that service is missing.
struct EnginePorts {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<CredentialStore> credentials;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<AutostartPort> autostart;
  std::shared_ptr<TrayTooltip> tray;
  AnalyzeRepoFn analyze_repo;
};

struct EngineInit {
  EnginePaths paths;
  Hosts hosts;
  std::shared_ptr<Clock> clock;  // null: the system clock
  std::shared_ptr<HttpClient> http_client;
  EnginePorts ports;
  AppConfig stored;  // as loaded and repaired, with the secrets from the credential store
  bool start_hidden = false;
};

using ActivityMap = std::map<std::string, RepoActivity>;

class Engine {
 public:
  explicit Engine(EngineInit init);
  static std::shared_ptr<Engine> create(EngineInit init);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Fixed after construction.
  const EnginePorts ports;
  const std::filesystem::path program_dir;
  const std::filesystem::path data_dir;
  const std::filesystem::path config_file;
  const std::filesystem::path log_file;
  const std::filesystem::path webview_dir;
  const bool portable;
  const std::shared_ptr<HttpClient> http_client;
  const Hosts hosts;

  // Each under its own lock.
  Locked<AppConfig> stored{LockRank::Stored};
  // Where each stored repository stands in the list; under `stored` (see stored_repo).
  RepoIndex repo_index;
  Locked<ActivityMap> activity_map{LockRank::Leaf};  // an entry marks the repository busy
  Locked<RunState> run_state{LockRank::RunState};
  Locked<std::deque<LogEntry>> log_ring{LockRank::Leaf};  // newest first, at most 400
  Locked<std::optional<TimePoint>> rate_limited_until{LockRank::Leaf};
  Locked<std::optional<TimePoint>> next_check_override{LockRank::NextCheckOverride};
  Locked<std::set<std::string>> analyzing_ids{LockRank::Leaf};

  const bool start_hidden;
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> ui_ready{false};
  // Set at start when config.json could not be read and not be set aside either: no save may
  // then replace it in this run (secrets still reach the credential store).
  std::atomic<bool> keep_config_file{false};
  // Why, as the page is told once it is ready. Written before keep_config_file is set.
  std::string kept_config_reason;

  // Gathers the saves of config.json that arrive while one is being written, so that one write
  // serves them all (save_config).
  GroupCommit saves;
  // Held while config.json is written; guards no data of its own except `secrets_held`.
  RankedMutex save_lock{LockRank::Save};
  // Per secret of kSecretSlots: whether it held a value at some time in this run. Only a secret
  // that did (one the user cleared in this run) may have its credential deleted when it is
  // gone, so a credential store that could not be read at start loses nothing. Under
  // `save_lock`.
  std::array<bool, kSecretSlots.size()> secrets_held{};
  // The repository list's text as last written, so that a write turns only the entries that
  // changed into text. Under `save_lock`.
  RepoListText saved_repos;

  const Clock& clock() const { return *clock_; }
  TimePoint now() const { return clock_->now(); }
  // The background tasks of the program.
  TaskRunner& tasks() { return *tasks_; }

 private:
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<TaskRunner> tasks_;
};

// The secret of a settings value, trimmed of white space; none when absent or blank.
std::optional<std::string> stored_github_token(const Settings& s);
std::optional<std::string> stored_gitlab_token(const Settings& s);
std::optional<std::string> stored_ai_api_key(const Settings& s);
// The GitHub token for the GitHub web host, the GitLab token for the GitLab service host (both
// compared ignoring ASCII case), none for any other host.
std::optional<std::string> token_for_host(const Hosts& hosts, const Settings& s,
                                          std::string_view host);

// A copy of the stored settings.
Settings current_settings(Engine& engine);
// A copy of the first stored repository with that id.
std::optional<RepoEntry> find_repo(Engine& engine, std::string_view id);
// The stored repository with that id in `stored`, the value of engine.stored, which the caller
// holds locked; null when there is none. The same cost at any length of the list.
RepoEntry* stored_repo(Engine& engine, AppConfig& stored, std::string_view id);
// The repository's folder in the backup folder; none for an unknown id, without a backup folder
// or when the repository has no folder there.
std::optional<std::filesystem::path> repo_folder_by_id(Engine& engine, std::string_view id);
// True with any stored repository (paused ones count), or with the automatic import on and a
// GitHub or GitLab token stored.
bool anything_to_check(Engine& engine);
// Sets the repository's lastDownloadAt to now; neither saves nor sends anything.
void stamp_repo(Engine& engine, std::string_view id);
bool run_active(Engine& engine);
// The repository's activity; idle when it has no entry.
RepoActivity repo_activity(Engine& engine, std::string_view id);
// When the next automatic check is due: none with autoCheck off; else the override when set;
// else lastFullCheck (a time in the future counts as now) plus the interval; else now.
std::optional<TimePoint> next_check_time(Engine& engine);
// Pauses GitHub metadata requests until `until`, or for 15 minutes from now.
void set_rate_limit_until(Engine& engine, std::optional<TimePoint> until);

}  // namespace qel
