// The repository, settings and backup-folder commands through the dispatcher, against the real
// engine, git's own server and the archive host on loopback: answers, rejection texts in both
// languages, and what each command saves, logs and sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/url_file.h"
#include "backup/version_files.h"
#include "commands/dispatcher.h"
#include "core/lang.h"
#include "engine/activity_log.h"
#include "engine/check_repo.h"
#include "engine/engine.h"
#include "engine/records.h"
#include "engine/secret_mask.h"
#include "support/backup_world.h"
#include "support/recording_app_handle.h"
#include "support/settings_args.h"
#include "support/shell_fakes.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// What a command gave back. `ok` tells which of two meanings `text` has, so check it before
// reading `text` as JSON.
struct Answer {
  bool ok = false;
  std::string text;  // the compact JSON value, or the rejection text
  // For accepted answers; a rejection text is plain words and does not parse as JSON.
  Json value() const { return parse_json_strict(text); }
};

// A backup world with the dispatcher in front and the desktop faked.
struct World : test::BackupWorld {
  std::shared_ptr<test::RecordingAppHandle> app = std::make_shared<test::RecordingAppHandle>();
  std::shared_ptr<test::FakeDialogs> dialogs = std::make_shared<test::FakeDialogs>();

  // The same dialog fake is held here and by the app handle: a row queues a reply on `dialogs`,
  // the command takes it through the port, and the row can then ask `dialogs` what was shown.
  World() { app->dialog_port = dialogs; }

  // Calls the command and waits for its answer (task commands answer from their task).
  Answer call(const std::string& command, const std::string& args) {
    // The callback below captures these three locals by reference and may run on a task's thread.
    // This function must therefore not return before the callback has delivered its answer.
    std::mutex m;
    std::condition_variable cv;
    // Being empty means "no answer yet". This also covers a command that answers from inside
    // invoke_handler: the value is then already there when the wait starts.
    std::optional<Answer> got;
    const bool known = invoke_handler(command, CommandArgs::from_text(args), engine, app,
                                      [&](bool ok, std::string text) {
                                        std::lock_guard lk(m);
                                        got = Answer{ok, std::move(text)};
                                        // Notified with the lock still held: the waiter cannot
                                        // leave the wait, and so destroy the mutex and the
                                        // condition variable with its frame, until this callback
                                        // has let go of the lock.
                                        cv.notify_all();
                                      });
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value, which does not
    // compile in a function returning Answer.
    EXPECT_TRUE(known) << command;
    std::unique_lock lk(m);
    // The predicate form returns at once if the answer came first, and goes back to sleep after a
    // spurious wakeup.
    cv.wait(lk, [&] { return got.has_value(); });
    return *got;
  }

  // Backups lie under the backup folder as owner/name. The defaults give the folder of the id
  // `ana/tool`, which most rows work on.
  fs::path folder(const std::string& owner = "ana", const std::string& name = "tool") const {
    return backups() / owner / name;
  }
  // A version file made by hand, `minutes` after the test clock.
  fs::path put_version(const std::string& branch, const std::string& sha, int minutes = 0,
                       const std::string& name = "tool") {
    // Does nothing if the folder is there, also when it is a link to a directory. That is how rows
    // calling link_folder_elsewhere first get their version onto the other disk.
    fs::create_directories(folder("ana", name));
    // The name carries the time, so two versions need different `minutes` or a different sha to be
    // two files. With 0 minutes and an untouched clock the name equals the one the rows build from
    // test_epoch().
    const fs::path p = folder("ana", name) /
                       version_file_name(name, branch, clock->now() + std::chrono::minutes(minutes),
                                         sha);
    // The content is no real archive; the rows using this look at names and at which files exist.
    test::write_file(p, "zip");
    return p;
  }
  // The repository folder as a user may make it: a link to a folder on another disk, which is
  // returned.
  fs::path link_folder_elsewhere() {
    const fs::path elsewhere = dir / "other-disk" / "tool";
    fs::create_directories(elsewhere);
    // Makes just the parent: creating the link fails if something already stands at folder(). Call
    // this before put_version or put_shortcut, which would make an ordinary folder there.
    fs::create_directories(folder().parent_path());
    fs::create_directory_symlink(elsewhere, folder());
    return elsewhere;
  }
  void put_shortcut(const std::string& name = "tool") {
    fs::create_directories(folder("ana", name));
    // The shortcut is a second file beside the versions, so a folder with one version and a
    // shortcut counts two files but one backup.
    write_repository_url(folder("ana", name), "https://github.com/ana/" + name);
  }
  // A stored repository whose default branch is known to be main.
  std::string stored(const std::string& name = "tool", std::optional<std::string> branch = {}) {
    // Without `branch` the entry follows the default branch and its id is `ana/<name>`; with "dev"
    // the id becomes `ana/tool#dev`, so both can be stored side by side.
    const std::string id = add_repo("ana", name, std::move(branch));
    // Writes the default branch into the entry directly, as if a check had found it. This changes
    // memory and not the config file, so saved() is still false when the command starts.
    engine->stored.with([&](AppConfig& c) {
      for (RepoEntry& r : c.repos)
        if (r.id == id) r.remote.defaultBranch = "main";
    });
    return id;
  }
  void set_remote_sha(const std::string& id, std::optional<std::string> sha,
                      std::optional<std::string> seen = {}) {
    // Sets both fields, so leaving out `seen` clears an earlier seenSha. A head with no or another
    // seenSha counts as new; giving the same sha twice makes an entry that is already seen.
    engine->stored.with([&](AppConfig& c) {
      for (RepoEntry& r : c.repos)
        if (r.id == id) {
          r.remote.sha = sha;
          r.seenSha = seen;
        }
    });
  }
  Settings settings() { return current_settings(*engine); }
  // The config file does not exist in a new world, so its existence shows that the command saved.
  // It tells nothing about how often or what was written.
  bool saved() const { return fs::exists(engine->config_file); }
  // The log is kept newest first, so index 0 is the latest entry. at() throws when the log is
  // empty, which fails the test instead of reading past the end.
  LogEntry last_log() { return log_entries(*engine).at(0); }
  std::vector<std::string> events() const { return sink->names(); }
};

// Two made-up commit ids. They differ from the first character on, so version files made from them
// at the same time still have different names.
const std::string kC1 = "1111111aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kC2 = "2222222bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

using test::settings_json;

// One model is enough to tell a kept list (size 1) from an emptied one (size 0).
std::vector<AiModel> one_model() {
  AiModel m;
  m.id = "claude-x";
  m.displayName = "X";
  m.efforts = {"low"};
  return {m};
}

// One row: the state before, the call, then either the answer (checked by `then`) or the
// rejection in German and English (each row with a rejection runs once per language, in a new
// world). `then` checks what was stored, saved, logged and sent.
struct Case {
  // A plain pointer, as is `command`: the rows outlive cases(), so it must point to a string
  // literal. The rows built in loops copy such pointers too.
  const char* what;
  // Runs in the new world just before the call. It may be left empty, as may `then`.
  std::function<void(World&)> given;
  const char* command;
  // JSON text as the dispatcher receives it; a std::string because several rows build it at run
  // time.
  std::string args;
  // Having a value also makes the row run in both languages. A row without one runs once, in
  // German, which is why `then` may compare German log texts there.
  std::optional<std::pair<std::string, std::string>> rejected;  // German, English
  // Runs after the rejection text was checked and, for a rejected row, in both languages, so its
  // checks there must not depend on the language.
  std::function<void(World&, const Answer&)> then;
};

// Builds the rows anew for the caller: first a fixed list, then rows made in two loops for file
// names that delete_version refuses.
std::vector<Case> cases() {
  using V = std::vector<std::string>;
  const auto none = [](World&) {};
  // The answer of a command that has nothing to tell. Rows that use this helper capture it by
  // value ([=]), because they are run after cases() has returned and its locals are gone.
  const auto answers_null = [](const Answer& a) {
    EXPECT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
  };
  // Key and models together, so that each aiApiKey row can show whether the models went with the
  // key or stayed.
  const auto with_ai_key = [](World& w) {
    w.set_settings([](Settings& s) {
      s.aiApiKey = "sk-1";
      s.aiModels = one_model();
    });
  };
  const std::pair<std::string, std::string> bad_name{"Ungültiger Dateiname.", "Invalid file name."};
  std::vector<Case> out = {
      // --- pause and watch only ---
      {"set_paused stores, saves and sends the view", [](World& w) { w.stored(); }, "set_paused",
       R"({"id":"ana/tool","paused":true})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         EXPECT_TRUE(w.repo("ana/tool")->paused);
         EXPECT_TRUE(w.saved());
         EXPECT_EQ(w.events(), V{"repo-updated"});
       }},
      {"set_paused with the value it has still saves and sends",
       [](World& w) { w.stored(); }, "set_paused", R"({"id":"ana/tool","paused":false})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // A new entry is not paused, so this call changes nothing; the command saves and sends
         // all the same.
         EXPECT_TRUE(w.saved());
         EXPECT_EQ(w.events(), V{"repo-updated"});
       }},
      {"set_watch_only of an unknown id saves and sends repo-removed", none, "set_watch_only",
       R"({"id":"ana/gone","on":true})", {},
       [=](World& w, const Answer& a) {
         // An unknown id is no rejection here. The command answers null and sends repo-removed, so
         // a receiver still showing the entry learns that it is gone.
         answers_null(a);
         EXPECT_TRUE(w.saved());
         EXPECT_EQ(w.events(), V{"repo-removed"});
         // Payloads are recorded as compact JSON, so a string id appears with its quotes.
         EXPECT_EQ(w.sink->payloads("repo-removed"), V{"\"ana/gone\""});
       }},
      {"set_watch_only sets watchOnly", [](World& w) { w.stored(); }, "set_watch_only",
       R"({"id":"ana/tool","on":true})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         EXPECT_TRUE(w.repo("ana/tool")->watchOnly);
       }},
      // --- seen ---
      {"mark_seen without id notes every repository with a new head, once",
       [](World& w) {
         // stored() returns the id, so each line makes an entry and sets its head. The three
         // entries are the three states: new head, head already seen, no head known.
         w.set_remote_sha(w.stored("a"), kC1);
         w.set_remote_sha(w.stored("b"), kC2, kC2);  // already seen
         w.stored("c");                              // no head known yet
       },
       "mark_seen", "{}", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         EXPECT_EQ(w.repo("ana/a")->seenSha, kC1);
         // The test clock stands still unless advanced, so the time can be compared exactly.
         EXPECT_EQ(w.repo("ana/a")->seenAt, w.clock->now());
         EXPECT_FALSE(w.repo("ana/c")->seenSha);
         // One event for three repositories: b was seen before and c has no head to note, so
         // neither sends anything.
         EXPECT_EQ(w.events(), V{"repo-updated"});
         EXPECT_TRUE(w.saved());
         // Having any tooltip shows that the tray was brought up to date as well.
         EXPECT_TRUE(w.tray->tooltip());
       }},
      {"mark_seen when all are seen saves and sends nothing",
       [](World& w) { w.set_remote_sha(w.stored(), kC1, kC1); }, "mark_seen", R"({"id":null})",
       {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // Here head and seenSha are equal from the start. An id of null means the same as no id,
         // and with nothing to note the command skips both saving and sending.
         EXPECT_FALSE(w.saved());
         EXPECT_TRUE(w.events().empty());
       }},
      {"mark_seen with an id touches only that one",
       [](World& w) {
         w.set_remote_sha(w.stored("a"), kC1);
         w.set_remote_sha(w.stored("b"), kC2);
       },
       "mark_seen", R"({"id":"ana/b"})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // The head of a is just as new as that of b, so its missing seenSha shows that the id
         // narrows the command.
         EXPECT_FALSE(w.repo("ana/a")->seenSha);
         EXPECT_EQ(w.repo("ana/b")->seenSha, kC2);
       }},
      // --- remove ---
      {"remove_repo while busy is refused and changes nothing",
       [](World& w) {
         w.stored();
         // Busy is judged by an entry in the activity map, so no real download has to run for this
         // row.
         w.engine->activity_map.with(
             [](ActivityMap& m) { m["ana/tool"] = RepoActivity::downloading(1, 2, 3); });
       },
       "remove_repo", R"({"id":"ana/tool","deleteFiles":true})",
       std::pair<std::string, std::string>{
           "Das Repository wird gerade bearbeitet – bitte kurz warten.",
           "The repository is busy right now – please wait a moment."},
       [](World& w, const Answer&) {
         EXPECT_TRUE(w.repo("ana/tool"));
         EXPECT_FALSE(w.saved());
       }},
      {"remove_repo of an unknown id answers null and does nothing", none, "remove_repo",
       R"({"id":"ana/gone","deleteFiles":false})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // Unlike set_watch_only above, an unknown id leaves no trace here: no save, no log entry,
         // no event.
         EXPECT_FALSE(w.saved());
         EXPECT_TRUE(log_entries(*w.engine).empty());
         EXPECT_TRUE(w.events().empty());
       }},
      {"remove_repo keeping the files remembers the key for adoption",
       [](World& w) {
         w.stored();
         w.put_version("main", kC1);
       },
       "remove_repo", R"({"id":"ana/tool","deleteFiles":false})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         EXPECT_FALSE(w.repo("ana/tool"));
         // The key is host, colon, owner/name. It carries no branch, so it stands for the
         // repository and not for one entry.
         EXPECT_EQ(w.settings().adoptIgnored, V{"github.com:ana/tool"});
         EXPECT_TRUE(w.settings().githubImportIgnored.empty());
         EXPECT_EQ(w.files_in(w.folder()).size(), 1u);
         EXPECT_EQ(w.last_log().message, "Aus der Liste entfernt – Sicherungen bleiben erhalten");
         EXPECT_EQ(w.last_log().repo, std::optional<std::string>("ana/tool"));
         // The extra parentheses keep the macro from splitting its arguments at the comma inside
         // the braces.
         EXPECT_EQ(w.events(), (V{"log", "repo-removed"}));
         EXPECT_TRUE(w.saved());
       }},
      {"remove_repo while the same repository stays on another branch",
       [](World& w) {
         w.stored();
         w.stored("tool", "dev");
         w.put_version("main", kC1);
         w.set_settings([](Settings& s) { s.githubAutoImport = true; });
       },
       "remove_repo", R"({"id":"ana/tool","deleteFiles":false})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // The entry for dev still holds the same key, so the key is not put on the adoption list,
         // although the main version stays on disk.
         EXPECT_TRUE(w.settings().adoptIgnored.empty());
         // With githubAutoImport on, the key goes on the import list even though another entry of
         // the repository stays.
         EXPECT_EQ(w.settings().githubImportIgnored, V{"github.com:ana/tool"});
         EXPECT_TRUE(w.repo("ana/tool#dev"));
       }},
      {"remove_repo with files deletes the branch's versions and the emptied folders",
       [](World& w) {
         w.stored();
         w.put_version("main", kC1, 0);
         // Five minutes later and another sha: a second file, and so the 2 in the log text. The
         // shortcut is removed with the folder but not counted.
         w.put_version("main", kC2, 5);
         w.put_shortcut();
       },
       "remove_repo", R"({"id":"ana/tool","deleteFiles":true})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         EXPECT_FALSE(fs::exists(w.folder()));
         // The owner's folder goes too, since nothing else is in it; the cleaning stops at the
         // backup folder itself.
         EXPECT_FALSE(fs::exists(w.backups() / "ana"));
         EXPECT_TRUE(fs::is_directory(w.backups()));
         EXPECT_EQ(w.last_log().message, "Entfernt (2 Sicherungen gelöscht)");
         EXPECT_TRUE(w.settings().adoptIgnored.empty());
       }},
      {"remove_repo with files leaves another branch's versions, and remembers the key",
       [](World& w) {
         w.stored();
         w.put_version("main", kC1);
         w.put_version("dev", kC2);
         w.put_shortcut();
       },
       "remove_repo", R"({"id":"ana/tool","deleteFiles":true})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // Entry and branch decide what is deleted: the main version goes, the dev version stays,
         // and because the folder is not empty the shortcut and the folder stay as well.
         EXPECT_EQ(w.files_in(w.folder()).size(), 2u);  // the dev version and the shortcut
         EXPECT_EQ(w.last_log().message, "Entfernt (1 Sicherungen gelöscht)");
         // A version is left that a scan could find, so the key is remembered although files were
         // to be deleted. In the row before, nothing was left and the list stayed empty.
         EXPECT_EQ(w.settings().adoptIgnored, V{"github.com:ana/tool"});
       }},
      {"remove_repo with files deletes only what the listing finds, also through a link",
       [](World& w) {
         w.stored();
         // The link has to come first, so that the version and the other files below land on the
         // other disk through it.
         w.link_folder_elsewhere();
         w.put_version("main", kC1);
         test::write_file(w.folder() / "notes.zip", "mine");
         test::write_file(w.dir / "elsewhere.zip", "theirs");
         // This link has the name of a proper main version. Judged by name alone it would be
         // deleted and counted, and the log would say 2.
         fs::create_symlink(
             w.dir / "elsewhere.zip",
             w.folder() / version_file_name("tool", "main", test::test_epoch(), kC2));
       },
       "remove_repo", R"({"id":"ana/tool","deleteFiles":true})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         EXPECT_EQ(w.last_log().message, "Entfernt (1 Sicherungen gelöscht)");
         // files_in looks at the link's target here: the real version is gone, while the user's
         // ZIP and the link named as a version are still there.
         EXPECT_EQ(w.files_in(w.dir / "other-disk" / "tool"),
                   (V{"notes.zip", version_file_name("tool", "main", test::test_epoch(), kC2)}));
         EXPECT_EQ(test::read_file(w.dir / "elsewhere.zip"), "theirs");
       }},
      {"remove_repo with files but no branch known deletes nothing",
       [](World& w) { w.add_repo("ana", "tool"); }, "remove_repo",
       R"({"id":"ana/tool","deleteFiles":true})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // add_repo alone leaves the default branch unset, and the entry names no branch either.
         // No version can then be matched to it, so the count is 0.
         EXPECT_EQ(w.last_log().message, "Entfernt (0 Sicherungen gelöscht)");
         EXPECT_TRUE(w.settings().adoptIgnored.empty());
       }},
      // --- delete one version ---
      {"delete_version deletes a listed version, logs and sends the view; saves nothing",
       [](World& w) {
         w.stored();
         w.put_version("main", kC1);
         w.put_version("main", kC2, 5);
       },
       "delete_version",
       R"({"id":"ana/tool","fileName":")" +
           version_file_name("tool", "main", test::test_epoch(), kC1) + "\"}",
       {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // The same name as put_version gave: 0 minutes and kC1. The args above splice it into
         // JSON unescaped, which works as long as it has no quote, backslash or control character.
         const std::string gone = version_file_name("tool", "main", test::test_epoch(), kC1);
         EXPECT_FALSE(fs::exists(w.folder() / gone));
         EXPECT_EQ(w.files_in(w.folder()).size(), 1u);
         EXPECT_EQ(w.last_log().message, "Sicherung " + gone + " gelöscht");
         EXPECT_EQ(w.last_log().repo, std::optional<std::string>("ana/tool"));
         EXPECT_EQ(w.events(), (V{"log", "repo-updated"}));
         // Versions are read from the folder and not from the config, so deleting one leaves
         // nothing to save. The view is sent all the same, as its list of versions has changed.
         EXPECT_FALSE(w.saved());
       }},
      {"delete_version in a repository folder that is the user's link to another disk",
       [](World& w) {
         w.stored();
         w.link_folder_elsewhere();
         w.put_version("main", kC1);
       },
       "delete_version",
       R"({"id":"ana/tool","fileName":")" +
           version_file_name("tool", "main", test::test_epoch(), kC1) + "\"}",
       {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         EXPECT_TRUE(w.files_in(w.dir / "other-disk" / "tool").empty());
         // The version is deleted through the link, and the link stays even though the folder
         // behind it is now empty.
         EXPECT_TRUE(fs::is_symlink(w.folder()));
       }},
      {"delete_version of an unknown id, after the name check", none, "delete_version",
       R"({"id":"ana/gone","fileName":"a.zip"})",
       std::pair<std::string, std::string>{"Unbekanntes Repository.", "Unknown repository."},
       {}},
      {"delete_version without a backup folder",
       [](World& w) {
         w.stored();
         w.set_settings([](Settings& s) { s.backupDir.reset(); });
       },
       "delete_version", R"({"id":"ana/tool","fileName":"a.zip"})",
       std::pair<std::string, std::string>{"Kein Backup-Ordner festgelegt.",
                                           "No backup folder set."},
       {}},
      {"delete_version of a missing file", [](World& w) { w.stored(); }, "delete_version",
       R"({"id":"ana/tool","fileName":"a.zip"})",
       std::pair<std::string, std::string>{"Konnte nicht gelöscht werden: No such file or directory",
                                           "Couldn’t delete: No such file or directory"},
       [](World& w, const Answer&) {
         // `a.zip` passes the name check, so this comes from looking for the file. The part after
         // the colon is the system's own text, the same in both languages. A failed deletion is
         // neither logged nor sent.
         EXPECT_TRUE(log_entries(*w.engine).empty());
         EXPECT_TRUE(w.events().empty());
       }},
      // --- runs ---
      {"update_all during a run starts nothing",
       [](World& w) { w.engine->run_state.with([](RunState& r) { r.running = true; }); },
       "update_all", R"({"checkOnly":false})", {},
       [](World& w, const Answer& a) {
         // The answer tells whether a run was started. The running flag is set by hand here, with
         // no task behind it.
         EXPECT_EQ(a.text, "false");
         // A run wrongly started would send its events from a task, after the answer. Waiting
         // first keeps the next check from passing too early.
         w.engine->tasks().wait_idle();
         EXPECT_TRUE(w.events().empty());
       }},
      {"update_all with checkOnly reports the new head without downloading",
       [](World& w) {
         w.peer.repo("ana", "tool").commit("main", {{"a.txt", "1"}});
         w.add_repo("ana", "tool");
       },
       "update_all", R"({"checkOnly":true})", {},
       [](World& w, const Answer& a) {
         EXPECT_EQ(a.text, "true");
         // The answer comes when the run starts, so its results can be read after the tasks have
         // ended.
         w.engine->tasks().wait_idle();
         const V finished = w.sink->payloads("run-finished");
         // ASSERT, because the next line reads element 0.
         ASSERT_EQ(finished.size(), 1u);
         EXPECT_EQ(parse_json_strict(finished[0])["outdated"], Json({"ana/tool"}));
         // The folder would be made by the first stored version, so its absence shows that nothing
         // was downloaded.
         EXPECT_FALSE(fs::exists(w.folder()));
       }},
      {"cancel_run with no run still asks for the cancel", none, "cancel_run", "{}", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         // The flag is set without asking whether a run is going on.
         EXPECT_TRUE(w.engine->cancel_requested.load());
         EXPECT_EQ(w.events(), (V{"run-state", "next-check", "log"}));
         EXPECT_EQ(parse_json_strict(w.sink->payloads("run-state").at(0))["cancelling"], true);
         EXPECT_EQ(w.last_log().level, "warn");
         EXPECT_EQ(w.last_log().message, "Abbruch angefordert");
         // The entry belongs to the whole run, so it names no repository.
         EXPECT_FALSE(w.last_log().repo);
       }},
      {"update_repo of a current repository: the already-current toast",
       [](World& w) {
         w.peer.repo("ana", "Tool").commit("main", {{"a.txt", "1"}});
         w.add_repo("ana", "Tool");
         DownloadPermits one(1);
         // A first check in the setup downloads the only commit, so the command's own check finds
         // nothing new.
         ASSERT_EQ(check_repo(w.engine, "ana/Tool", one, CheckMode::Normal),
                   UpdateOutcome::Updated);
         // Drops the events of that first check, so that the payloads below come from the command
         // alone.
         w.sink->clear();
       },
       "update_repo", R"({"id":"ana/Tool","force":false})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         w.engine->tasks().wait_idle();
         // The toast names the repository as stored, with its capital T.
         EXPECT_EQ(w.sink->payloads("toast"),
                   V{R"({"kind":"success","text":"ana/Tool ist bereits aktuell."})"});
       }},
      {"update_repo with force stores a new version and shows no toast",
       [](World& w) {
         w.peer.repo("ana", "tool").commit("main", {{"a.txt", "1"}});
         w.add_repo("ana", "tool");
         DownloadPermits one(1);
         ASSERT_EQ(check_repo(w.engine, "ana/tool", one, CheckMode::Normal),
                   UpdateOutcome::Updated);
         // The forced download stores the same commit again. One minute later it gets a file name
         // and a lastDownloadAt that differ from those of the first download; otherwise the check
         // below could not tell the two apart.
         w.clock->advance(std::chrono::minutes(1));
       },
       "update_repo", R"({"id":"ana/tool","force":true})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         w.engine->tasks().wait_idle();
         EXPECT_TRUE(w.sink->payloads("toast").empty());
         EXPECT_EQ(w.repo("ana/tool")->remote.lastDownloadAt, w.clock->now());
       }},
      {"update_repo of an unknown id: the failure is in the log, no toast", none, "update_repo",
       R"({"id":"ana/gone","force":false})", {},
       [=](World& w, const Answer& a) {
         answers_null(a);
         w.engine->tasks().wait_idle();
         EXPECT_TRUE(w.sink->payloads("toast").empty());
         // The command has already answered null when the id turns out to be unknown, so the
         // failure can be reported only in the log. delete_version rejects with the same words.
         EXPECT_EQ(w.last_log().message, "Unbekanntes Repository.");
         EXPECT_EQ(w.last_log().level, "error");
       }},
      {"detect_repos gives the keys in the scan's order", none, "detect_repos",
       R"({"text":"https://github.com/Ana/Tool/tree/dev, https://github.com/Ana/Tool/tree/main https://github.com/someone nope"})",
       {},
       [](World&, const Answer& a) {
         // Four pieces go in and three keys come out. The branch links lose their branch and give
         // the same key twice, since duplicates are not merged; a link to an owner gives a key
         // starting with @; "nope" gives nothing.
         EXPECT_EQ(a.text,
                   R"(["github.com:Ana/Tool","github.com:Ana/Tool","@github.com:someone"])");
       }},
      // --- settings ---
      {"save_settings forces numbers and theme into their ranges", none, "save_settings",
       settings_json(
           R"({"keepVersions":0,"intervalHours":1000,"parallelDownloads":9,"theme":"blue"})"),
       {},
       [](World& w, const Answer& a) {
         ASSERT_TRUE(a.ok) << a.text;
         const Settings s = w.settings();
         // Each value is moved to the nearest allowed one: 0 becomes 1, 1000 becomes 720, 9
         // becomes 8. A theme that is not known has no nearest one and falls back to "system".
         EXPECT_EQ(s.keepVersions, 1u);
         EXPECT_EQ(s.intervalHours, 720u);
         EXPECT_EQ(s.parallelDownloads, 8u);
         EXPECT_EQ(s.theme, "system");
         // The answer shows the values as stored, not as sent, so the caller sees the correction.
         EXPECT_EQ(a.value()["settings"]["theme"], "system");
         EXPECT_TRUE(w.saved());
       }},
      {"save_settings with a negative number changes nothing", none, "save_settings",
       settings_json(R"({"keepVersions":-1,"theme":"light"})"),
       std::pair<std::string, std::string>{
           "invalid args `settings` for command `save_settings`: invalid value: integer `-1`, "
           "expected u32",
           "invalid args `settings` for command `save_settings`: invalid value: integer `-1`, "
           "expected u32"},
       [](World& w, const Answer&) {
         // The number is refused while the args are read, before any setting is applied, so the
         // valid theme in the same call is dropped too. This text is not translated, hence the
         // same string twice above.
         EXPECT_EQ(w.settings().theme, "system");
         EXPECT_FALSE(w.saved());
       }},
      {"save_settings without watchByDefault turns it off",
       [](World& w) { w.set_settings([](Settings& s) { s.watchByDefault = true; }); },
       "save_settings", settings_json("{}", {"watchByDefault"}), {},
       [](World& w, const Answer&) { EXPECT_FALSE(w.settings().watchByDefault); }},
      {"save_settings with githubToken null removes the token, keeps the account",
       [](World& w) {
         w.set_settings([](Settings& s) {
           s.githubToken = "ghp_old";
           s.githubUser = GhUser{"ana", std::nullopt, std::nullopt};
         });
       },
       "save_settings", settings_json(), {},
       [](World& w, const Answer& a) {
         EXPECT_FALSE(w.settings().githubToken);
         EXPECT_TRUE(w.settings().githubUser);
         EXPECT_EQ(w.last_log().message, "GitHub-Token geändert");
         // Searches the whole answer for the token's prefix, so the old token must not appear in
         // any field.
         EXPECT_EQ(a.text.find("ghp_"), std::string::npos);
       }},
      {"save_settings with the mask keeps the stored token and logs nothing",
       [](World& w) { w.set_settings([](Settings& s) { s.githubToken = "ghp_old"; }); },
       "save_settings", settings_json(to_compact(Json{{"githubToken", kSecretMask}})), {},
       [](World& w, const Answer& a) {
         // A stored token is shown to the caller as the mask. Settings sent back unchanged
         // therefore hold the mask, which has to mean "keep" and must not be stored as a token.
         EXPECT_EQ(w.settings().githubToken, std::optional<std::string>("ghp_old"));
         EXPECT_TRUE(log_entries(*w.engine).empty());
         EXPECT_EQ(a.value()["settings"]["githubToken"], kSecretMask);
       }},
      {"save_settings with a new token stores it trimmed and logs the change, never the token",
       none, "save_settings", settings_json(R"({"githubToken":"  ghp_new \n"})"), {},
       [](World& w, const Answer& a) {
         // The \n in the raw string is a JSON escape, so the token really arrives with a line
         // break, which is trimmed like the spaces.
         EXPECT_EQ(w.settings().githubToken, std::optional<std::string>("ghp_new"));
         EXPECT_EQ(w.messages(), V{"GitHub-Token geändert"});
         EXPECT_EQ(a.text.find("ghp_new"), std::string::npos);
         // The token is also put into the secret store, under this name.
         EXPECT_EQ(w.secrets->item("github_token"), std::optional<std::string>("ghp_new"));
       }},
      {"save_settings with a blank token clears it",
       [](World& w) { w.set_settings([](Settings& s) { s.githubToken = "ghp_old"; }); },
       "save_settings", settings_json(R"({"githubToken":"   "})"), {},
       [](World& w, const Answer&) { EXPECT_FALSE(w.settings().githubToken); }},
      {"save_settings without aiApiKey keeps the key and the models",
       with_ai_key,
       "save_settings", settings_json("{}", {"aiApiKey"}), {},
       [](World& w, const Answer&) {
         // Leaving the field out is not the same as sending an empty key, which removes it.
         EXPECT_EQ(w.settings().aiApiKey, std::optional<std::string>("sk-1"));
         EXPECT_EQ(w.settings().aiModels.size(), 1u);
       }},
      {"save_settings with the masked or padded key keeps the models",
       with_ai_key,
       "save_settings", settings_json(R"({"aiApiKey":" sk-1 "})"), {},
       [](World& w, const Answer&) {
         // The key is trimmed before it is compared: " sk-1 " becomes "sk-1", equals the stored
         // key, and so does not empty the models.
         EXPECT_EQ(w.settings().aiApiKey, std::optional<std::string>("sk-1"));
         EXPECT_EQ(w.settings().aiModels.size(), 1u);
       }},
      {"save_settings with the masked key keeps the key and the models",
       with_ai_key,
       "save_settings", settings_json(to_compact(Json{{"aiApiKey", kSecretMask}})), {},
       [](World& w, const Answer&) {
         // The mask is replaced by the stored key before the comparison; compared as it is, it
         // would count as another key and empty the models.
         EXPECT_EQ(w.settings().aiApiKey, std::optional<std::string>("sk-1"));
         EXPECT_EQ(w.settings().aiModels.size(), 1u);
       }},
      {"save_settings with another key empties the models",
       with_ai_key,
       "save_settings", settings_json(R"({"aiApiKey":"sk-2"})"), {},
       [](World& w, const Answer&) {
         EXPECT_EQ(w.settings().aiApiKey, std::optional<std::string>("sk-2"));
         // The model list belongs to the key it was fetched with, so a new key makes it void.
         EXPECT_TRUE(w.settings().aiModels.empty());
       }},
      {"save_settings with an empty key removes it and the models",
       with_ai_key,
       "save_settings", settings_json(R"({"aiApiKey":""})"), {},
       [](World& w, const Answer&) {
         EXPECT_FALSE(w.settings().aiApiKey);
         EXPECT_TRUE(w.settings().aiModels.empty());
       }},
      {"save_settings with an effort outside the words and a blank model", none,
       "save_settings", settings_json(R"({"aiEffort":"extreme","aiModel":" ","aiAuto":true})"),
       {},
       [](World& w, const Answer&) {
         // An unknown effort becomes "low" and a blank model the default one. The valid aiAuto in
         // the same call is stored, so one bad word does not reject the rest.
         EXPECT_EQ(w.settings().aiEffort, "low");
         EXPECT_EQ(w.settings().aiModel, kDefaultAiModel);
         EXPECT_TRUE(w.settings().aiAuto);
       }},
      {"save_settings leaves an autostart entry alone that already matches", none,
       "save_settings", settings_json(R"({"autostart":false})"), {},
       [](World& w, const Answer& a) {
         // The fake starts with no entry, which matches the setting false, so the system is not
         // touched.
         EXPECT_EQ(w.autostart->changes, 0);
         EXPECT_EQ(a.value()["autostartActive"], false);
       }},
      {"save_settings adds the autostart entry", none, "save_settings",
       settings_json(R"({"autostart":true})"), {},
       [](World& w, const Answer& a) {
         EXPECT_EQ(w.autostart->changes, 1);
         EXPECT_EQ(a.value()["autostartActive"], true);
       }},
      {"save_settings adds the entry when the question fails",
       [](World& w) { w.autostart->state.reset(); }, "save_settings",
       settings_json(R"({"autostart":true})"), {},
       [](World& w, const Answer&) { EXPECT_EQ(w.autostart->changes, 1); }},
      {"save_settings logs a failed autostart switch and keeps the setting",
       [](World& w) { w.autostart->failure = "no entry folder"; }, "save_settings",
       settings_json(R"({"autostart":true})"), {},
       [](World& w, const Answer& a) {
         EXPECT_TRUE(a.ok);
         // The setting holds the user's wish and stays on, even though the system refused the
         // entry; the command succeeds and the reason goes to the log.
         EXPECT_TRUE(w.settings().autostart);
         EXPECT_EQ(w.last_log().level, "error");
         EXPECT_EQ(w.last_log().message, "Autostart konnte nicht geändert werden: no entry folder");
       }},
      {"ui_error prints and logs the first 500 characters",
       [](World&) { testing::internal::CaptureStderr(); }, "ui_error",
       to_compact(Json{{"message", std::string(600, 'x')}}), {},
       [=](World& w, const Answer& a) {
         // Read first, because this also ends the capture that the setup began; the other checks
         // can then print as usual.
         EXPECT_EQ(testing::internal::GetCapturedStderr(),
                   "[ui-error] " + std::string(500, 'x') + "\n");
         answers_null(a);
         EXPECT_EQ(w.last_log().message, "Oberfläche: " + std::string(500, 'x'));
         EXPECT_EQ(w.last_log().level, "warn");
       }},
      {"ui_error counts characters, not bytes", none, "ui_error",
       to_compact(Json{{"message", [] {
                          std::string s;
                          // One character of four bytes. 500 of them and the "!" make 501
                          // characters in 2001 bytes.
                          for (int i = 0; i < 500; ++i) s += "\xF0\x9F\x98\x80";
                          return s + "!";
                        }()}}),
       {},
       [](World& w, const Answer&) {
         std::string s;
         for (int i = 0; i < 500; ++i) s += "\xF0\x9F\x98\x80";
         // Just the "!" is cut off, leaving 2000 bytes. Cutting at 500 bytes would have kept 125
         // characters.
         EXPECT_EQ(w.last_log().message, "Oberfläche: " + s);
       }},
      {"get_logs answers the entries since start, newest first",
       [](World& w) {
         append_log(*w.engine, "info", "first");
         append_log(*w.engine, "warn", "second", "ana/tool");
       },
       "get_logs", "{}", {},
       [](World&, const Answer& a) {
         const Json logs = a.value();
         // Exactly two, so making the world has not logged anything itself. ASSERT protects the
         // indexing below.
         ASSERT_EQ(logs.size(), 2u);
         EXPECT_EQ(logs[0]["message"], "second");
         EXPECT_EQ(logs[0]["repo"], "ana/tool");
         EXPECT_EQ(logs[1]["message"], "first");
         // An entry logged without a repository still has the field, holding null.
         EXPECT_EQ(logs[1]["repo"], nullptr);
       }},
      // --- backup folder and adding ---
      {"use_suggested_backup_dir makes and takes Backups next to the program", none,
       "use_suggested_backup_dir", "{}", {},
       [](World& w, const Answer& a) {
         ASSERT_TRUE(a.ok) << a.text;
         const fs::path suggested = w.engine->program_dir / "Backups";
         EXPECT_TRUE(fs::is_directory(suggested));
         // Stored as an absolute path, so it does not depend on the folder the program is started
         // from.
         EXPECT_EQ(w.settings().backupDir, std::optional<std::string>(fs::absolute(suggested).string()));
         EXPECT_EQ(a.value()["settings"]["backupDir"], fs::absolute(suggested).string());
       }},
      {"use_suggested_backup_dir where nothing can be made",
       [](World& w) {
         fs::create_directories(w.engine->program_dir);
         // An ordinary file with the wanted name stops the folder from being made, whatever rights
         // the test runs with.
         test::write_file(w.engine->program_dir / "Backups", "a file in the way");
       },
       "use_suggested_backup_dir", "{}",
       std::pair<std::string, std::string>{"Ordner konnte nicht angelegt werden: Not a directory",
                                           "Couldn’t create the folder: Not a directory"},
       [](World& w, const Answer&) {
         // The world starts with a backup folder set, and a failed attempt must leave it in place.
         EXPECT_EQ(w.settings().backupDir, std::optional<std::string>(w.backups().string()));
       }},
      {"scan_backup_dir without a backup folder",
       [](World& w) { w.set_settings([](Settings& s) { s.backupDir.reset(); }); },
       "scan_backup_dir", "{}",
       std::pair<std::string, std::string>{"Kein Backup-Ordner festgelegt.",
                                           "No backup folder set."},
       {}},
      {"scan_backup_dir of an empty folder answers four empty lists",
       [](World& w) { fs::create_directories(w.backups()); }, "scan_backup_dir", "{}", {},
       [](World&, const Answer& a) {
         // The lists are present even when empty, so a reader need not test for missing fields.
         EXPECT_EQ(a.text, R"({"added":[],"duplicates":[],"failed":[],"owners":[]})");
       }},
      {"scan_backup_dir takes back a repository removed with its backups kept",
       [](World& w) {
         w.peer.repo("ana", "tool").commit("main", {{"a.txt", "1"}});
         w.put_version("main", kC1);
         w.put_shortcut();
         // The key is on the adoption list, as remove_repo leaves it when files are kept. A scan
         // the user asks for adopts the repository all the same.
         w.set_settings([](Settings& s) { s.adoptIgnored = {"github.com:ana/tool"}; });
       },
       "scan_backup_dir", "{}", {},
       [](World& w, const Answer& a) {
         EXPECT_EQ(a.value()["added"], Json({"ana/tool"}));
         EXPECT_TRUE(w.repo("ana/tool"));
         // Adopting may start work in the background; it has to end before the world is destroyed.
         w.engine->tasks().wait_idle();
       }},
      {"add_repos adds the new ones, reports the known one and checks the new ones",
       [](World& w) {
         w.peer.repo("ana", "one").commit("main", {{"a.txt", "1"}});
         w.peer.repo("ana", "two").commit("main", {{"b.txt", "2"}});
         w.peer.repo("ana", "tool").commit("main", {{"c.txt", "3"}});
         // Stored beforehand, so the third name in the input is the known one. The input mixes
         // spaces, a line break, short names and a link.
         w.add_repo("ana", "tool");
       },
       "add_repos", R"({"input":"  ana/one\nhttps://github.com/ana/two ana/tool  "})", {},
       [](World& w, const Answer& a) {
         // Verified in parallel: added in the order the answers came.
         std::vector<std::string> added = a.value()["added"].get<std::vector<std::string>>();
         std::sort(added.begin(), added.end());
         EXPECT_EQ(added, (V{"ana/one", "ana/two"}));
         EXPECT_EQ(a.value()["duplicates"], Json({"ana/tool"})) << a.text;
         // The check of the new repositories goes on after the answer, and their files are there
         // only once it has ended.
         w.engine->tasks().wait_idle();
         EXPECT_EQ(w.files_in(w.folder("ana", "one")).size(), 2u);  // version and shortcut
         EXPECT_EQ(w.files_in(w.folder("ana", "two")).size(), 2u);
       }},
  };
  // File names that are refused before the id is looked up, whether or not it is known.
  for (const char* name : {"x\\u0000.zip", "a/b.zip", "a\\\\b.zip", "C:x.zip", "x.ZIP",
                           "a..b.zip", "", "x\\n.zip", "x\\u007f.zip", "x\\u0085.zip", ".zip/"}) {
    for (const char* id : {"ana/tool", "ana/gone"}) {
      out.push_back({"delete_version refuses the name",
                     [](World& w) {
                       // Stored for both ids. With ana/gone the answer must still be the one about
                       // the name, which shows that the name is checked before the id.
                       w.stored();
                       w.put_version("main", kC1);
                     },
                     "delete_version",
                     std::string(R"({"id":")") + id + R"(","fileName":")" + name + "\"}",
                     bad_name,
                     [](World& w, const Answer&) {
                       EXPECT_EQ(w.files_in(w.folder()).size(), 1u);
                       EXPECT_TRUE(w.events().empty());
                     }});
    }
  }
  // Only what the repository's view lists can go: any other name in its folder counts as a
  // file that is not there, and nothing is deleted.
  const std::string listed_name = version_file_name("tool", "main", test::test_epoch(), kC1);
  // Each name differs from a deletable version in one respect: form, branch, repository, kind of
  // file, or not being there. The minute offsets keep the last three apart, as they share branch
  // and sha.
  const struct {
    const char* what;
    std::string name;
  } unlisted[] = {
      {"a ZIP of the user's", "notes.zip"},
      {"a version of a branch the repository does not follow",
       version_file_name("tool", "dev", test::test_epoch(), kC1)},
      {"a version of another repository",
       version_file_name("tools", "main", test::test_epoch(), kC1)},
      {"a link named as a version", version_file_name("tool", "main", test::test_epoch(), kC2)},
      {"a folder named as a version",
       version_file_name("tool", "main", test::test_epoch() + std::chrono::minutes(1), kC2)},
      {"a missing version",
       version_file_name("tool", "main", test::test_epoch() + std::chrono::minutes(2), kC2)},
  };
  for (const auto& u : unlisted) {
    out.push_back(
        {u.what,
         [](World& w) {
           // Every row gets the same full folder, so the rows differ only in the name they ask
           // for.
           w.stored();
           w.put_version("main", kC1);
           test::write_file(w.folder() / "notes.zip", "mine");
           test::write_file(w.folder() / version_file_name("tool", "dev", test::test_epoch(), kC1),
                            "x");
           test::write_file(
               w.folder() / version_file_name("tools", "main", test::test_epoch(), kC1), "x");
           test::write_file(w.dir / "elsewhere.zip", "theirs");
           // The target exists, so the refusal cannot come from a dangling link.
           fs::create_symlink(
               w.dir / "elsewhere.zip",
               w.folder() / version_file_name("tool", "main", test::test_epoch(), kC2));
           fs::create_directories(
               w.folder() /
               version_file_name("tool", "main", test::test_epoch() + std::chrono::minutes(1), kC2));
         },
         "delete_version", to_compact(Json{{"id", "ana/tool"}, {"fileName", u.name}}),
         std::pair<std::string, std::string>{
             "Konnte nicht gelöscht werden: No such file or directory",
             "Couldn’t delete: No such file or directory"},
         [listed_name](World& w, const Answer&) {
           // The listed version, notes.zip, the dev version, the one of "tools", the link and the
           // folder make six. The "missing" name is the one that is not created.
           EXPECT_EQ(w.files_in(w.folder()).size(), 6u);
           EXPECT_TRUE(fs::exists(w.folder() / listed_name));
           EXPECT_EQ(test::read_file(w.dir / "elsewhere.zip"), "theirs");
           EXPECT_TRUE(log_entries(*w.engine).empty());
           EXPECT_TRUE(w.events().empty());
         }});
  }
  return out;
}

TEST(Commands, Table) {
  for (const Case& c : cases()) {
    for (const bool english : {false, true}) {
      // Without a rejection text there is nothing to compare in English, so such a row runs once.
      if (english && !c.rejected) continue;
      SCOPED_TRACE(std::string(c.what) + (english ? " (English)" : "") + ": " + c.args);
      // The language is global to the process, so it is set for every run and before the world is
      // made.
      set_lang_english(english);
      // A new world for each run: no setting, file, event or log entry carries over from one row
      // to the next.
      World w;
      if (c.given) c.given(w);
      const Answer a = w.call(c.command, c.args);
      if (c.rejected) {
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text, english ? c.rejected->second : c.rejected->first);
      }
      if (c.then) c.then(w, a);
    }
  }
  // Back to German, so that tests running later in the same process do not depend on the last row.
  set_lang_english(false);
}

// The folder dialog of choose_backup_dir, answered by the dialog fake in each way it can end.
TEST(Commands, ChooseBackupDirFollowsTheDialog) {
  struct DialogCase {
    const char* what;
    // Also decides where the dialog has to open, checked at the end of the loop.
    bool folder_set;
    std::function<void(World&)> answer;
    std::optional<std::string> rejected;  // else: answered
    bool stored;                          // the picked folder is the backup folder afterwards
  };
  // A reply has three forms: a value holding a path (picked), a value holding nothing (cancelled),
  // and an error. Queueing no answer is the fourth way, which the command reports as a closed
  // channel.
  const std::vector<DialogCase> cases = {
      {"picked", false,
       [](World& w) { w.dialogs->queue(DialogAnswer{std::optional<fs::path>(w.dir / "picked")}); },
       {}, true},
      {"cancelled", true,
       [](World& w) { w.dialogs->queue(DialogAnswer{std::optional<fs::path>()}); }, {}, false},
      {"failed", false,
       [](World& w) { w.dialogs->queue(unexpected(std::string("The selection is not a local file."))); },
       "The selection is not a local file.", false},
      {"never answered", true, [](World& w) { w.dialogs->queue_no_answer(); }, "channel closed",
       false},
      {"picked a folder that cannot be made", false,
       [](World& w) {
         // `file` is an ordinary file, so no folder can be made below it.
         test::write_file(w.dir / "file", "x");
         w.dialogs->queue(DialogAnswer{std::optional<fs::path>(w.dir / "file" / "sub")});
       },
       "Ordner konnte nicht angelegt werden: Not a directory", false},
  };
  set_lang_english(false);
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    if (!c.folder_set) w.set_settings([](Settings& s) { s.backupDir.reset(); });
    // Read after the setup, so it is empty in the cases that start without a folder; "unchanged"
    // then means still empty.
    const std::optional<std::string> before = w.settings().backupDir;
    // Has to be queued before the call, because call() does not return until the command has
    // answered, and the command waits for the dialog.
    c.answer(w);
    const Answer a = w.call("choose_backup_dir", "{}");
    if (c.rejected) {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text, *c.rejected);
    } else {
      EXPECT_TRUE(a.ok) << a.text;
    }
    if (c.stored) {
      EXPECT_EQ(w.settings().backupDir, std::optional<std::string>((w.dir / "picked").string()));
      EXPECT_EQ(a.value()["settings"]["backupDir"], (w.dir / "picked").string());
      // The picked folder did not exist before; the command made it.
      EXPECT_TRUE(fs::is_directory(w.dir / "picked"));
    } else {
      EXPECT_EQ(w.settings().backupDir, before);
      // Cancelling is not an error: the command answers null and leaves the settings alone. The
      // failed cases had their text checked above.
      if (a.ok) {
        EXPECT_EQ(a.text, "null");
      }
    }
    const auto asked = w.dialogs->asked();
    // Exactly one dialog in each case, so a failure does not make the command ask again.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, "folder");
    EXPECT_EQ(asked[0].options.title, "Backup-Ordner wählen");
    // The dialog opens at the current backup folder if one is set, and otherwise at the program's
    // folder.
    EXPECT_EQ(asked[0].options.start_folder,
              c.folder_set ? fs::path(w.backups()) : w.engine->program_dir);
    // Lets tasks the command may have started finish before this world goes out of scope.
    w.engine->tasks().wait_idle();
  }
}

}  // namespace
}  // namespace qel
