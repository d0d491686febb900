// Checks outside a run: limits, the repositories with errors, and the leftover cancel.
#include "engine/check_repos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lang.h"
#include "support/backup_world.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::BackupWorld;

bool has_zip(const fs::path& folder) {
  // With the error code a missing folder simply holds no ZIP. Several tests ask about folders that
  // were never created.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".zip") return true;
  return false;
}

TEST(CheckRepos, TwentyRepositoriesStayWithinEightInWorkAndThePermits) {
  BackupWorld w;
  // Kept below the limit of eight repositories in work, so that the two limits can be told apart.
  w.set_settings([](Settings& s) { s.parallelDownloads = 3; });
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    const std::string name = 'r' + std::to_string(i);
    w.peer.repo("ana", name).commit("main", {{"f.txt", name}});
    ids.push_back(w.add_repo("ana", name));
  }
  // Every change of the activity map is followed by an event: look at the map then.
  std::atomic<std::size_t> max_busy{0}, max_downloading{0};
  // Runs on whichever thread emits the event, hence the atomic maxima. It copies the numbers out
  // under the map's lock and compares them afterwards.
  w.sink->on_emit = [&](const std::string&) {
    std::size_t busy = 0, downloading = 0;
    w.engine->activity_map.with([&](ActivityMap& m) {
      busy = m.size();
      for (const auto& [id, a] : m) downloading += a.kind == RepoActivity::Kind::Downloading;
    });
    max_busy = std::max(max_busy.load(), busy);
    max_downloading = std::max(max_downloading.load(), downloading);
  };

  check_repos(w.engine, ids, CheckMode::Normal);
  // Removed before the maxima are read, and because it refers to local variables of this test.
  w.sink->on_emit = nullptr;

  EXPECT_LE(max_busy.load(), 8u);
  // Shows that the callback really saw work going on; without any sample the upper limits would
  // hold by themselves.
  EXPECT_GE(max_busy.load(), 1u);
  EXPECT_LE(max_downloading.load(), 3u);
  // The same limit counted by the archive host, independent of what the activity map says.
  EXPECT_LE(w.archives.max_in_flight(), 3u);
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(has_zip(w.backups() / "ana" / ('r' + std::to_string(i)))) << i;
  EXPECT_TRUE(w.engine->activity_map.copy().empty());
  EXPECT_TRUE(w.tray->tooltip().has_value());
}

TEST(CheckRepos, ALeftoverCancelIsClearedUnlessARunIsGoing) {
  // With no run going the cancel is stale: it is cleared and the download happens. During a run it
  // belongs to that run, so it stays set and these checks store nothing.
  for (bool run_going : {false, true}) {
    SCOPED_TRACE(run_going);
    BackupWorld w;
    w.peer.repo("ana", "tool").commit("main", {{"a", "1"}});
    const std::string id = w.add_repo("ana", "tool");
    // Only the flag is set; no real run is started.
    w.engine->run_state.with([&](RunState& r) { r.running = run_going; });
    w.engine->cancel_requested = true;
    check_repos(w.engine, {id}, CheckMode::Normal);
    EXPECT_EQ(has_zip(w.backups() / "ana" / "tool"), !run_going);
    EXPECT_EQ(w.engine->cancel_requested.load(), run_going);
  }
}

TEST(RetryFailed, ChecksEveryRepositoryWithAnErrorPausedOnesIncluded) {
  BackupWorld w;
  struct Repo {
    const char* name;
    bool error;
    bool paused;
  } repos[] = {{"a", true, true}, {"b", false, false}, {"c", true, false}};
  for (const Repo& r : repos) {
    w.peer.repo("ana", r.name).commit("main", {{"f", r.name}});
    const std::string id = w.add_repo("ana", r.name);
    w.engine->stored.with([&](AppConfig& c) {
      // The entry added last is the one just created, so back() is this repository.
      c.repos.back().paused = r.paused;
      if (r.error) c.repos.back().remote.error = "Dateifehler: voll";
    });
  }
  retry_failed(w.engine);
  for (const Repo& r : repos) {
    // Repository b is not paused but has no error, so a missing ZIP there shows that the error
    // alone selects what is checked.
    EXPECT_EQ(has_zip(w.backups() / "ana" / r.name), r.error) << r.name;
    EXPECT_FALSE(w.repo(std::string("ana/") + r.name)->remote.error) << r.name;
  }
}

TEST(RetryFailed, WithoutErrorsNothingHappens) {
  BackupWorld w;
  w.peer.repo("ana", "tool").commit("main", {{"a", "1"}});
  w.add_repo("ana", "tool");
  retry_failed(w.engine);
  EXPECT_TRUE(w.peer.server().requests().empty());
  // A finished check_repos leaves a tooltip, as the first test shows, so its absence means that
  // not even an empty round was made.
  EXPECT_FALSE(w.tray->tooltip().has_value());
}

TEST(CheckTasks, EachStartTaskChecksItsRepositories) {
  BackupWorld w;
  w.peer.repo("ana", "tool").commit("main", {{"a", "1"}});
  const std::string id = w.add_repo("ana", "tool");
  using Start = void (*)(const std::shared_ptr<Engine>&, std::vector<std::string>);
  for (Start start :
       {Start(&add_check_task), Start(&import_check_task), Start(&adopt_check_task)}) {
    // The entry still knows the commit from the pass before, but without the files each start
    // function has to cause a new download.
    fs::remove_all(w.backups());
    start(w.engine, {id});
    // The start functions hand the work to the task runner, so the folder can be judged only when
    // it is idle.
    w.engine->tasks().wait_idle();
    EXPECT_TRUE(has_zip(w.backups() / "ana" / "tool"));
  }
  fs::remove_all(w.backups());
  // retry_task takes no ids and finds its repositories by their stored error, so one is planted
  // here.
  w.engine->stored.with([](AppConfig& c) { c.repos[0].remote.error = "x"; });
  retry_task(w.engine);
  w.engine->tasks().wait_idle();
  EXPECT_TRUE(has_zip(w.backups() / "ana" / "tool"));
}

}  // namespace
}  // namespace qel
