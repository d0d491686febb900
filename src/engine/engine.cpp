/*
 * Builds the shared engine object and answers small questions about its state. Most functions take
 * one lock, copy what they need and release it, so their answers can be outdated as soon as they
 * return. stored_repo differs: it takes no lock and returns a pointer into the list its caller
 * holds locked. next_check_time combines the settings, the override and the clock into the time of
 * the next automatic check.
 */
#include "engine/engine.h"

#include <chrono>

#include "backup/folders.h"
#include "core/text.h"
#include "engine/secret_mask.h"
#include "engine/secrets.h"

namespace qel {

EnginePaths EnginePaths::in_data_dir(std::filesystem::path program_dir,
                                     std::filesystem::path data_dir, bool portable) {
  EnginePaths p;
  p.program_dir = std::move(program_dir);
  p.config_file = data_dir / "config.json";
  p.log_file = data_dir / "activity.log";
  p.webview_dir = data_dir / "webview";
  // Moved last, since the three paths above are built from it and a moved-from path has no
  // dependable content.
  p.data_dir = std::move(data_dir);
  p.portable = portable;
  return p;
}

// Members are built in the order of their declaration, not of this list; clock_ is declared before
// tasks_, so the task runner receives a finished clock.
Engine::Engine(EngineInit init)
    : ports(std::move(init.ports)),
      program_dir(std::move(init.paths.program_dir)),
      data_dir(std::move(init.paths.data_dir)),
      config_file(std::move(init.paths.config_file)),
      log_file(std::move(init.paths.log_file)),
      webview_dir(std::move(init.paths.webview_dir)),
      portable(init.paths.portable),
      http_client(std::move(init.http_client)),
      hosts(std::move(init.hosts)),
      stored(LockRank::Stored, std::move(init.stored)),
      start_hidden(init.start_hidden),
      clock_(init.clock ? std::move(init.clock) : system_clock()),
      tasks_(std::make_unique<TaskRunner>(clock_)) {
  stored.with([this](AppConfig& c) {
    // Marks the secrets that came with a value at start; the others stay false. save_lock is not
    // needed here, as no other thread can know the object yet.
    for (std::size_t i = 0; i < kSecretSlots.size(); ++i)
      secrets_held[i] = (c.settings.*kSecretSlots[i].field).has_value();
  });
}

std::shared_ptr<Engine> Engine::create(EngineInit init) {
  return std::make_shared<Engine>(std::move(init));
}

const char* activity_kind_text(RepoActivity::Kind kind) {
  switch (kind) {
    case RepoActivity::Kind::Checking:
      return "checking";
    case RepoActivity::Kind::Queued:
      return "queued";
    case RepoActivity::Kind::Downloading:
      return "downloading";
    // Leaves the switch for the return below, which also serves a value outside the enumeration.
    case RepoActivity::Kind::Idle:
      break;
  }
  return "idle";
}

std::optional<std::string> stored_github_token(const Settings& s) {
  return trimmed_secret(s.githubToken);
}
std::optional<std::string> stored_gitlab_token(const Settings& s) {
  return trimmed_secret(s.gitlabToken);
}
std::optional<std::string> stored_ai_api_key(const Settings& s) {
  return trimmed_secret(s.aiApiKey);
}

// The whole host name has to match, so a subdomain of a known host gets no token.
std::optional<std::string> token_for_host(const Hosts& hosts, const Settings& s,
                                          std::string_view host) {
  if (iequals_ascii(host, hosts.github_web)) return stored_github_token(s);
  if (iequals_ascii(host, hosts.gitlab)) return stored_gitlab_token(s);
  return std::nullopt;
}

Settings current_settings(Engine& engine) {
  // The copy does not follow later changes; a caller that works for long has to ask again, as
  // run_check does after its preparations.
  return engine.stored.with([](AppConfig& c) { return c.settings; });
}

std::optional<RepoEntry> find_repo(Engine& engine, std::string_view id) {
  return engine.stored.with([&](AppConfig& c) -> std::optional<RepoEntry> {
    // The entry is copied while the lock is held, because the pointer must not be used after its
    // release.
    if (const RepoEntry* r = stored_repo(engine, c, id)) return *r;
    return std::nullopt;
  });
}

RepoEntry* stored_repo(Engine& engine, AppConfig& stored, std::string_view id) {
  // The index is guarded by the same lock as the list. The pointer must not outlive that lock or a
  // change to the list.
  return engine.repo_index.find(stored.repos, id);
}

std::optional<std::filesystem::path> repo_folder_by_id(Engine& engine, std::string_view id) {
  std::optional<RepoEntry> repo;
  std::optional<std::string> backup_dir;
  // Both values are read under one hold of the lock, so folder setting and repository belong to
  // the same state.
  engine.stored.with([&](AppConfig& c) {
    backup_dir = c.settings.backupDir;
    if (const RepoEntry* r = stored_repo(engine, c, id)) repo = *r;
  });
  if (!repo || !backup_dir) return std::nullopt;
  return repo_folder(*backup_dir, engine.hosts, repo->host, repo->owner, repo->name);
}

bool anything_to_check(Engine& engine) {
  return engine.stored.with([](AppConfig& c) {
    if (!c.repos.empty()) return true;
    // An empty list can still be worth a run, because the run's import may fill it.
    return c.settings.githubAutoImport &&
           (stored_github_token(c.settings) || stored_gitlab_token(c.settings));
  });
}

void stamp_repo(Engine& engine, std::string_view id) {
  const TimePoint now = engine.now();
  engine.stored.with([&](AppConfig& c) {
    // An id that is no longer stored is passed over silently.
    if (RepoEntry* r = stored_repo(engine, c, id)) r->remote.lastDownloadAt = now;
  });
}

bool run_active(Engine& engine) {
  return engine.run_state.with([](RunState& r) { return r.running; });
}

RepoActivity repo_activity(Engine& engine, std::string_view id) {
  return engine.activity_map.with([&](ActivityMap& m) {
    // The map's default comparison needs a std::string key, hence the conversion.
    auto it = m.find(std::string(id));
    return it == m.end() ? RepoActivity::idle() : it->second;
  });
}

std::optional<TimePoint> next_check_time(Engine& engine) {
  const Settings s = current_settings(engine);
  if (!s.autoCheck) return std::nullopt;
  // The override wins over the interval even when it lies later or already in the past.
  if (auto override_time = engine.next_check_override.copy()) return override_time;
  const TimePoint now = engine.now();
  if (!s.lastFullCheck) return now;
  // A last check in the future (a clock that was set back) counts as one made now, so the
  // schedule never waits longer than one interval.
  const TimePoint last = *s.lastFullCheck > now ? now : *s.lastFullCheck;
  // A full check at 08:00 with an interval of 6 hours gives 14:00, also when asked at 15:00: a
  // past time means the check is due. With the clock set back to 07:00 the answer is 13:00.
  return last + std::chrono::hours(s.intervalHours);
}

void set_rate_limit_until(Engine& engine, std::optional<TimePoint> until) {
  const TimePoint when = until ? *until : engine.now() + std::chrono::seconds(900);
  // Replaces an earlier pause outright, even one that would have lasted longer.
  engine.rate_limited_until.set(when);
}

}  // namespace qel
