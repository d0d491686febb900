#include "engine/check_repos.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/task_runner.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/save_config.h"

namespace qel {

namespace {

using SteadyClock = std::chrono::steady_clock;

void spawn_check(const std::shared_ptr<Engine>& engine, std::vector<std::string> ids) {
  engine->tasks().spawn(
      [engine, ids = std::move(ids)] { check_repos(engine, ids, CheckMode::Normal); });
}

// A check that is done but for the write of its save.
struct Unsaved {
  std::string id;
  UpdateOutcome outcome;
  PendingSave save;
};

// The checks of one loop whose saves wait for the loop's next write.
class SaveQueue {
 public:
  SaveQueue(std::size_t ids, std::size_t checkers)
      : share_(std::max<std::size_t>((ids + kSaveShares - 1) / kSaveShares, 1)),
        checking_(checkers) {}

  void add(Unsaved check) {
    {
      std::lock_guard lk(m_);
      if (waiting_.empty()) oldest_ = SteadyClock::now();
      waiting_.push_back(std::move(check));
    }
    changed_.notify_one();
  }

  // A checker has no ids left.
  void checker_ended() {
    {
      std::lock_guard lk(m_);
      --checking_;
    }
    changed_.notify_one();
  }

  // Waits until a write is due and takes the checks it serves; empty once every checker has
  // ended and nothing waits.
  std::vector<Unsaved> next_write(const GroupCommit& saves) {
    std::unique_lock lk(m_);
    for (;;) {
      changed_.wait(lk, [&] { return !waiting_.empty() || checking_ == 0; });
      if (waiting_.empty()) return {};
      const SteadyClock::time_point now = SteadyClock::now();
      SteadyClock::time_point due = now;
      if (checking_ > 0) {
        // The last write began outside this lock; reading it late only makes the wait shorter.
        if (auto last = saves.last_start()) due = std::max(due, *last + kSaveSpacing);
        if (waiting_.size() < share_) due = std::max(due, oldest_ + kSaveLatest);
      }
      if (now >= due) return std::exchange(waiting_, {});
      changed_.wait_until(lk, due);
    }
  }

 private:
  const std::size_t share_;
  std::mutex m_;
  std::condition_variable changed_;
  std::vector<Unsaved> waiting_;
  SteadyClock::time_point oldest_;
  std::size_t checking_;
};

}  // namespace

void for_each_check(const std::shared_ptr<Engine>& engine, const std::vector<std::string>& ids,
                    DownloadPermits& limit, CheckMode mode,
                    const std::function<void(const std::string&, UpdateOutcome)>& done) {
  if (ids.empty()) return;
  const std::size_t checkers = std::min(ids.size(), kMaxChecksInFlight);
  SaveQueue queue(ids.size(), checkers);
  std::mutex done_m;
  auto finish = [&](const std::string& id, UpdateOutcome outcome) {
    std::lock_guard lk(done_m);
    done(id, outcome);
  };
  std::atomic<std::size_t> next{0};

  auto check = [&] {
    struct Ended {
      SaveQueue& queue;
      ~Ended() { queue.checker_ended(); }
    } ended{queue};
    for (std::size_t i; (i = next.fetch_add(1)) < ids.size();) {
      PendingSave save;
      const UpdateOutcome outcome = check_repo(engine, ids[i], limit, mode, &save);
      if (save.empty())
        finish(ids[i], outcome);
      else
        queue.add({ids[i], outcome, std::move(save)});
    }
  };
  auto write = [&] {
    for (std::vector<Unsaved> batch; !(batch = queue.next_write(engine->saves)).empty();) {
      // The first wait writes for all of them (or finds a write that began since serving them).
      for (const Unsaved& u : batch) finish_save(*engine, u.save);
      for (const Unsaved& u : batch) finish(u.id, u.outcome);
    }
  };

  // The checkers, and last the writer, so that with fewer threads than asked for the checks
  // still run first and the writer then serves them.
  std::vector<std::size_t> roles(checkers + 1);
  for (std::size_t r = 0; r < roles.size(); ++r) roles[r] = r;
  for_each_bounded(roles, roles.size(), [&](std::size_t role) {
    if (role < checkers)
      check();
    else
      write();
  });
}

void check_repos(const std::shared_ptr<Engine>& engine, const std::vector<std::string>& ids,
                 CheckMode mode) {
  if (!run_active(*engine)) engine->cancel_requested.exchange(false);
  const Settings settings = current_settings(*engine);
  DownloadPermits limit(static_cast<std::ptrdiff_t>(settings.parallelDownloads));
  for_each_check(engine, ids, limit, mode, [](const std::string&, UpdateOutcome) {});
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
