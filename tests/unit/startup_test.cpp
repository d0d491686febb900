/*
 * Checks the way from launching the program to a running engine: choosing the data folder, loading
 * config.json or setting it aside, rotating the log, filling in secrets and starting background
 * tasks. The first fixtures call single steps on a temporary folder. StartupEngine runs the whole
 * path through start_engine, with a manual clock and fakes for the credential store and autostart.
 * Files and credentials are planted before that call, because it reads them while it runs. Engine
 * tests end by stopping the tasks, which would otherwise wait on a clock that moves only by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>

#include "backup/folders.h"
#include "engine/activity_log.h"
#include "engine/save_config.h"
#include "engine/startup.h"
#include "core/json.h"
#include "support/fake_credential_store.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A bare program name has no parent, and neither has an empty path; both give the current folder
// instead of an empty path.
TEST(StartupFolders, ProgramFolderIsTheParentOfTheProgram) {
  EXPECT_EQ(program_dir_of("/opt/qel/qel"), fs::path("/opt/qel"));
  EXPECT_EQ(program_dir_of("qel"), fs::path("."));
  EXPECT_EQ(program_dir_of(""), fs::path("."));
}

class StartupDataFolder : public ::testing::Test {
 protected:
  fs::path program() const { return tmp / "program"; }
  // Fills in just the temp folder and leaves the other places to the test. It lies under tmp, so
  // even the last fallback stays inside the test's own folder.
  StartEnv env() const {
    StartEnv e;
    e.temp_dir = tmp / "temp";
    return e;
  }
  // Makes the portable folder impossible: its name is taken by a file.
  void block_portable() { test::write_file(program() / "Qel-Daten", "a file"); }
  test::TempDir tmp;
};

// The program folder does not exist beforehand, so the choice has to create the missing parents
// too. The last check makes sure that no .write-test file stays behind.
TEST_F(StartupDataFolder, PortableFolderWhenItCanBeWritten) {
  DataFolder d = choose_data_folder(program(), env());
  EXPECT_EQ(d.dir, program() / "Qel-Daten");
  EXPECT_TRUE(d.portable);
  EXPECT_TRUE(fs::is_directory(d.dir));
  EXPECT_FALSE(fs::exists(d.dir / ".write-test"));
}

// The old folder is renamed as a whole: config.json turns up under the new name and the old name
// is gone.
TEST_F(StartupDataFolder, LegacyFolderTakesTheNewNameOnlyWhenItIsFree) {
  test::write_file(program() / "Tessaligo-data" / "config.json", "{}");
  DataFolder d = choose_data_folder(program(), env());
  EXPECT_EQ(d.dir, program() / "Qel-Daten");
  EXPECT_TRUE(fs::exists(program() / "Qel-Daten" / "config.json"));
  EXPECT_FALSE(fs::exists(program() / "Tessaligo-data"));

  // Now the new name is taken, so the old folder, created afresh here, stays where it is and is
  // not merged in.
  test::write_file(program() / "Tessaligo-data" / "old.txt", "x");
  d = choose_data_folder(program(), env());
  EXPECT_EQ(d.dir, program() / "Qel-Daten");
  EXPECT_TRUE(fs::exists(program() / "Tessaligo-data" / "old.txt"));
}

TEST_F(StartupDataFolder, PerUserFolderInOrder) {
  // Without this the portable folder would win and none of the variables would be consulted.
  block_portable();
  StartEnv e = env();
  e.appdata = (tmp / "appdata").string();
  e.xdg_config_home = (tmp / "xdg").string();
  e.home = (tmp / "home").string();
  e.userprofile = (tmp / "profile").string();

  const struct {
    int drop;  // how many of the variables, from the first, are unset
    fs::path dir;
  } cases[] = {
      {0, tmp / "appdata" / "Qel"}, {1, tmp / "xdg" / "Qel"},      {2, tmp / "home" / ".qel"},
      {3, tmp / "profile" / ".qel"}, {4, tmp / "temp" / "Qel"},
  };
  for (const auto& c : cases) {
    StartEnv x = e;
    // The conditions add up: drop = 2 unsets appdata and xdg_config_home, which leaves home as the
    // first one set, so the folder is home/.qel. With drop = 4 all are unset and the temp folder
    // is used.
    if (c.drop > 0) x.appdata.reset();
    if (c.drop > 1) x.xdg_config_home.reset();
    if (c.drop > 2) x.home.reset();
    if (c.drop > 3) x.userprofile.reset();
    DataFolder d = choose_data_folder(program(), x);
    EXPECT_EQ(d.dir, c.dir) << c.drop;
    EXPECT_FALSE(d.portable);
    EXPECT_TRUE(fs::is_directory(d.dir)) << c.dir;
  }
}

// The renaming of the old folder applies to the per-user place as well, and its config.json comes
// along.
TEST_F(StartupDataFolder, LegacyFolderUnderAppdata) {
  block_portable();
  StartEnv e = env();
  e.appdata = (tmp / "appdata").string();
  test::write_file(tmp / "appdata" / "Tessaligo" / "config.json", "{}");
  DataFolder d = choose_data_folder(program(), e);
  EXPECT_EQ(d.dir, tmp / "appdata" / "Qel");
  EXPECT_TRUE(fs::exists(d.dir / "config.json"));
}

class StartupStateFile : public ::testing::Test {
 protected:
  fs::path config() const { return tmp / "config.json"; }
  // The copies aside of config.json, by name.
  std::vector<std::string> copies() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp.path())) {
      std::string name = e.path().filename().string();
      // rfind with position 0 can match only at the start, which makes it a prefix test;
      // config.json itself is not listed.
      if (name.rfind("config.json.defekt-", 0) == 0) out.push_back(name);
    }
    return out;
  }
  test::TempDir tmp;
  // Stays the same during a test, so the name of the copy, which is derived from it, can be
  // predicted.
  TimePoint now = test::test_epoch();
};

// A missing file is not a broken one: the defaults come back and nothing is set aside.
TEST_F(StartupStateFile, MissingFileGivesDefaults) {
  AppConfig c = load_state_file(config(), "github.com", now);
  EXPECT_EQ(c.version, 1u);
  EXPECT_TRUE(c.repos.empty());
  EXPECT_TRUE(copies().empty());
}

TEST_F(StartupStateFile, UnparsableFileIsCopiedAsideAndLeftInPlace) {
  // The last text starts with a valid object, so the parser has to refuse whatever follows the
  // first value.
  for (const char* text : {"not json", "", "{\"version\": 1} trailing"}) {
    test::write_file(config(), text);
    AppConfig c = load_state_file(config(), "github.com", now);
    EXPECT_TRUE(c.repos.empty()) << text;
    EXPECT_EQ(test::read_file(config()), text);
    auto names = copies();
    // One copy even in the later rounds: the time does not move, so each round arrives at the same
    // name and replaces the copy of the round before. The content check below would fail if the
    // old copy were kept.
    ASSERT_EQ(names.size(), 1u) << text;
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(config\.json\.defekt-\d{8}-\d{6})")))
        << names[0];
    EXPECT_EQ(test::read_file(tmp / names[0]), text);
    EXPECT_EQ(names[0], broken_state_copy_path(config(), now).filename().string());
  }
}

TEST_F(StartupStateFile, FileThatIsNotUtf8IsKeptAside) {
  // Apart from the two bytes that are not UTF-8 this is a well-formed state file. One bad string
  // makes the whole file unreadable, and the copy must hold the bytes unchanged.
  std::string bytes = "{\"version\":1,\"settings\":{\"backupDir\":\"\xff\xfe\"},\"repos\":[]}";
  test::write_file(config(), bytes);
  AppConfig c = load_state_file(config(), "github.com", now);
  EXPECT_FALSE(c.settings.backupDir);
  auto names = copies();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(test::read_file(tmp / names[0]), bytes);
}

// A config.json that opens but cannot be read is an unreadable state file, not an exception:
// it is set aside and the program starts with the defaults.
TEST_F(StartupStateFile, FileThatOpensButCannotBeReadIsSetAside) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool moved_aside;  // the copy failed, so the file itself went aside
  } cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inner"); }, true},
      // Reading /proc/self/mem at offset 0 fails with EIO; its size of 0 lets the copy pass.
      {"an I/O error", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(config());
    std::string failure;
    AppConfig loaded;
    ASSERT_NO_THROW(loaded = load_state_file(config(), "github.com", now, &failure));
    EXPECT_TRUE(loaded.repos.empty());
    // Setting the file aside worked in both cases, by copy or by move, so no failure is reported.
    EXPECT_EQ(failure, "");
    // symlink_status looks at the entry itself and does not follow the link, so what counts is
    // whether the name config.json is still taken.
    EXPECT_EQ(fs::exists(fs::symlink_status(config())), !c.moved_aside);
    EXPECT_EQ(copies().size(), 1u);
    // Clears the folder for the next case, which creates its own config.json. The copy can be a
    // folder with content, hence remove_all; removing a config.json that has already moved away is
    // no error.
    for (const auto& name : copies()) fs::remove_all(tmp / name);
    fs::remove(config());
  }
}

// Of the four entries three remain: the second "a/b" is dropped along with its owner "x", while
// "A/B" stays because ids are compared by case. The settings go from 0 to 1 and from 99 to 50.
// Such repairs do not make the file a broken one, so there is no copy.
TEST_F(StartupStateFile, DuplicateIdsKeepTheFirstAndSettingsAreForcedIntoRange) {
  test::write_file(config(), R"({
    "version": 1,
    "settings": {"intervalHours": 0, "keepVersions": 99},
    "repos": [
      {"id": "a/b", "owner": "a", "name": "b", "addedAt": "2025-01-01T00:00:00Z"},
      {"id": "c/d", "owner": "c", "name": "d", "addedAt": "2025-01-02T00:00:00Z"},
      {"id": "a/b", "owner": "x", "name": "y", "addedAt": "2025-01-03T00:00:00Z"},
      {"id": "A/B", "owner": "A", "name": "B", "addedAt": "2025-01-04T00:00:00Z"}
    ]})");
  AppConfig c = load_state_file(config(), "github.com", now);
  ASSERT_EQ(c.repos.size(), 3u);
  EXPECT_EQ(c.repos[0].id, "a/b");
  EXPECT_EQ(c.repos[0].owner, "a");
  EXPECT_EQ(c.repos[1].id, "c/d");
  EXPECT_EQ(c.repos[2].id, "A/B");
  EXPECT_EQ(c.settings.intervalHours, 1u);
  EXPECT_EQ(c.settings.keepVersions, 50u);
  EXPECT_TRUE(copies().empty());
}

TEST(ActivityLogRotation, MovesOnlyAFileLargerThanTwoMebibytes) {
  test::TempDir tmp;
  fs::path log = tmp / "activity.log";
  test::write_file(tmp / "activity.old.log", "older");
  // Exactly 2097152 bytes, the largest size that stays in place; the earlier old log must not be
  // touched either.
  test::write_file(log, std::string(2 * 1024 * 1024, 'x'));
  rotate_activity_log(log);
  EXPECT_TRUE(fs::exists(log));
  EXPECT_EQ(test::read_file(tmp / "activity.old.log"), "older");

  test::write_file(log, std::string(2 * 1024 * 1024 + 1, 'y'));
  rotate_activity_log(log);
  EXPECT_FALSE(fs::exists(log));
  // The size is that of the moved file alone, so it replaced the old log and was not appended to
  // it.
  EXPECT_EQ(fs::file_size(tmp / "activity.old.log"), 2u * 1024 * 1024 + 1);

  rotate_activity_log(tmp / "missing.log");  // nothing to do, no failure
}

class StartupEngine : public ::testing::Test {
 protected:
  // The clock and the fakes are shared with the fixture, so a test can fill them before the start
  // and inspect them afterwards. Other ports, such as events, are for the test to add.
  EngineStart start() {
    EngineStart s;
    s.program_path = (tmp / "program" / "qel").string();
    s.env.temp_dir = tmp / "temp";
    s.clock = clock;
    s.ports.credentials = secrets;
    s.ports.autostart = autostart;
    return s;
  }
  fs::path data() const { return tmp / "program" / "Qel-Daten"; }
  // The order matters: tasks asleep on the manual clock do not finish by themselves, so waiting
  // for idle without stopping them first could block forever.
  void stop(const std::shared_ptr<Engine>& e) {
    e->tasks().stop();
    e->tasks().wait_idle();
  }
  test::TempDir tmp;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(test::test_epoch());
  std::shared_ptr<test::FakeCredentialStore> secrets =
      std::make_shared<test::FakeCredentialStore>();
  std::shared_ptr<test::FakeAutostart> autostart = std::make_shared<test::FakeAutostart>();
};

// No test code calls save_config here, so the file has to come from the start itself. The webview
// folder is merely named, not created.
TEST_F(StartupEngine, FirstStartWritesTheDefaultsAtOnce) {
  auto engine = start_engine(start());
  EXPECT_EQ(engine->data_dir, data());
  EXPECT_TRUE(engine->portable);
  EXPECT_EQ(engine->program_dir, tmp / "program");
  EXPECT_EQ(engine->config_file, data() / "config.json");
  EXPECT_EQ(engine->webview_dir, data() / "webview");
  EXPECT_TRUE(fs::exists(engine->config_file));
  EXPECT_FALSE(fs::exists(engine->webview_dir));
  EXPECT_EQ(autostart->state, false);  // autostart is off by default
  stop(engine);
}

// Here the save that a first start makes has to be left out, or the defaults would replace the
// unreadable text.
TEST_F(StartupEngine, BrokenStateFileIsNotSavedOverAtStart) {
  test::write_file(data() / "config.json", "{broken");
  auto engine = start_engine(start());
  EXPECT_EQ(test::read_file(data() / "config.json"), "{broken");
  stop(engine);
}

// With no copy made, the file is the sole holder of its content, so later saves must leave it
// alone too. The blocked path is worked out from the clock, which stands still, so the start
// arrives at the same name.
TEST_F(StartupEngine, BrokenStateFileThatCannotBeSetAsideIsNeverSavedOver) {
  test::write_file(data() / "config.json", "{broken");
  // A folder where the copy should go makes setting the file aside fail, even as root.
  fs::create_directories(broken_state_copy_path(data() / "config.json", clock->now()) / "x");
  auto sink = std::make_shared<test::RecordingSink>();
  EngineStart with_sink = start();
  with_sink.ports.events = sink;
  auto engine = start_engine(std::move(with_sink));
  // Changes a plain setting and a secret, because the two take different ways in the save that
  // follows: the file is refused, the credential store is not.
  engine->stored.with([](AppConfig& c) {
    c.settings.keepVersions = 7;
    c.settings.githubToken = "ghp_entered-in-this-run";
  });
  save_config(*engine);
  EXPECT_EQ(test::read_file(data() / "config.json"), "{broken");
  auto entries = log_entries(*engine);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().level, "error");
  EXPECT_NE(entries.back().message.find("config.json"), std::string::npos);

  // The token still reaches the credential store, so it is there at the next start.
  EXPECT_EQ(secrets->item("github_token"), "ghp_entered-in-this-run");

  // What the page is told once it is ready.
  toast_kept_config_file(*engine);
  const auto toasts = sink->payloads("toast");
  // Counts the toasts of the whole run, so neither the start nor the refused save may have sent
  // one as well.
  ASSERT_EQ(toasts.size(), 1u);
  const Json toast = parse_json_strict(toasts[0]);
  EXPECT_EQ(toast["kind"], "error");
  EXPECT_EQ(toast["text"].get<std::string>().rfind(
                "Einstellungen konnten nicht gespeichert werden: config.json ist unlesbar", 0),
            0u)
      << toast["text"];
  stop(engine);
}

// The folder can be moved aside, which frees the name. Nothing is left to protect, so unlike in
// the test before, the file may be written again.
TEST_F(StartupEngine, AStateFileThatCannotBeReadStillStarts) {
  fs::create_directories(data() / "config.json");
  std::shared_ptr<Engine> engine;
  ASSERT_NO_THROW(engine = start_engine(start()));
  EXPECT_FALSE(engine->keep_config_file.load());
  EXPECT_TRUE(fs::is_regular_file(data() / "config.json"));  // the defaults, saved at start
  stop(engine);
}

TEST_F(StartupEngine, SecretsFromTheStoreOnlyWhereTheStateFileHasNone) {
  test::write_file(
      data() / "config.json",
      R"({"version":1,"settings":{"githubToken":"from-file","autostart":true},"repos":[]})");
  // Each secret is settled by itself: this one loses to the token in the file, while the GitLab
  // token, absent there, is taken from the store.
  secrets->put("github_token", "from-store");
  secrets->put("gitlab_token", "gl-store");
  secrets->put("ai_api_key", "");
  auto engine = start_engine(start());
  Settings s = current_settings(*engine);
  EXPECT_EQ(s.githubToken, "from-file");
  EXPECT_EQ(s.gitlabToken, "gl-store");
  EXPECT_FALSE(s.aiApiKey);  // an empty password counts as none
  EXPECT_EQ(autostart->state, true);  // registered again because the setting is on
  stop(engine);
}

// Both files lie in the same folder and differ in their ending, so the cleanup must go by file and
// not by folder.
TEST_F(StartupEngine, LeftoverPartialDownloadsGo) {
  fs::path backups = tmp / "backups";
  test::write_file(backups / "owner" / "repo" / "repo_main_x.zip.part", "partial");
  test::write_file(backups / "owner" / "repo" / "repo_main_2025-01-01_000000_abcdef1.zip", "z");
  // Built as a Json object because the backup path is known only at run time; writing it out takes
  // care of any escaping.
  Json cfg = Json::object();
  cfg["version"] = 1;
  cfg["settings"] = Json::object({{"backupDir", backups.string()}});
  cfg["repos"] = Json::array();
  test::write_file(data() / "config.json", to_compact(cfg));
  auto engine = start_engine(start());
  EXPECT_FALSE(fs::exists(backups / "owner" / "repo" / "repo_main_x.zip.part"));
  EXPECT_TRUE(fs::exists(backups / "owner" / "repo" / "repo_main_2025-01-01_000000_abcdef1.zip"));
  stop(engine);
}

TEST_F(StartupEngine, StartEntryAndStartTasks) {
  for (bool hidden : {false, true}) {
    // A folder of its own for each pass, so the second start finds neither the state nor the log
    // of the first, and the first log entry is its own start message.
    test::TempDir run_dir;
    EngineStart s = start();
    s.program_path = (run_dir / "qel").string();
    s.start_hidden = hidden;
    auto engine = start_engine(std::move(s));
    start_background(engine, [] {});
    auto entries = log_entries(*engine);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().message,
              hidden ? "Qel 1.4.0 gestartet (im Hintergrund)" : "Qel 1.4.0 gestartet");
    EXPECT_EQ(entries.front().level, "info");
    // The scheduler, and the window fallback unless the start was hidden, wait their turn.
    engine->tasks().wait_for_sleepers(hidden ? 1 : 2);
    // The tasks are asleep by now and the clock is not moved, so the count cannot change between
    // the wait and this check.
    EXPECT_EQ(engine->tasks().running(), hidden ? 1u : 2u) << hidden;
    // Has to happen inside the loop, before run_dir is removed at the end of the pass.
    stop(engine);
  }
}

TEST_F(StartupEngine, FallbackShowsTheWindowOnlyWhileThePageIsNotReady) {
  auto engine = start_engine(start());
  for (bool ready : {false, true}) {
    // Atomic because the task may run on another thread. The task holds a reference to it, so the
    // wait for idle below must come before the end of the pass.
    std::atomic<int> shows{0};
    engine->ui_ready = ready;
    engine->tasks().spawn([&] { window_fallback_task(engine, [&shows] { ++shows; }); });
    // The task has to be asleep before the clock moves. If it began its wait after the advance, it
    // would count from the later time and not wake.
    engine->tasks().wait_for_sleepers(1);
    EXPECT_EQ(shows.load(), 0);
    clock->advance(std::chrono::seconds(4));
    // Moving the clock comes first, so that the woken task finds its time has passed and goes on
    // to look at ui_ready.
    engine->tasks().wake_sleepers();
    engine->tasks().wait_idle();
    EXPECT_EQ(shows.load(), ready ? 0 : 1) << ready;
  }
  stop(engine);
}

}  // namespace
}  // namespace qel
