// The check of one repository against a real git peer and a loopback archive host.
#include "engine/check_repo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backup/url_file.h"
#include "backup/version_files.h"
#include "core/json.h"
#include "core/lang.h"
#include "engine/activity_log.h"
#include "engine/archive_download.h"
#include "engine/startup.h"
#include "support/backup_world.h"
#include "support/zip_bytes.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BackupWorld;
using test::Reply;
using test::SeenRequest;

// True when all `count` permits can be taken again (a lost permit would block forever).
bool permits_back(DownloadPermits& permits, int count) {
  // The permits are taken on another thread so that the wait here can end with a time limit and a
  // result.
  auto all = std::async(std::launch::async, [&] {
    // The vector holds every permit until the end. Taking and returning them one by one would
    // succeed with a single free permit and prove nothing about the others.
    std::vector<DownloadPermits::Permit> held;
    for (int i = 0; i < count; ++i) held.push_back(permits.acquire());
  });
  return all.wait_for(30s) == std::future_status::ready;
}

// name -> size of every file in the folder.
std::map<std::string, std::uint64_t> listing(const fs::path& folder) {
  std::map<std::string, std::uint64_t> out;
  // With the error code a folder that does not exist gives an empty listing instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out[e.path().filename()] = e.file_size();
  return out;
}

// The names come out in the sorted order of the map, so an expected list has to be sorted before
// it is compared.
std::vector<std::string> zips(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& [name, size] : listing(folder))
    if (name.ends_with(".zip")) out.push_back(name);
  return out;
}

// Each test gets its own world with one repository, ana/tool, whose main branch stands at c1. The
// tests move the branch, the stored files or the servers' answers and then run the check on their
// own thread, unless they have to watch it while it works.
class CheckRepo : public ::testing::Test {
 protected:
  // The tests compare messages and errors with their German text, so the language is fixed before
  // anything is logged.
  CheckRepo() { set_lang_english(false); }

  void SetUp() override {
    c1 = git().commit("main", {{"README.md", "# tool\n"}, {"src/a.txt", "one"}});
    id = w.add_repo("ana", "tool");
  }

  test::GitRepo& git() { return w.peer.repo("ana", "tool"); }
  fs::path folder() const { return w.backups() / "ana" / "tool"; }
  // All checks of a test share the fixture's two permits, so a permit that one check kept would be
  // noticed by permits_back(permits, 2).
  UpdateOutcome check(CheckMode mode = CheckMode::Normal) {
    return check_repo(w.engine, id, permits, mode);
  }
  // A stored version made by hand: its name says `sha` at the test clock plus `offset`.
  fs::path put_version(const std::string& sha, std::chrono::seconds offset) {
    fs::create_directories(folder());
    const fs::path p = folder() / version_file_name("tool", "main", w.clock->now() + offset, sha);
    // The content is deliberately no ZIP, so a later test can tell a hand-made version from one
    // that was really downloaded, even under the same name.
    test::write_file(p, "old");
    return p;
  }
  // Moves the branch to a commit that already exists, without making a new one. This is how a test
  // can set the head back to an older commit.
  void move_main(const std::string& commit) { git().set_ref("refs/heads/main", commit); }

  BackupWorld w;
  DownloadPermits permits{2};
  std::string c1;
  std::string id;
};

TEST_F(CheckRepo, FirstCheckStoresAVersionAndTheNextFindsItCurrent) {
  ASSERT_EQ(check(), UpdateOutcome::Updated);

  const auto files = zips(folder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], version_file_name("tool", "main", w.clock->now(), c1));
  EXPECT_TRUE(is_valid_zip_file(folder() / files[0]));
  EXPECT_EQ(test::read_file(folder() / "Repository.url"),
            repository_url_content("https://github.com/ana/tool"));
  // A search with rfind from position 0 can match only at the very start, so this is a prefix test
  // and the size in the message stays open.
  EXPECT_EQ(w.messages().back().rfind("Erste Sicherung erstellt (", 0), 0u) << w.messages().back();

  const RepoEntry r = *w.repo(id);
  EXPECT_EQ(r.remote.sha, c1);
  EXPECT_EQ(r.remote.defaultBranch, "main");
  EXPECT_EQ(r.seenSha, c1);  // the first head seen counts as seen
  EXPECT_FALSE(r.remote.error);
  // Equality is exact because the check and the test read the same test clock, which nothing in
  // this test advances.
  EXPECT_EQ(r.remote.lastDownloadAt, w.clock->now());
  EXPECT_TRUE(permits_back(permits, 2));
  // The check returns only once the state file holds the download.
  const AppConfig on_disk = load_state_file(w.engine->config_file, "github.com", w.clock->now());
  ASSERT_EQ(on_disk.repos.size(), 1u);
  EXPECT_EQ(on_disk.repos[0].remote.lastDownloadAt, w.clock->now());

  // The activity the page saw, in order, and the success entry before the final view.
  std::vector<std::string> kinds;
  std::vector<std::string> names;
  for (const auto& e : w.sink->events()) {
    if (e.name == "repo-progress") {
      // How many progress events arrive depends on timing, so neighbouring ones count as one. One
      // that came after the log entry would still show up as a second name.
      if (names.empty() || names.back() != e.name) names.push_back(e.name);
      continue;
    }
    names.push_back(e.name);
    if (e.name == "repo-updated")
      kinds.push_back(parse_json_strict(e.payload)["activity"]["kind"].get<std::string>());
  }
  // The five kinds belong to the five repo-updated events below: four come before the progress,
  // and the idle one follows the log entry.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"checking", "checking", "queued", "downloading", "idle"}));
  EXPECT_EQ(names,
            (std::vector<std::string>{"repo-updated", "repo-updated", "repo-updated",
                                      "repo-updated", "repo-progress", "log", "repo-updated"}));

  // Nothing new: no file is touched, in either mode.
  const auto before = listing(folder());
  // From here on any request for an archive fails the test, whichever of the two checks causes it.
  w.archives.set_hook([](const SeenRequest&, Reply&) -> bool {
    ADD_FAILURE() << "downloaded again";
    return false;
  });
  EXPECT_EQ(check(), UpdateOutcome::Current);
  EXPECT_EQ(check(CheckMode::CheckOnly), UpdateOutcome::Current);
  EXPECT_EQ(listing(folder()), before);
}

TEST_F(CheckRepo, ProgressHeldBackByItsIntervalIsSentWhileTheServerStalls) {
  // A burst right after the head (within the interval of the first report), then silence.
  const std::string archive = test::read_file(w.archives.archive("ana", "tool", c1));
  const std::size_t burst = archive.size() / 2;
  std::atomic<bool> release{false};
  // The header promises the whole archive while only half is written, so the client has to keep
  // waiting for the rest instead of taking the pause for the end.
  w.archives.set_hook([&](const SeenRequest&, Reply& reply) {
    reply.header("Content-Length", std::to_string(archive.size()));
    reply.write(archive.substr(0, burst));
    // The limit keeps the server thread from waiting forever if the test never releases it. It is
    // longer than the 30 seconds of polling below, so the stall outlasts the polling.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!release.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    reply.write(archive.substr(burst));
    return true;
  });
  // The check needs its own thread because it cannot return before the release, which this thread
  // gives only after it has looked at the events.
  auto outcome = std::async(std::launch::async, [&] { return check(); });

  // Without a progress event yet the result is empty, which compares unequal to any number, so the
  // polling loop simply goes on.
  auto last_received = [&]() -> std::optional<std::uint64_t> {
    const auto payloads = w.sink->payloads("repo-progress");
    if (payloads.empty()) return std::nullopt;
    return parse_json_strict(payloads.back())["activity"]["received"].get<std::uint64_t>();
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // No further bytes arrive during this loop. The value can reach the burst size only if the check
  // sends a held-back report on its own, not just when the next data comes in.
  while (last_received() != burst && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  // An EXPECT and not an ASSERT: leaving the test here would skip the release, and the future
  // would then wait for the stalled check.
  EXPECT_EQ(last_received(), burst) << "during the stall";
  release = true;
  EXPECT_EQ(outcome.get(), UpdateOutcome::Updated);
  EXPECT_EQ(last_received(), archive.size());
}

TEST_F(CheckRepo, StoredVersionsDecideNameMessageAndPruning) {
  // Both commits stay in the repository for the whole test, so each case can choose either of them
  // as the head.
  const std::string c2 = git().commit("main", {{"src/a.txt", "two"}});
  // Seven characters are what the messages show. The expected file names are built from them too,
  // so the comparison relies on version_file_name giving the same name for the short and the full
  // commit.
  const std::string s1 = c1.substr(0, 7), s2 = c2.substr(0, 7);
  // What is stored decides, not only whether the head is known. In the reset case s2 from two
  // hours ago is the newest version and the head is c1, whose own version is five hours old: the
  // check stores c1 again under the current time, and the old s1 file goes although five versions
  // may stay.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, int>> stored;  // short commit, hours from now
    std::string head;
    // The limit gives way to the file just written: with a limit of 1 and an s1 version dated
    // three hours ahead, the new s2 file is the older of the two by name, yet both remain.
    std::uint32_t keep;
    CheckMode mode;
    std::string message;  // its beginning; the size follows in parentheses
    std::string suffix;
    // The hours count from the test clock as in `stored`. The pair {s2, 0} is the file this check
    // writes, and {s2, -2} is a stored file that kept its name.
    std::vector<std::pair<std::string, int>> left;  // -1 hours: the new file
  } cases[] = {
      {"a new head, one older version pruned",
       {{s1, -5}},
       c2,
       1,
       CheckMode::Normal,
       "Neuer Stand " + s2 + " gesichert (",
       " – älteste Sicherung entfernt",
       {{s2, 0}}},
      {"three older versions pruned",
       {{s1, -5}, {s1, -4}, {s1, -3}},
       c2,
       1,
       CheckMode::Normal,
       "Neuer Stand " + s2 + " gesichert (",
       " – 3 alte Sicherungen entfernt",
       {{s2, 0}}},
      {"forced while current: the same file again",
       {{s2, -2}, {s1, -5}},
       c2,
       5,
       CheckMode::Force,
       "Sicherung erneuert (",
       ")",
       {{s2, -2}, {s1, -5}}},
      {"reset to an older commit",
       {{s2, -2}, {s1, -5}},
       c1,
       5,
       CheckMode::Normal,
       "Repository wurde auf Stand " + s1 + " zurückgesetzt – Sicherung aktualisiert (",
       ")",
       {{s1, 0}, {s2, -2}}},
      {"the file just stored is never pruned",
       {{s1, 3}},
       c2,
       1,
       CheckMode::Normal,
       "Neuer Stand " + s2 + " gesichert (",
       ")",
       {{s1, 3}, {s2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the case before left, so that only the versions listed in this case can
    // influence the name, the message and the pruning.
    fs::remove_all(folder());
    for (const auto& [sha, hours] : c.stored) put_version(sha, std::chrono::hours(hours));
    move_main(c.head);
    w.set_settings([&](Settings& s) { s.keepVersions = c.keep; });

    ASSERT_EQ(check(c.mode), UpdateOutcome::Updated);
    const std::string msg = w.messages().back();
    // The first case runs before any check has recorded something for this repository and still
    // expects a new state, not a first backup: the stored file alone makes that difference.
    EXPECT_EQ(msg.rfind(c.message, 0), 0u) << msg;
    EXPECT_TRUE(msg.ends_with(c.suffix)) << msg;

    std::vector<std::string> expected;
    for (const auto& [sha, hours] : c.left)
      expected.push_back(
          version_file_name("tool", "main", w.clock->now() + std::chrono::hours(hours), sha));
    // The table lists versions in any order, while zips() returns them by name.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zips(folder()), expected);
    // Whatever name it went under, the stored file is the real archive.
    for (const auto& name : zips(folder()))
      if (name.find(c.head.substr(0, 7)) != std::string::npos) {
        // Only files of the head commit are examined, as the other hand-made ones contain plain
        // text. In the forced case the file had that text before under the same name, so a valid
        // ZIP proves that its content was replaced.
        EXPECT_TRUE(is_valid_zip_file(folder() / name)) << name;
      }
  }
}

TEST_F(CheckRepo, WatchOnlyReportsAndOnlyForceDownloads) {
  // Set before the first check, because an ordinary repository with nothing stored would be
  // downloaded by it.
  w.engine->stored.with([&](AppConfig& c) { c.repos[0].watchOnly = true; });
  EXPECT_EQ(check(), UpdateOutcome::Current);  // the first head seen is the seen one
  EXPECT_EQ(w.repo(id)->seenSha, c1);
  git().commit("main", {{"src/a.txt", "two"}});
  EXPECT_EQ(check(), UpdateOutcome::Outdated);
  // The repeated result shows that reporting a new head does not mark it as seen; otherwise the
  // second check would find the repository current.
  EXPECT_EQ(check(CheckMode::CheckOnly), UpdateOutcome::Outdated);
  EXPECT_TRUE(zips(folder()).empty());
  EXPECT_EQ(check(CheckMode::Force), UpdateOutcome::Updated);
  EXPECT_EQ(zips(folder()).size(), 1u);
}

TEST_F(CheckRepo, WithoutBackupFolderOnlyACheckOnlyCheckSucceeds) {
  // A second world without a backup folder; of the fixture only the permits are used here.
  BackupWorld nofolder(AppConfig{}, false);
  nofolder.peer.repo("ana", "tool").commit("main", {{"a", "1"}});
  const std::string rid = nofolder.add_repo("ana", "tool");
  EXPECT_EQ(check_repo(nofolder.engine, rid, permits, CheckMode::CheckOnly),
            UpdateOutcome::Outdated);
  EXPECT_EQ(check_repo(nofolder.engine, rid, permits, CheckMode::Normal), UpdateOutcome::Failed);
  EXPECT_EQ(nofolder.repo(rid)->remote.error, "Bitte zuerst einen Backup-Ordner festlegen.");
  // log_entries gives the newest entry first, whereas the newest of w.messages() is at the back.
  const LogEntry last = log_entries(*nofolder.engine).front();
  EXPECT_EQ(last.level, "error");
  EXPECT_EQ(last.repo, "ana/tool");
}

TEST_F(CheckRepo, ARepositoryInWorkIsBusyAndNothingHappens) {
  // Puts the repository in work by hand, as another check would. The entry belongs to that other
  // work, so the busy check must leave it queued, which the last expectation tests.
  w.engine->activity_map.with([&](ActivityMap& m) { m[id] = RepoActivity::queued(); });
  EXPECT_EQ(check(), UpdateOutcome::Busy);
  EXPECT_TRUE(w.sink->events().empty());
  EXPECT_TRUE(w.peer.server().requests().empty());
  EXPECT_EQ(repo_activity(*w.engine, id).kind, RepoActivity::Kind::Queued);
}

TEST_F(CheckRepo, AFailedOrCancelledDownloadLeavesTheFolderAsItWas) {
  w.set_settings([](Settings& s) { s.keepVersions = 1; });  // a stored new version prunes the old
  // Stores c1 so that there is a version to lose. The commit after it gives every case below a new
  // head, hence a reason to download.
  ASSERT_EQ(check(), UpdateOutcome::Updated);
  const std::string c2 = git().commit("main", {{"src/a.txt", "two"}});
  const auto before = listing(folder());
  std::string damaged = test::read_file(w.archives.archive("ana", "tool", c2));
  // One flipped bit inside the entry's data leaves the length and the headers as they were. The
  // archive still looks whole from outside, and only reading the entry reveals the damage.
  damaged[test::find_zip_entry(damaged, "/src/a.txt").value().data] ^= 0x01;

  struct Case {
    const char* what;
    std::function<void(Reply&)> answer;
    UpdateOutcome outcome;
    // Empty for the cancelled case although the case before it leaves an error behind, so a check
    // that is cancelled must also have cleared the old error.
    std::optional<std::string> error;  // the stored remote error
  } cases[] = {
      {"an HTML page", [](Reply& r) { r.send(200, "<html>login</html>", "text/html"); },
       UpdateOutcome::Failed, "GitHub hat kein gültiges ZIP-Archiv geliefert."},
      {"an entry that fails its CRC",
       [&](Reply& r) { r.send(200, damaged, "application/zip"); }, UpdateOutcome::Failed,
       "GitHub hat kein gültiges ZIP-Archiv geliefert."},
      {"too short", [](Reply& r) { r.send(200, "PK\x03\x04"); }, UpdateOutcome::Failed,
       "Der Download ist unvollständig."},
      {"not found", [](Reply& r) { r.send(404, "no"); }, UpdateOutcome::Failed,
       "Repository nicht gefunden – es existiert nicht oder ist privat (dann unter Einstellungen → "
       "GitHub verbinden)."},
      {"cut off",
       [](Reply& r) {
         // Promises 100000 bytes but sends 5002 before closing, so the client sees a lost
         // connection. That is why the outcome is Offline here and not Failed.
         r.header("Content-Length", "100000");
         r.write("PK" + std::string(5000, 'x'));
         r.close_connection();
       },
       UpdateOutcome::Offline, "Keine Verbindung zu GitHub – bitte Internetverbindung prüfen."},
      {"cancelled",
       [this](Reply& r) {
         // Set while the server answers, so the cancel arrives when the download is already under
         // way and not before the check starts.
         w.engine->cancel_requested = true;
         r.send(200, "PK" + std::string(5000, 'x'));
       },
       UpdateOutcome::Cancelled, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The flag belongs to the engine and outlives a check, so it is reset here to keep the cases
    // independent of their order.
    w.engine->cancel_requested = false;
    w.archives.set_hook([&](const SeenRequest&, Reply& reply) {
      c.answer(reply);
      return true;
    });
    EXPECT_EQ(check(), c.outcome);
    EXPECT_EQ(listing(folder()), before);
    EXPECT_EQ(w.repo(id)->remote.error, c.error);
    // Every way out has to give its permit back and return the repository to idle, or later checks
    // would wait or find it busy.
    EXPECT_TRUE(permits_back(permits, 2));
    EXPECT_EQ(repo_activity(*w.engine, id).kind, RepoActivity::Kind::Idle);
  }
}

TEST_F(CheckRepo, OfflineStoresTheFixedTextAndLogsTheCause) {
  std::uint16_t closed_port;
  {
    // The server lives only long enough to be given a port. Once the block ends nothing listens
    // there, so connecting to it fails.
    test::HttpServer gone([](const SeenRequest&, Reply& r) { r.send(500, ""); });
    closed_port = gone.port();
  }
  w.client->route_to_loopback("github.com", closed_port);
  EXPECT_EQ(check(), UpdateOutcome::Offline);
  const std::string fixed = "Keine Verbindung zu GitHub – bitte Internetverbindung prüfen.";
  EXPECT_EQ(w.repo(id)->remote.error, fixed);
  // A check that could not reach the server still counts as made, and its time is recorded.
  EXPECT_EQ(w.repo(id)->remote.checkedAt, w.clock->now());
  const std::string logged = w.messages().back();
  EXPECT_EQ(logged.rfind(fixed + " (", 0), 0u) << logged;
  EXPECT_TRUE(logged.ends_with(")")) << logged;
  // The log adds the cause in parentheses. The space and the two parentheses take 3 characters, so
  // anything longer means that the cause is not empty.
  EXPECT_GT(logged.size(), fixed.size() + 3);
}

TEST_F(CheckRepo, AHostThatIsNoDnsNameIsNeverContactedAndGetsNoFolder) {
  // In a URL the part before the @ is read as user information, so such a host would send the
  // connection to the name after it. The check has to refuse it before it builds an address or a
  // path.
  const std::string bad = w.add_repo("ana", "tool", std::nullopt, "evil@git.example.org");
  EXPECT_EQ(check_repo(w.engine, bad, permits, CheckMode::Normal), UpdateOutcome::Failed);
  EXPECT_TRUE(w.peer.server().requests().empty());
  EXPECT_FALSE(fs::exists(w.backups()));
  EXPECT_TRUE(w.repo(bad)->remote.error.has_value());
}

TEST_F(CheckRepo, UnknownIdIsLoggedWithoutRepository) {
  EXPECT_EQ(check_repo(w.engine, "nobody/none", permits, CheckMode::Normal), UpdateOutcome::Failed);
  // No stored entry exists that could carry the error, so the test looks for it in the log.
  const LogEntry last = log_entries(*w.engine).front();
  EXPECT_EQ(last.message, "Unbekanntes Repository.");
  EXPECT_FALSE(last.repo);
}

TEST_F(CheckRepo, SelfHostedGitlabRepositoryIsStoredUnderItsHostFolder) {
  const std::string c = w.peer.repo("grp/sub", "tool").commit("main", {{"a.txt", "a"}});
  const std::string gl = w.add_repo("grp/sub", "tool", std::nullopt, test::kSelfHostedGitlab);
  EXPECT_EQ(check_repo(w.engine, gl, permits, CheckMode::Normal), UpdateOutcome::Updated);
  // Unlike a github.com repository, which lies directly under its owner, this one has its host as
  // the first folder. The owner "grp/sub" then becomes two levels.
  const fs::path f = w.backups() / test::kSelfHostedGitlab / "grp" / "sub" / "tool";
  EXPECT_EQ(zips(f),
            (std::vector<std::string>{version_file_name("tool", "main", w.clock->now(), c)}));
}

TEST_F(CheckRepo, TheClassificationStartsOnlyWhenWantedAndMissing) {
  // The first row meets every condition and each later one breaks exactly one of them. A key of
  // only spaces counts as no key.
  struct Case {
    bool ai_auto;
    std::optional<std::string> key;
    bool has_ai;
    bool started;
  } cases[] = {
      {true, "sk-key", false, true},
      {false, "sk-key", false, false},
      {true, "  ", false, false},
      {true, "sk-key", true, false},
  };
  for (const Case& c : cases) {
    // Atomic because the callback may run on a task thread while this thread goes on.
    std::atomic<int> started{0};
    w.on_analyze = [&](const std::shared_ptr<Engine>&, const std::string& rid) {
      EXPECT_EQ(rid, id);
      ++started;
    };
    // Without its stored version the repository has to be downloaded again, so every case reaches
    // the Updated outcome after which the classification may start.
    fs::remove_all(folder());
    w.set_settings([&](Settings& s) {
      s.aiAuto = c.ai_auto;
      s.aiApiKey = c.key;
    });
    w.engine->stored.with([&](AppConfig& cfg) {
      cfg.repos[0].ai = c.has_ai ? std::optional(AiInfo{}) : std::nullopt;
    });
    ASSERT_EQ(check(), UpdateOutcome::Updated);
    // The classification may run after check() has returned. Only when all tasks are done does a
    // count of 0 mean that none was started.
    w.engine->tasks().wait_idle();
    EXPECT_EQ(started.load(), c.started ? 1 : 0) << c.ai_auto << c.has_ai;
  }
  // The callback refers to the counter of the last loop pass, which no longer exists here.
  w.on_analyze = nullptr;
}

}  // namespace
}  // namespace qel
