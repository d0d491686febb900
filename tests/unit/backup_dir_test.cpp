/*
 * Checks set_backup_dir on a real engine whose events are recorded: which folders it takes, what
 * it stores and announces, and how it tries out whether a folder can be written to. A success is
 * followed from the returned value through the settings, the log and the config file to the
 * events; a refusal must leave no trace in those same places. An accepted folder also starts a run
 * as an engine task, so the tests read the run's events only after wait_idle. The language is
 * shared by the whole process, and TearDown sets it back to German.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/lang.h"
#include "engine/activity_log.h"
#include "engine/backup_dir.h"
#include "engine/engine.h"
#include "support/test_engine.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::TestEngine;

class BackupDir : public ::testing::Test {
 protected:
  void TearDown() override {
    // The run that an accepted folder starts may outlast the test body, so it has to end before
    // the language changes and the engine goes.
    t->tasks().wait_idle();
    set_lang_english(false);
  }
  TestEngine t;
};

TEST_F(BackupDir, ANewFolderIsCreatedStoredLoggedShownAndGetsARun) {
  // Neither a nor a/b exists yet, so the whole chain of folders has to be created.
  const fs::path folder = t.dir / "a/b/backups";
  auto result = set_backup_dir(t.engine, folder);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->settings.backupDir, folder.string());  // the answer already holds it
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));  // the probe went again
  EXPECT_EQ(current_settings(*t.engine).backupDir, folder.string());
  EXPECT_EQ(log_entries(*t.engine).back().message, "Backup-Ordner: " + folder.string());
  // Read before wait_idle, because the path must already be on disk when the call returns, not
  // only after the run.
  EXPECT_NE(test::read_file(t.engine->config_file).find(folder.string()), std::string::npos);

  t->tasks().wait_idle();
  const std::vector<std::string> names = t.sink->names();
  ASSERT_FALSE(names.empty());
  // The change announces itself first, log line and then snapshot; the events of the run come
  // behind these two.
  EXPECT_EQ(names.front(), "log");
  EXPECT_EQ(names[1], "snapshot");
  ASSERT_EQ(t.sink->payloads("run-finished").size(), 1u);
  EXPECT_NE(t.sink->payloads("run-finished")[0].find("\"trigger\":\"manual\""), std::string::npos);
}

TEST_F(BackupDir, LeftoverPartialDownloadsUpToTwoLevelsDownAreDeleted) {
  const fs::path folder = t.dir / "backups";
  // ana/tool lies two levels below the new backup folder and is cleaned. The same file under
  // host/ana/tool lies three levels down and stays.
  test::write_file(folder / "ana/tool/.tool_main_x.zip.part", "x");
  test::write_file(folder / "host/ana/tool/.tool_main_x.zip.part", "x");
  ASSERT_TRUE(set_backup_dir(t.engine, folder));
  EXPECT_FALSE(fs::exists(folder / "ana/tool/.tool_main_x.zip.part"));
  EXPECT_TRUE(fs::exists(folder / "host/ana/tool/.tool_main_x.zip.part"));
}

TEST_F(BackupDir, ARelativeFolderIsStoredAbsolute) {
  const fs::path before = fs::current_path();
  fs::current_path(t.dir.path());
  // Built from current_path and not from t.dir, since the system may report the temporary folder
  // under another spelling, for example with links resolved.
  const fs::path expected = fs::current_path() / "rel/backups";
  auto result = set_backup_dir(t.engine, "rel/backups");
  // The working directory belongs to the whole process. It is put back before the first ASSERT, so
  // a failure cannot leave later tests in a folder that is about to go.
  fs::current_path(before);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(current_settings(*t.engine).backupDir, expected.string());
  EXPECT_TRUE(fs::is_directory(expected));
}

TEST_F(BackupDir, ARefusedFolderChangesNothing) {
  const fs::path old_folder = t.dir / "old";
  // Written straight into the settings and not through set_backup_dir, so log, events and config
  // file are still empty and any entry found at the end comes from a refused call.
  t->stored.with([&](AppConfig& c) { c.settings.backupDir = old_folder.string(); });
  test::write_file(t.dir / "file", "not a folder");
  // A folder that takes no new file, even from root.
  const fs::path locked = "/proc";

  struct Case {
    // "file" is a regular file, so no folder can be created below it. /proc does exist, so that
    // case gets past creation and fails at the write probe.
    fs::path folder;
    bool english;
    std::string error;  // the whole text, or its beginning when it ends with ": "
  } cases[] = {
      {t.dir / "file/sub", false, "Ordner konnte nicht angelegt werden: "},
      {t.dir / "file/sub", true, "Couldn’t create the folder: "},
      {locked, false, "In diesen Ordner kann nicht geschrieben werden."},
      {locked, true, "Qel can’t write to this folder."},
      {t.dir / "bad\xff", false,
       "Dieser Ordner lässt sich nicht verwenden: sein Pfad ist kein gültiges UTF-8."},
      {t.dir / "bad\xff", true, "This folder can’t be used: its path isn’t valid UTF-8."},
  };
  for (const auto& c : cases) {
    // The error text is made during the call, so the language has to be set before it.
    set_lang_english(c.english);
    auto result = set_backup_dir(t.engine, c.folder);
    ASSERT_FALSE(result) << c.folder;
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
      EXPECT_GT(result.error().size(), c.error.size());  // the system's cause follows
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
  }
  EXPECT_EQ(current_settings(*t.engine).backupDir, old_folder.string());
  // The UTF-8 check has to come before the folder is created, or a refused path would leave an
  // empty folder behind.
  EXPECT_FALSE(fs::exists(t.dir / "bad\xff"));
  EXPECT_TRUE(log_entries(*t.engine).empty());
  EXPECT_TRUE(t.sink->events().empty());
  // No run may start for a folder that was refused.
  EXPECT_EQ(t->tasks().running(), 0u);
  EXPECT_FALSE(fs::exists(t.engine->config_file));
}

// Someone who can write into the folder plants entries under the probe's old name: a link to a
// file of theirs and a FIFO that nobody reads. The probe opens neither, follows no link, never
// waits, and leaves them as they were.
TEST_F(BackupDir, TheWriteProbeOpensNothingThatAlreadyStandsInTheFolder) {
  const fs::path linked = t.dir / "linked";
  const fs::path piped = t.dir / "piped";
  fs::create_directories(linked);
  fs::create_directories(piped);
  test::write_file(t.dir / "precious.txt", "only copy");
  fs::create_symlink(t.dir / "precious.txt", linked / ".qel-test");
  ASSERT_EQ(::mkfifo((piped / ".qel-test").c_str(), 0600), 0);

  for (const fs::path& folder : {linked, piped}) {
    SCOPED_TRACE(folder);
    // Opening a FIFO for writing blocks until somebody reads, so the call runs on its own thread
    // and the test can notice after 20 seconds that it hangs.
    auto setting = std::async(std::launch::async, [&] { return set_backup_dir(t.engine, folder); });
    if (setting.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Stuck opening the FIFO: a reader lets it go on, so that the test can end.
      const int reader = ::open((piped / ".qel-test").c_str(), O_RDONLY | O_NONBLOCK);
      setting.wait();
      if (reader >= 0) ::close(reader);
      ADD_FAILURE() << "the write probe waited on a FIFO";
    }
    auto result = setting.get();
    EXPECT_TRUE(result) << (result ? "" : result.error());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
    // The planted entry is the only one left, so the probe used another name and removed its own
    // file.
    EXPECT_EQ(left, std::vector<std::string>{".qel-test"});  // the probe went again
  }
  EXPECT_TRUE(fs::is_symlink(linked / ".qel-test"));
  EXPECT_EQ(test::read_file(t.dir / "precious.txt"), "only copy");
  // symlink_status looks at the entry itself and does not open it, so this check cannot block on
  // the FIFO.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(piped / ".qel-test")));
}

}  // namespace
}  // namespace qel
