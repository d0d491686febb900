/*
 * Builds an Engine whose ports are fakes the test can reach, and offers short ways to fill its
 * stored config and read the results back. Changes go straight into engine->stored without running
 * a check. The world must outlive the engine's tasks, as these call back into its members.
 */
#include "support/backup_world.h"

#include <algorithm>

#include "engine/activity_log.h"

namespace qel::test {

namespace fs = std::filesystem;

BackupWorld::BackupWorld(AppConfig config, bool with_backup_dir, HttpClientConfig client_config)
    : peers(client_config) {
  const Hosts hosts;

  if (with_backup_dir) config.settings.backupDir = backups().string();
  EngineInit init;
  init.paths = EnginePaths::in_data_dir(dir.path() / "program", dir.path() / "data", false);
  init.hosts = hosts;
  init.clock = clock;
  init.http_client = client;
  init.ports.events = sink;
  init.ports.credentials = secrets;
  init.ports.tray = tray;
  init.ports.autostart = autostart;
  // on_analyze is looked up at each call, so a test can set it after construction.
  init.ports.analyze_repo = [this](const std::shared_ptr<Engine>& e, const std::string& id) {
    if (on_analyze) on_analyze(e, id);
  };
  init.stored = std::move(config);
  engine = Engine::create(std::move(init));
}

BackupWorld::~BackupWorld() {
  // Waiting comes first because running tasks still use the peers and on_emit. The callback is
  // then cleared, as the engine shares the sink and what the callback captured may be gone.
  if (engine) engine->tasks().wait_idle();
  sink->on_emit = nullptr;
}

std::string BackupWorld::add_repo(const std::string& owner, const std::string& name,
                                  std::optional<std::string> branch, const std::string& host) {
  RepoEntry e;
  e.host = host;
  e.owner = owner;
  e.name = name;
  e.branch = std::move(branch);
  // Gives "ana/tool" or "ana/tool#dev" on the default host, and "h:ana/tool" on a host "h".
  e.id = (host == "github.com" ? "" : host + ":") + owner + "/" + name +
         (e.branch ? "#" + *e.branch : "");
  e.addedAt = clock->now();
  engine->stored.with([&](AppConfig& c) { c.repos.push_back(e); });
  return e.id;
}

std::optional<RepoEntry> BackupWorld::repo(const std::string& id) { return find_repo(*engine, id); }

void BackupWorld::set_settings(const std::function<void(Settings&)>& change) {
  engine->stored.with([&](AppConfig& c) { change(c.settings); });
}

std::vector<std::string> BackupWorld::files_in(const fs::path& folder) const {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code a missing folder gives an empty list, not an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> BackupWorld::messages() const {
  std::vector<std::string> out;
  // Inserting at the front reverses the order of log_entries.
  for (const LogEntry& e : log_entries(*engine)) out.insert(out.begin(), e.message);
  return out;
}

}  // namespace qel::test
