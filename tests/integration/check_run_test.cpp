// Check runs and the scheduler against loopback peers: branch heads from git's own server,
// archives from `git archive`, metadata from the GitHub fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backup/version_files.h"
#include "core/json.h"
#include "core/lang.h"
#include "engine/activity_log.h"
#include "engine/check_repos.h"
#include "engine/check_run.h"
#include "engine/records.h"
#include "engine/scheduler.h"
#include "support/backup_world.h"
#include "support/gated_credential_store.h"
#include "support/gitlab_fake.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BackupWorld;
using test::FakeNotifier;
using test::Reply;
using test::SeenRequest;

// How a repository of a run is set up, and so how its check ends.
enum class Kind {
  Current,  // its newest stored version holds the head
  Fresh,    // nothing stored yet: a download makes it Updated (Outdated when checking only)
  Watched,  // watch-only, its head moved on from the seen commit: Outdated
  Missing,  // not on the server: Failed
  Down,     // its server drops the connection: Offline
  Busy,     // in work elsewhere when the run reaches it
};

// A BackupWorld whose engine also has a notifier, and whose git server drops every connection
// for the owner "down" and can hold head requests back.
class RunWorld : public BackupWorld {
 public:
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  // Called for every request that git answers, before it answers.
  std::function<void(const SeenRequest&)> on_request;

  // With a `store`, the engine's credential store is that one.
  explicit RunWorld(AppConfig config = {}, bool with_backup_dir = true,
                    std::shared_ptr<test::FakeCredentialStore> store = nullptr)
      : BackupWorld(std::move(config), with_backup_dir) {
    if (store) secrets = std::move(store);
    EngineInit init;
    init.paths = EnginePaths::in_data_dir(dir.path() / "program", dir.path() / "data", false);
    init.hosts = engine->hosts;
    init.clock = clock;
    init.http_client = client;
    init.ports.events = sink;
    init.ports.credentials = secrets;
    init.ports.tray = tray;
    init.ports.notifier = notifier;
    init.stored = engine->stored.copy();
    engine = Engine::create(std::move(init));
    peer.set_guard([this](const SeenRequest& req, Reply& reply) {
      if (req.path.starts_with("/down/")) {
        reply.close_connection();
        return true;
      }
      if (on_request) on_request(req);
      return archives.answer(req, reply);
    });
  }
  ~RunWorld() { on_request = nullptr; }

  // A repository of that kind, named `name`; returns its id.
  std::string make(Kind kind, const std::string& name) {
    const std::string owner = kind == Kind::Down ? "down" : "ana";
    if (kind == Kind::Missing || kind == Kind::Down) return add_repo(owner, name);
    test::GitRepo& repo = peer.repo(owner, name);
    const std::string first = repo.commit("main", {{"README.md", "# " + name}});
    github.add_repo(owner, name);
    const std::string id = add_repo(owner, name);
    if (kind == Kind::Current) store_version(owner, name, first);
    if (kind == Kind::Watched) {
      repo.commit("main", {{"a.txt", "moved on"}});
      engine->stored.with([&](AppConfig& c) {
        c.repos.back().watchOnly = true;
        c.repos.back().seenSha = first;
      });
    }
    if (kind == Kind::Busy)
      engine->activity_map.with([&](ActivityMap& m) { m[id] = RepoActivity::checking(); });
    return id;
  }

  void store_version(const std::string& owner, const std::string& name, const std::string& sha) {
    test::write_file(backups() / owner / name / version_file_name(name, "main", clock->now(), sha),
                     "");
  }
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(CheckRun, OutcomesGiveTheSummaryTheScheduleAndTheNotifications) {
  using List = std::vector<std::string>;
  const TimePoint now = test::test_epoch();
  const TimePoint earlier = now - 48h;
  struct Case {
    const char* what;
    const char* trigger;
    bool download;
    std::vector<std::pair<Kind, std::string>> repos;
    List updated, outdated, failed;
    bool offline;
    std::optional<TimePoint> last_full_check;  // after the run (before it: `earlier`)
    std::optional<TimePoint> override_time;    // after the run (before it: `earlier`)
    RunLogLine log;
    std::vector<RunNotice> notices;
  } cases[] = {
      {"mixed automatic run",
       "auto",
       true,
       {{Kind::Current, "cur"}, {Kind::Fresh, "new"}, {Kind::Watched, "watch"},
        {Kind::Missing, "gone"}},
       {"ana/new"},
       {"ana/watch"},
       {"ana/gone"},
       false,
       now,
       std::nullopt,
       {"warn", "Prüfung abgeschlossen: 1 aktualisiert, 1 Fehler"},
       {{"1 Repository gesichert", "Neue Stände: ana/new"},
        {"Einige Sicherungen sind fehlgeschlagen", "Betroffen: ana/gone"}}},
      {"automatic run checking only",
       "auto",
       false,
       {{Kind::Current, "cur"}, {Kind::Fresh, "new"}},
       {},
       {"ana/new"},
       {},
       false,
       now,
       std::nullopt,
       {"success", "Prüfung abgeschlossen: 0 aktualisiert, 0 Fehler"},
       {{"Updates verfügbar", "ana/new hat einen neuen Stand."}}},
      {"every repository offline",
       "auto",
       true,
       {{Kind::Down, "a"}, {Kind::Down, "b"}},
       {},
       {},
       {"down/a", "down/b"},
       true,
       earlier,
       now + 30min,
       {"warn", "Keine Verbindung zu GitHub – neuer Versuch in 30 Minuten"},
       {}},
      {"one offline, one current",
       "auto",
       true,
       {{Kind::Down, "a"}, {Kind::Current, "cur"}},
       {},
       {},
       {"down/a"},
       false,
       now,
       std::nullopt,
       {"warn", "Prüfung abgeschlossen: 0 aktualisiert, 1 Fehler"},
       {{"Einige Sicherungen sind fehlgeschlagen", "Betroffen: down/a"}}},
      {"manual run never notifies",
       "manual",
       true,
       {{Kind::Fresh, "new"}, {Kind::Missing, "gone"}},
       {"ana/new"},
       {},
       {"ana/gone"},
       false,
       now,
       std::nullopt,
       {"warn", "Prüfung abgeschlossen: 1 aktualisiert, 1 Fehler"},
       {}},
      {"nothing to check",
       "auto",
       true,
       {},
       {},
       {},
       {},
       false,
       now,
       std::nullopt,
       {"success", "Prüfung abgeschlossen: 0 aktualisiert, 0 Fehler"},
       {}},
      {"every repository busy",
       "auto",
       true,
       {{Kind::Busy, "busy"}},
       {},
       {},
       {},
       false,
       now,
       std::nullopt,
       {"success", "Prüfung abgeschlossen: 0 aktualisiert, 0 Fehler"},
       {}},
  };
  set_lang_english(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunWorld w;
    for (const auto& [kind, name] : c.repos) w.make(kind, name);
    w.set_settings([&](Settings& s) { s.lastFullCheck = earlier; });
    w.engine->next_check_override.set(earlier);

    const std::optional<RunSummary> summary = run_check(w.engine, c.trigger, c.download);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->trigger, c.trigger);
    EXPECT_EQ(summary->checked, c.repos.size());
    EXPECT_EQ(summary->updated, c.updated);
    EXPECT_EQ(summary->outdated, c.outdated);
    EXPECT_EQ(sorted(summary->failed), c.failed);
    EXPECT_FALSE(summary->cancelled);
    EXPECT_EQ(summary->offline, c.offline);

    EXPECT_EQ(current_settings(*w.engine).lastFullCheck, c.last_full_check);
    EXPECT_EQ(w.engine->next_check_override.copy(), c.override_time);
    const LogEntry last = log_entries(*w.engine).front();
    EXPECT_EQ(last.level, c.log.level);
    EXPECT_EQ(last.message, c.log.message);
    EXPECT_FALSE(last.repo);
    EXPECT_EQ(w.notifier->shown().size(), c.notices.size());
    for (std::size_t i = 0; i < c.notices.size() && i < w.notifier->shown().size(); ++i)
      EXPECT_EQ(w.notifier->shown()[i], c.notices[i].title + "\n" + c.notices[i].body);

    // Start, one per finished repository, end; then the closing events in their order.
    EXPECT_EQ(w.sink->payloads("run-state").size(), c.repos.size() + 2);
    const std::vector<std::string> names = w.sink->names();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"run-state", "next-check", "snapshot", "run-finished"}));
    EXPECT_EQ(w.sink->payloads("run-finished").back(), to_compact(run_summary_to_json(*summary)));
    EXPECT_FALSE(run_active(*w.engine));
    EXPECT_EQ(w.engine->run_state.copy().total, 0u);
  }
}

TEST(CheckRun, CancelEndsEveryRemainingRepositoryAsCancelledAndSetsTheOverride) {
  RunWorld w;
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(w.make(Kind::Current, 'r' + std::to_string(i)));

  // The first eight checks are all held at their head request; then the cancel comes and they
  // go on. The two ids left start after it.
  std::mutex m;
  std::condition_variable cv;
  int held = 0;
  w.on_request = [&](const SeenRequest&) {
    std::unique_lock lk(m);
    if (++held == 8) {
      w.engine->cancel_requested.store(true);
      cv.notify_all();
    }
    cv.wait(lk, [&] { return held >= 8; });
  };
  w.engine->cancel_requested.store(true);  // asked before the run: no effect on it

  const std::optional<RunSummary> summary = run_check(w.engine, "auto", true);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->checked, 10u);
  EXPECT_TRUE(summary->cancelled);
  EXPECT_FALSE(summary->offline);
  EXPECT_TRUE(summary->failed.empty());
  EXPECT_EQ(held, 8);
  for (std::size_t i = 8; i < ids.size(); ++i) EXPECT_FALSE(w.repo(ids[i])->remote.checkedAt);

  // Some repositories were reached: the last full check moves, and the retry is due soon.
  EXPECT_EQ(current_settings(*w.engine).lastFullCheck, test::test_epoch());
  EXPECT_EQ(w.engine->next_check_override.copy(), test::test_epoch() + 30min);
  EXPECT_EQ(next_check_time(*w.engine), test::test_epoch() + 30min);
  EXPECT_EQ(log_entries(*w.engine).front().message, "Prüfung abgebrochen");
  EXPECT_EQ(log_entries(*w.engine).front().level, "success");
  // The cancelled ones still count in the progress.
  const std::vector<std::string> states = w.sink->payloads("run-state");
  EXPECT_NE(states[states.size() - 2].find("\"done\":10"), std::string::npos);
  EXPECT_TRUE(w.engine->cancel_requested.load());  // stays set until the next run clears it
  w.on_request = nullptr;
}

// A check that waits for its save of the state file does not keep the next checks from
// starting: while the first save is held in its write, every other repository is checked, and
// the saves that queued meanwhile share one write.
TEST(CheckRun, ChecksGoOnWhileASaveOfTheStateFileIsWritten) {
  constexpr int kRepos = 30;
  auto gate = std::make_shared<test::GatedCredentialStore>();
  RunWorld w({}, true, gate);
  for (int i = 0; i < kRepos; ++i) w.make(Kind::Current, 'r' + std::to_string(i));

  std::mutex m;
  std::condition_variable cv;
  int heads = 0;
  w.on_request = [&](const SeenRequest&) {
    std::lock_guard lk(m);
    if (++heads == 1) gate->arm();  // the first check's save is the one held
  };
  const std::uint64_t calls_before = w.engine->saves.calls();
  std::optional<RunSummary> summary;
  std::thread run([&] { summary = run_check(w.engine, "manual", true); });
  gate->wait_entered();
  const std::uint64_t runs_held = w.engine->saves.runs();
  // Every other check comes to its save while the first write is still held.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (w.engine->saves.calls() < calls_before + kRepos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(w.engine->saves.calls(), calls_before + kRepos) << "saves asked while one was held";
  gate->open();
  run.join();
  w.on_request = nullptr;

  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->checked, static_cast<std::size_t>(kRepos));
  EXPECT_TRUE(summary->failed.empty());
  EXPECT_TRUE(summary->updated.empty());
  EXPECT_EQ(heads, kRepos);
  for (const RepoEntry& r : w.engine->stored.copy().repos) EXPECT_TRUE(r.remote.checkedAt);
  // After the held write: one for the checks queued behind it, one at the end of the run.
  EXPECT_EQ(w.engine->saves.runs(), runs_held + 2);
  EXPECT_TRUE(w.engine->activity_map.copy().empty());
  // Those checks all end together once the write is done; the count the page sees only goes up.
  const std::vector<std::string> states = w.sink->payloads("run-state");
  ASSERT_GE(states.size(), static_cast<std::size_t>(kRepos + 2));
  std::uint64_t last = 0;
  for (std::size_t i = 1; i + 1 < states.size(); ++i) {
    const std::uint64_t done = parse_json_strict(states[i]).at("done").get<std::uint64_t>();
    EXPECT_GE(done, last) << "event " << i;
    last = done;
  }
  EXPECT_EQ(last, static_cast<std::uint64_t>(kRepos));
}

// Checks that end one after the other, as over a real network, share a few writes of the state
// file in all, and each counts as done only once the file on disk holds what it found.
TEST(CheckRun, ARunWritesTheStateFileAFewTimesAndCountsACheckOnceItIsOnDisk) {
  constexpr int kRepos = 48;
  RunWorld w;
  for (int i = 0; i < kRepos; ++i) w.make(Kind::Current, 'r' + std::to_string(i));
  w.on_request = [](const SeenRequest&) { std::this_thread::sleep_for(10ms); };
  std::vector<std::pair<std::uint64_t, std::size_t>> counts;  // done, checked on disk
  w.sink->on_emit = [&](const std::string& name) {
    if (name != "run-state") return;
    const std::uint64_t done = w.engine->run_state.copy().done;
    std::size_t on_disk = 0;
    const std::string text = test::read_file(w.engine->config_file);
    if (!text.empty()) {
      for (const RepoEntry& r : app_config_from_text(text, "github.com").repos)
        on_disk += r.remote.checkedAt.has_value();
    }
    counts.emplace_back(done, on_disk);
  };
  const std::uint64_t writes_before = w.engine->saves.runs();
  const auto summary = run_check(w.engine, "manual", true);
  w.sink->on_emit = nullptr;
  w.on_request = nullptr;

  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->checked, static_cast<std::uint64_t>(kRepos));
  EXPECT_TRUE(summary->failed.empty());
  // A write for each sixth of the checks at most, one for the last ones, one for the schedule.
  EXPECT_LE(w.engine->saves.runs() - writes_before, kSaveShares + 2);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back().first, 0u);  // the run's end
  for (const auto& [done, on_disk] : counts) EXPECT_LE(done, on_disk);
}

TEST(CheckRun, ARunWhileAnotherIsGoingReturnsAtOnceAndDoesNothing) {
  RunWorld w;
  w.make(Kind::Fresh, "new");
  w.engine->run_state.with([](RunState& r) { r.running = true; });
  EXPECT_FALSE(run_check(w.engine, "manual", true));
  EXPECT_TRUE(w.sink->events().empty());
  EXPECT_TRUE(log_entries(*w.engine).empty());
  EXPECT_TRUE(w.peer.server().requests().empty());
}

TEST(CheckRun, RefreshesTheShortcutFileOfEveryRepositoryFolderPausedOnesIncluded) {
  RunWorld w;
  const std::string id = w.make(Kind::Current, "cur");
  w.engine->stored.with([](AppConfig& c) { c.repos.back().paused = true; });
  const fs::path file = w.backups() / "ana" / "cur" / "Repository.url";
  test::write_file(file, "stale");
  run_check(w.engine, "manual", true);
  EXPECT_EQ(test::read_file(file), "[InternetShortcut]\r\nURL=https://github.com/ana/cur\r\n");
  EXPECT_FALSE(w.repo(id)->remote.checkedAt);  // paused: not checked
}

TEST(CheckRun, ImportsTheUsersNewOwnRepositoriesBeforeItTakesItsIds) {
  AppConfig config;
  config.settings.githubAutoImport = true;
  config.settings.githubToken = "tok";
  config.settings.githubImportIgnored = {"github.com:ana/ignored"};
  RunWorld w(config);
  w.github.add_token("tok", "ana");
  for (const char* name : {"known", "fixed", "fresh", "ignored", "forked"}) {
    w.peer.repo("ana", name).commit("main", {{"README.md", name}});
    w.github.add_repo("ana", name, {{"fork", std::string(name) == "forked"}});
  }
  w.peer.repo("ana", "fixed").branch("dev", "main");
  w.add_repo("ana", "known");
  w.add_repo("ana", "fixed", "dev");  // only with a fixed branch: not known

  const std::optional<RunSummary> summary = run_check(w.engine, "manual", false);
  ASSERT_TRUE(summary);
  std::vector<std::string> ids;
  for (const RepoEntry& r : w.engine->stored.copy().repos) ids.push_back(r.id);
  EXPECT_EQ(sorted(ids),
            (std::vector<std::string>{"ana/fixed", "ana/fixed#dev", "ana/fresh", "ana/known"}));
  EXPECT_EQ(summary->checked, 4u);  // the imported ones are checked by the run itself
  const std::vector<std::string> log = w.messages();
  EXPECT_NE(std::find(log.begin(), log.end(), "2 neue eigene Repositories automatisch hinzugefügt"),
            log.end());
}

TEST(CheckRun, AFailedAccountListIsLoggedAndTheNextServiceIsStillAsked) {
  AppConfig config;
  config.settings.githubAutoImport = true;
  config.settings.githubToken = "unknown-token";
  config.settings.gitlabToken = "gl-token";
  test::GitlabFake gitlab;
  {
    RunWorld w(config);
    gitlab.route(*w.client, w.engine->hosts.gitlab);
    gitlab.add_user("ana");
    gitlab.add_token("gl-token", "ana");
    run_check(w.engine, "manual", false);
    const std::vector<std::string> log = w.messages();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().starts_with("Eigene Repositories auf github.com nicht abrufbar: "))
        << log.front();
    EXPECT_FALSE(gitlab.requests().empty());
  }
  // Without a backup folder no account is asked.
  gitlab.clear_requests();
  RunWorld w(config, false);
  gitlab.route(*w.client, w.engine->hosts.gitlab);
  run_check(w.engine, "manual", false);
  EXPECT_TRUE(w.github.requests().empty());
  EXPECT_TRUE(gitlab.requests().empty());
}

// The scheduler on the test clock: the start-up run after 4 seconds, no automatic run while a
// manual one is going, and the interval run once the interval has passed.
TEST(Scheduler, StartUpRunIntervalRunAndNoRunWhileAnotherRuns) {
  AppConfig config;
  config.settings.intervalHours = 1;
  config.settings.autoAdopt = false;
  RunWorld w(config);
  w.make(Kind::Current, "cur");

  std::mutex m;
  std::condition_variable cv;
  std::size_t finished = 0;
  bool hold = false, held = false;
  w.sink->on_emit = [&](const std::string& name) {
    if (name != "run-finished") return;
    std::lock_guard lk(m);
    ++finished;
    cv.notify_all();
  };
  w.on_request = [&](const SeenRequest&) {
    std::unique_lock lk(m);
    held = true;
    cv.notify_all();
    cv.wait(lk, [&] { return !hold; });
    held = false;
  };
  auto wait_finished = [&](std::size_t n) {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return finished >= n; });
  };
  TaskRunner& tasks = w.engine->tasks();
  auto advance = [&](std::chrono::nanoseconds d) {
    w.clock->advance(d);
    tasks.wake_sleepers();
  };

  tasks.spawn([engine = w.engine] { run_scheduler(engine); });
  tasks.wait_for_sleepers(1);
  advance(kSchedulerStartDelay);
  wait_finished(1);

  // A manual run held at its head request while the interval passes.
  {
    std::lock_guard lk(m);
    hold = true;
  }
  manual_check_task(w.engine);
  {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return held; });
  }
  tasks.wait_for_sleepers(1);
  advance(1h);
  {
    std::lock_guard lk(m);
    hold = false;
    cv.notify_all();
  }
  wait_finished(2);

  // The manual run moved the last full check; an hour later the next automatic run is due.
  advance(1h);
  wait_finished(3);
  tasks.stop();
  tasks.wait_idle();  // the scheduler ends with the program
  w.sink->on_emit = nullptr;
  w.on_request = nullptr;

  std::vector<std::string> triggers;
  for (const std::string& p : w.sink->payloads("run-finished"))
    triggers.push_back(parse_json_strict(p)["trigger"].get<std::string>());
  EXPECT_EQ(triggers, (std::vector<std::string>{"auto", "manual", "auto"}));
  EXPECT_EQ(current_settings(*w.engine).lastFullCheck, test::test_epoch() + 4s + 2h);
}

}  // namespace
}  // namespace qel
