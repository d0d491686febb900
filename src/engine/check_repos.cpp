#include "engine/check_repos.h"

#include <utility>

#include "core/task_runner.h"
#include "engine/engine.h"
#include "engine/events.h"

namespace qel {

namespace {

void spawn_check(const std::shared_ptr<Engine>& engine, std::vector<std::string> ids) {
  engine->tasks().spawn(
      [engine, ids = std::move(ids)] { check_repos(engine, ids, CheckMode::Normal); });
}

}  // namespace

void for_each_check(const std::vector<std::string>& ids,
                    const std::function<void(const std::string&, WorkPlace&)>& fn) {
  for_each_in_places(ids, kMaxChecksInFlight, kMaxChecksInProgress, fn);
}

void check_repos(const std::shared_ptr<Engine>& engine, const std::vector<std::string>& ids,
                 CheckMode mode) {
  if (!run_active(*engine)) engine->cancel_requested.exchange(false);
  const Settings settings = current_settings(*engine);
  DownloadPermits limit(static_cast<std::ptrdiff_t>(settings.parallelDownloads));
  for_each_check(ids, [&](const std::string& id, WorkPlace& place) {
    check_repo(engine, id, limit, mode, &place);
  });
  update_tray_tooltip(*engine);
}

void retry_failed(const std::shared_ptr<Engine>& engine) {
  std::vector<std::string> ids = engine->stored.with([](AppConfig& c) {
    std::vector<std::string> out;
    for (const RepoEntry& r : c.repos)
      if (r.remote.error) out.push_back(r.id);
    return out;
  });
  if (ids.empty()) return;
  check_repos(engine, ids, CheckMode::Normal);
}

void add_check_task(const std::shared_ptr<Engine>& engine, std::vector<std::string> ids) {
  spawn_check(engine, std::move(ids));
}

void import_check_task(const std::shared_ptr<Engine>& engine, std::vector<std::string> ids) {
  spawn_check(engine, std::move(ids));
}

void adopt_check_task(const std::shared_ptr<Engine>& engine, std::vector<std::string> ids) {
  spawn_check(engine, std::move(ids));
}

void retry_task(const std::shared_ptr<Engine>& engine) {
  engine->tasks().spawn([engine] { retry_failed(engine); });
}

}  // namespace qel
