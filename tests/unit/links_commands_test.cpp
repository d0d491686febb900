// The link policy, the folder commands, revealing a backup and the clipboard, through the
// dispatcher with real folders and files and the recording fakes of the opener and clipboard.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "commands/dispatcher.h"
#include "core/lang.h"
#include "support/command_call.h"
#include "support/recording_app_handle.h"
#include "support/shell_fakes.h"
#include "support/test_engine.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, because an ofstream does not make them and would fail without
// a word. The temporary stream closes at the end of the statement, so the file is complete when
// the function returns.
void write_file(const fs::path& p, const std::string& text = "PK") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Fixture around one call through the dispatcher. te stays empty until make_engine runs, and call
// then passes a null engine, which is how the link and clipboard tests work without any
// configuration.
class LinksCommands : public ::testing::Test {
 protected:
  // The expected texts are German by default. The language is set before and after each test, so a
  // test that ends in English does not change the texts the next one sees.
  void SetUp() override { set_lang_english(false); }
  void TearDown() override { set_lang_english(false); }

  // An engine with the backup folder "backups" and the repository ana/tool on the GitHub host.
  void make_engine(bool with_backup_dir = true) {
    // Must come before the configuration is built: backups() reads te->dir and gives an empty path
    // while te is null, which would put an empty text into backupDir. A second call replaces the
    // engine but keeps the opener and clipboard fakes.
    te = std::make_unique<test::TestEngine>();
    AppConfig config;
    if (with_backup_dir) config.settings.backupDir = backups().string();
    config.repos = {test::stored_repo("ana/tool", "github.com", "ana", "tool")};
    te->restart(std::move(config));
  }
  // Empty without an engine, in which case repo_dir() would be the relative path ana/tool. Tests
  // that touch files therefore call make_engine first.
  fs::path backups() const { return te ? te->dir / "backups" : fs::path(); }
  fs::path repo_dir() const { return backups() / "ana" / "tool"; }

  // "ok <json>" or "err <text>".
  std::string call(const std::string& name, const Json& args = Json::object()) {
    test::CommandAnswer a =
        test::call_command(name, to_compact(args), te ? te->engine : nullptr, app);
    return (a.ok ? "ok " : "err ") + a.text;
  }
  // Entries begin with "url ", "path " or "reveal ", so a comparison checks the way something was
  // opened as well as what was opened.
  std::vector<std::string> opened() const { return opener->calls(); }

  std::unique_ptr<test::TestEngine> te;
  std::shared_ptr<test::FakeOpener> opener = std::make_shared<test::FakeOpener>();
  std::shared_ptr<test::FakeClipboard> clipboard = std::make_shared<test::FakeClipboard>();
  // Members are initialised in the order they are declared, so opener and clipboard must stay
  // above this one: the lambda copies both pointers. Sharing them lets a test set failures or
  // texts after the handle is built.
  std::shared_ptr<test::RecordingAppHandle> app = [this] {
    auto a = std::make_shared<test::RecordingAppHandle>();
    a->opener_port = opener;
    a->clipboard_port = clipboard;
    return a;
  }();
};

TEST_F(LinksCommands, OpenUrlPolicy) {
  const char* const refused = "err Dieser Link wird aus Sicherheitsgründen nicht geöffnet.";
  struct Case {
    std::string url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"https://github.com/ana/tool", true},
      {"https://github.com/", true},  // a bare prefix
      {"https://docs.github.com/en/authentication", true},
      {"https://gitlab.com/group/sub/tool", true},
      {"https://console.anthropic.com/settings/keys", true},
      {"https://gitlab.example.org/g/p", true},
      {"https://gitlab.example.org:8443/x", true},
      {"https://GitLab.Example.ORG/x", true},  // a GitLab host in any letter case
      {"https://gitlab.example.org", true},    // the host part runs to the end
      {"http://github.com/ana/tool", false},
      {"HTTPS://github.com/ana/tool", false},
      {"https://GITHUB.com/ana/tool", false},  // the fixed prefixes are exact
      {"https://github.com", false},
      {"https://github.com.evil.example/", false},
      {"https://example.com/gitlab.example.org/", false},
      {"https://gitlab.x@evil.example/", false},
      {"https://user@gitlab.example.org/", false},
      {"https://gitlab.example.org\\@evil.example/", false},
      {"https://gitlab.example.org\\evil.example/", false},
      {"https://gitlab.exa mple.org/", false},
      {"https://gitlab.example.org\t/", false},
      {std::string("https://gitlab.example.org\0/", 29), false},
      {"https://gitlab.example.org:0/", false},
      {"https://gitlab.example.org:/", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  // Collects the accepted links in table order. The comparison after the loop then shows that
  // refused links did not reach the opener and that accepted ones arrived unchanged, with the
  // capitals of GitLab.Example.ORG kept.
  std::vector<std::string> expected_calls;
  for (const Case& c : cases) {
    EXPECT_EQ(call("open_url", {{"url", c.url}}), c.opens ? "ok null" : refused) << c.url;
    if (c.opens) expected_calls.push_back("url " + c.url);
  }
  EXPECT_EQ(opened(), expected_calls);

  opener->set_failure("no browser here");
  EXPECT_EQ(call("open_url", {{"url", "https://github.com/x"}}), "err no browser here");
  // The refusal text follows the language at the time of the call.
  set_lang_english(true);
  EXPECT_EQ(call("open_url", {{"url", "http://github.com/x"}}),
            "err For security reasons, this link won’t be opened.");
}

TEST_F(LinksCommands, FolderCommandsOpenFoldersOnly) {
  // With no backup folder set, the data folder still opens while the two backup commands fail
  // before the opener is reached, so its log holds a single entry.
  make_engine(/*with_backup_dir=*/false);
  EXPECT_EQ(call("open_data_dir"), "ok null");
  EXPECT_EQ(call("open_backup_dir"), "err Kein Backup-Ordner festgelegt.");
  EXPECT_EQ(call("open_repo_folder", {{"id", "ana/tool"}}), "err Kein Backup-Ordner festgelegt.");
  EXPECT_EQ(opened(), std::vector<std::string>{"path " + te->engine->data_dir.string()});

  make_engine();
  // The opener outlives the first engine, so its earlier entry would otherwise show up in the next
  // comparison.
  opener->clear_calls();
  // A backup folder that is gone is made again and opened.
  EXPECT_EQ(call("open_backup_dir"), "ok null");
  EXPECT_TRUE(fs::is_directory(backups()));
  // An unknown id gets the same answer as a missing setting, although the backup folder exists by
  // now.
  EXPECT_EQ(call("open_repo_folder", {{"id", "nobody/else"}}), "err Kein Backup-Ordner festgelegt.");
  EXPECT_EQ(call("open_repo_folder", {{"id", "ana/tool"}}),
            "err Für dieses Repository gibt es noch keine Sicherung.");
  // Unlike the backup folder, a repository folder is not made by the command. The test has to
  // create it before the same call succeeds.
  fs::create_directories(repo_dir());
  EXPECT_EQ(call("open_repo_folder", {{"id", "ana/tool"}}), "ok null");
  EXPECT_EQ(opened(), (std::vector<std::string>{"path " + backups().string(),
                                                "path " + repo_dir().string()}));

  // A file where a folder should be is never handed on: its default program could run it.
  opener->clear_calls();
  // The path is still a folder here, and a file cannot be written over a folder, so it is removed
  // first. The same holds for backups() below.
  fs::remove_all(repo_dir());
  write_file(repo_dir(), "#!/bin/sh\n");
  EXPECT_EQ(call("open_repo_folder", {{"id", "ana/tool"}}),
            "err Für dieses Repository gibt es noch keine Sicherung.");
  fs::remove_all(backups());
  write_file(backups(), "#!/bin/sh\n");
  EXPECT_EQ(call("open_backup_dir"), "err Kein Backup-Ordner festgelegt.");
  EXPECT_TRUE(opened().empty());

  // Puts a real folder back, so that the error that follows can only come from the opener and not
  // from the folder check.
  fs::remove_all(backups());
  fs::create_directories(backups());
  opener->set_failure("no file manager");
  EXPECT_EQ(call("open_backup_dir"), "err no file manager");
}

TEST_F(LinksCommands, RevealShowsOneBackupFileAndNeverOpensIt) {
  make_engine();
  const fs::path zip = repo_dir() / "tool_main_2025-03-01_120000_abcdef1.zip";
  write_file(zip);
  // Files where the refused names would lead: none of them is looked at or shown.
  write_file(backups() / "ana" / "x.zip");
  write_file(repo_dir() / "a" / "b");
  write_file(repo_dir() / "a" / "b.zip");
  // The decoys exist, so a lookup without a name check would find them: "../x.zip" leads from
  // ana/tool to ana/x.zip. The backslash and "C:" are path syntax on Windows. "x.ZIP" shows that
  // the ending is compared exactly, and "a..b.zip" that two dots are refused even inside a name.
  // The NUL name needs its length of 6, or it would shrink to "x" and fail for lacking the ending.
  for (const std::string& name :
       {std::string("../x.zip"), std::string("a/b"), std::string("a/b.zip"), std::string("a\\b.zip"),
        std::string("C:x.zip"), std::string("x.ZIP"), std::string("a..b.zip"), std::string(""),
        std::string("x\x01.zip"), std::string("x\0.zip", 6), std::string("..")}) {
    EXPECT_EQ(call("reveal_version", {{"id", "ana/tool"}, {"fileName", name}}),
              "err Datei nicht gefunden.")
        << name;
  }
  // The file name is a good one and the file exists, so only the unknown id can cause this
  // refusal.
  EXPECT_EQ(call("reveal_version", {{"id", "no/such"}, {"fileName", zip.filename().string()}}),
            "err Datei nicht gefunden.");
  // A name that passes the check but has no file gets a different text. That difference shows that
  // the names in the loop were refused for their form, not for being absent.
  EXPECT_EQ(call("reveal_version", {{"id", "ana/tool"}, {"fileName", "gone.zip"}}),
            "err Die Datei existiert nicht mehr.");
  // Has an acceptable name and exists, but is no regular file.
  fs::create_directories(repo_dir() / "folder.zip");
  EXPECT_EQ(call("reveal_version", {{"id", "ana/tool"}, {"fileName", "folder.zip"}}),
            "err Datei nicht gefunden.");
  EXPECT_TRUE(opened().empty());

  EXPECT_EQ(call("reveal_version", {{"id", "ana/tool"}, {"fileName", zip.filename().string()}}),
            "ok null");
  EXPECT_EQ(opened(), std::vector<std::string>{"reveal " + zip.string()});

  set_lang_english(true);
  EXPECT_EQ(call("reveal_version", {{"id", "ana/tool"}, {"fileName", "gone.zip"}}),
            "err The file no longer exists.");
}

TEST_F(LinksCommands, ClipboardTextAsThePageGetsIt) {
  std::string long_text;
  // Alternates characters of one and two bytes, so 20,000 characters are 30,000 bytes. A limit
  // counted in bytes would cut at another place and fail the comparison.
  for (int i = 0; i < 25000; ++i) long_text += (i % 2 ? "ä" : "a");
  std::string first_20000;
  for (int i = 0; i < 20000; ++i) first_20000 += (i % 2 ? "ä" : "a");
  struct Case {
    const char* name;
    std::optional<std::string> held;
    Json answer;
  };
  // An empty clipboard text and no text at all stay apart: "" against null. The invalid byte comes
  // back as U+FFFD. Its literal is split because \xff followed directly by b would be read as one
  // longer escape.
  const std::vector<Case> cases = {
      {"plain", "hello", "hello"},
      {"25,000 characters", long_text, first_20000},
      {"a NUL ends it", std::string("ab\0cd", 5), "ab"},
      {"empty", "", ""},
      {"no text or busy", std::nullopt, nullptr},
      {"not UTF-8", std::string("a\xff" "b"), "a\xEF\xBF\xBD" "b"},
  };
  for (const Case& c : cases) {
    clipboard->set_text(c.held);
    EXPECT_EQ(call("read_clipboard"), "ok " + to_compact(c.answer)) << c.name;
  }

  // Writing an empty text is a real write: it replaces the text left by the last case and leaves
  // "", not the absence of text.
  EXPECT_EQ(call("write_clipboard", {{"text", ""}}), "ok null");
  EXPECT_EQ(clipboard->text(), std::optional<std::string>(""));
  EXPECT_EQ(call("write_clipboard", {{"text", "ü copy"}}), "ok null");
  EXPECT_EQ(call("read_clipboard"), "ok \"ü copy\"");

  // The error is a translated opening followed by the cause exactly as the clipboard port gave it.
  clipboard->set_write_failure(kClipboardBusyCause);
  EXPECT_EQ(call("write_clipboard", {{"text", "x"}}),
            std::string("err Kopieren nicht möglich: ") + kClipboardBusyCause);
  clipboard->set_write_failure(kClipboardPlaceCause);
  set_lang_english(true);
  EXPECT_EQ(call("write_clipboard", {{"text", "x"}}),
            std::string("err Couldn’t copy: ") + kClipboardPlaceCause);
}

// A clipboard whose owner answers later, as a real one does through the main loop: the
// command answers then, once, and not before.
class LaterClipboard : public ClipboardPort {
 public:
  // Only stores the callback and returns, so the test decides when the answer comes. There is room
  // for one callback; a second read would replace the first.
  void read_text(std::function<void(std::optional<std::string>)> done) override {
    pending = std::move(done);
  }
  Expected<void, std::string> write_text(const std::string&) override { return {}; }
  std::function<void(std::optional<std::string>)> pending;
};

// Goes to invoke_handler directly, because call() hands back a finished answer and could not show
// the time in between.
TEST_F(LinksCommands, AClipboardThatAnswersLaterAnswersTheCallThen) {
  auto later = std::make_shared<LaterClipboard>();
  auto shell = std::make_shared<test::RecordingAppHandle>();
  shell->clipboard_port = later;
  std::mutex m;
  std::vector<std::string> answers;
  ASSERT_TRUE(invoke_handler("read_clipboard", CommandArgs(), nullptr, shell,
                             [&](bool ok, std::string text) {
                               std::lock_guard lk(m);
                               answers.push_back((ok ? "ok " : "err ") + text);
                             }));
  // Calling an empty std::function throws, and on the thread below that would end the whole test
  // program, so the test stops here instead.
  ASSERT_TRUE(later->pending);
  {
    std::lock_guard lk(m);
    EXPECT_TRUE(answers.empty());
  }
  std::thread owner([&] { later->pending(std::string("later")); });
  // After the join the callback has finished, so answers can be read without the lock. The single
  // element shows that the call was answered once.
  owner.join();
  EXPECT_EQ(answers, std::vector<std::string>{"ok \"later\""});
}

}  // namespace
}  // namespace qel
