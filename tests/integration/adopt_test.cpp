// Adoption of backups found in the backup folder.
#include "engine/adopt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "backup/url_file.h"
#include "backup/version_files.h"
#include "core/lang.h"
#include "engine/activity_log.h"
#include "engine/add_repos.h"
#include "support/backup_world.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::BackupWorld;
using test::Reply;
using test::SeenRequest;

// Leaves repository folders in the backup folder and checks which of them adopt_backups takes back
// into the stored list. Its first flag marks a scan the user starts, its second has the adopted
// repositories checked at once. A folder whose repository cannot be added puts its key into the
// adoptIgnored setting; automatic scans then pass over it, a manual scan tries again and clears
// the key on success. The peer's request list shows whether a folder was passed over without
// asking the host.
class Adopt : public ::testing::Test {
 protected:
  Adopt() { set_lang_english(false); }

  // A repository folder as an earlier installation left it: one version file, and the
  // shortcut file when a link is given.
  void leave_backup(const std::string& owner, const std::string& name, const std::string& branch,
                    std::optional<std::string> url = std::nullopt) {
    const fs::path folder = w.backups() / owner / name;
    // The branch travels in the file name, which is why the name comes from the function the
    // backups use. The content is no archive, and adoption succeeds all the same.
    test::write_file(folder / version_file_name(name, branch, w.clock->now(), "0000000"), "old");
    if (url) write_repository_url(folder, *url);
  }
  std::vector<std::string> ignored() { return current_settings(*w.engine).adoptIgnored; }

  BackupWorld w;
};

TEST_F(Adopt, FoundBackupsComeBackWithTheirBranchAndAreNeverWatchOnly) {
  // Would make newly added repositories watch-only; adopted ones must come back with it off, since
  // they already have backups.
  w.set_settings([](Settings& s) { s.watchByDefault = true; });
  w.peer.repo("ana", "tool").commit("main", {{"a", "1"}});
  w.peer.repo("ana", "tool").branch("dev", "main");
  w.peer.repo("ana", "other").commit("main", {{"b", "2"}});
  leave_backup("ana", "tool", "dev", "https://github.com/ana/tool/tree/dev");
  // No link here: without the shortcut file the folder counts as a github.com repository, and the
  // default branch brings it back as plain "ana/other".
  leave_backup("ana", "other", "main");

  const AddResult r = adopt_backups(w.engine, false, true);
  EXPECT_EQ(std::set<std::string>(r.added.begin(), r.added.end()),
            (std::set<std::string>{"ana/tool (dev)", "ana/other"}));
  for (const char* id : {"ana/tool#dev", "ana/other"}) {
    ASSERT_TRUE(w.repo(id)) << id;
    EXPECT_FALSE(w.repo(id)->watchOnly) << id;
  }
  EXPECT_EQ(w.messages().back(), "2 Repositories aus dem Backup-Ordner wieder aufgenommen");

  // The start flag checked them: each got a real download.
  w.engine->tasks().wait_idle();
  EXPECT_TRUE(w.repo("ana/other")->remote.lastDownloadAt);
  EXPECT_TRUE(w.repo("ana/tool#dev")->remote.lastDownloadAt);

  // Found again: nothing to do.
  w.peer.server().clear_requests();
  // Even a manual scan leaves out folders of stored repositories before it asks the host.
  EXPECT_TRUE(adopt_backups(w.engine, true, false).added.empty());
  EXPECT_TRUE(w.peer.server().requests().empty());
}

TEST_F(Adopt, WhatCannotBeAddedIsIgnoredByAutomaticAdoptionOnly) {
  leave_backup("ana", "gone", "main");
  // The key is host, owner and name. It has no branch, so one entry covers the whole folder.
  const std::string key = "github.com:ana/gone";

  const AddResult first = adopt_backups(w.engine, false, false);
  EXPECT_TRUE(first.added.empty());
  EXPECT_EQ(ignored(), (std::vector<std::string>{key}));
  const LogEntry warn = log_entries(*w.engine).front();
  EXPECT_EQ(warn.level, "warn");
  EXPECT_EQ(warn.repo, "ana/gone");
  EXPECT_EQ(warn.message.rfind("Sicherung im Ordner erkannt, aber nicht aufgenommen: Repository "
                               "nicht gefunden",
                               0),
            0u);

  // Automatic adoption no longer asks; a scan the user starts does.
  w.peer.server().clear_requests();
  adopt_backups(w.engine, false, false);
  EXPECT_TRUE(w.peer.server().requests().empty());
  // Now the repository exists, so the manual scan can succeed and must take the key off the list.
  w.peer.repo("ana", "gone").commit("main", {{"a", "1"}});
  const AddResult manual = adopt_backups(w.engine, true, false);
  EXPECT_EQ(manual.added, (std::vector<std::string>{"ana/gone"}));
  EXPECT_TRUE(ignored().empty());
}

TEST_F(Adopt, IgnoredKeysOfFoldersThatAreGoneAreForgotten) {
  // The backup folder has to exist: only a folder that can be read shows that "vanished" is gone.
  // The next test has the case without one.
  fs::create_directories(w.backups());
  w.set_settings([](Settings& s) { s.adoptIgnored = {"github.com:ana/vanished"}; });
  EXPECT_TRUE(adopt_backups(w.engine, false, false).added.empty());
  EXPECT_TRUE(ignored().empty());
  EXPECT_FALSE(fs::exists(w.engine->config_file));  // not saved for that alone
}

TEST_F(Adopt, NoFolderOrAFileChangesNothing) {
  for (bool as_file : {false, true}) {
    // First round: no backup folder is set. Second round: one is set, but its path is a file. In
    // neither can the scan tell which folders are gone, so the ignored keys must stay, even in a
    // manual scan.
    BackupWorld other(AppConfig{}, as_file);
    if (as_file) test::write_file(other.backups(), "not a folder");
    other.set_settings([](Settings& s) { s.adoptIgnored = {"github.com:x/y"}; });
    EXPECT_TRUE(adopt_backups(other.engine, true, true).added.empty());
    EXPECT_EQ(current_settings(*other.engine).adoptIgnored,
              (std::vector<std::string>{"github.com:x/y"}));
  }
}

TEST_F(Adopt, AFolderOfAStoredRepositoryIsNeverACandidate) {
  w.peer.repo("ana", "tool").commit("main", {{"a", "1"}});
  w.add_repo("ana", "tool", "dev");  // another branch, the same key
  leave_backup("ana", "tool", "main");
  // The folder holds backups of main and only dev is stored, yet nothing is adopted: the
  // comparison goes by the key, not by the branch.
  EXPECT_TRUE(adopt_backups(w.engine, true, false).added.empty());
  EXPECT_TRUE(w.peer.server().requests().empty());
}

TEST_F(Adopt, ARepositoryAddedMeanwhileKeepsItsOwnSettings) {
  w.set_settings([](Settings& s) { s.watchByDefault = true; });
  w.peer.repo("ana", "tool").commit("main", {{"a", "1"}});
  w.peer.repo("ana", "typed").commit("main", {{"b", "2"}});
  leave_backup("ana", "tool", "main");

  // While the adoption verifies its candidate, the user adds another repository.
  std::atomic<bool> typed{false};
  w.peer.set_guard([&](const SeenRequest& req, Reply& reply) {
    // The guard runs inside the peer's answer to the refs request for the candidate, so the
    // adoption is held exactly between its start and its end. exchange lets the nested adding
    // happen once, even if the same path is asked again.
    if (req.path == "/ana/tool.git/info/refs" && !typed.exchange(true))
      add_from_text(w.engine, "https://github.com/ana/typed", false);
    return w.archives.answer(req, reply);
  });
  const AddResult r = adopt_backups(w.engine, false, false);

  ASSERT_TRUE(typed);
  EXPECT_EQ(r.added, (std::vector<std::string>{"ana/tool"}));
  EXPECT_FALSE(w.repo("ana/tool")->watchOnly);
  // "typed" keeps the watchByDefault value it was added with. Turning watch-only off for every new
  // entry, rather than for the adopted ones, would fail here.
  EXPECT_TRUE(w.repo("ana/typed")->watchOnly);
  EXPECT_EQ(w.messages().back(), "1 Repository aus dem Backup-Ordner wieder aufgenommen");
}

}  // namespace
}  // namespace qel
