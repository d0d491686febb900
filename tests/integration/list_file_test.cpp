// Exporting the repository list to a file and importing list files and free text, through the
// dispatcher with the dialog fake, real files and the loopback git server that verifies every
// repository the import adds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/list_file.h"
#include "core/lang.h"
#include "engine/activity_log.h"
#include "support/backup_world.h"
#include "support/command_call.h"
#include "support/recording_app_handle.h"
#include "support/shell_fakes.h"
#include "support/test_engine.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::BackupWorld;

class ListFile : public ::testing::Test {
 protected:
  explicit ListFile(bool with_backup_dir = true) : w(AppConfig{}, with_backup_dir) {
    set_lang_english(false);
    w.peer.repo("ana", "tool").commit("main", {{"a.txt", "1"}});
    w.peer.repo("ana", "tool").branch("dev", "main");
    w.peer.repo("ana", "lib").commit("main", {{"b.txt", "2"}});
  }
  ~ListFile() override {
    w.engine->tasks().wait_idle();
    set_lang_english(false);
  }

  test::CommandAnswer call(const std::string& name) {
    return test::call_command(name, "{}", w.engine, app);
  }
  // Imports the file `name` (in the test's folder) holding `content`.
  test::CommandAnswer import_text(const std::string& content, const std::string& name = "l.json") {
    const fs::path file = w.dir / name;
    test::write_file(file, content);
    dialogs->queue(DialogAnswer{std::optional<fs::path>(file)});
    return call("import_list");
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const RepoEntry& r : w.engine->stored.copy().repos) out.push_back(r.id);
    return out;
  }
  // "watchOnly,paused" of a stored repository.
  std::string flags(const std::string& id) {
    const auto r = w.repo(id);
    if (!r) return "missing";
    return std::string(r->watchOnly ? "w" : "-") + (r->paused ? "p" : "-");
  }

  BackupWorld w;
  std::shared_ptr<test::FakeDialogs> dialogs = std::make_shared<test::FakeDialogs>();
  std::shared_ptr<test::RecordingAppHandle> app = [this] {
    auto a = std::make_shared<test::RecordingAppHandle>();
    a->dialog_port = dialogs;
    return a;
  }();
};

class ListFileWithoutBackupFolder : public ListFile {
 protected:
  ListFileWithoutBackupFolder() : ListFile(false) {}
};

TEST_F(ListFile, ExportWritesTheGoldenFormThroughTheSaveDialog) {
  RepoEntry a = test::stored_repo("ana/tool", "github.com", "ana", "tool");
  a.paused = true;
  RepoEntry b = test::stored_repo("ana/tool#dev", "github.com", "ana", "tool");
  b.branch = "dev";
  b.watchOnly = true;
  b.ai = AiInfo{"Werkzeug für Spiele", "Werkzeug", std::nullopt, "s", {}, "m", std::nullopt,
                std::nullopt};
  RepoEntry c = test::stored_repo("gitlab.example.org:gruppe/ünter/proj", "gitlab.example.org",
                       "gruppe/Ünter", "proj");
  w.engine->stored.with([&](AppConfig& cfg) { cfg.repos = {a, b, c}; });
  w.clock->set(w.clock->now() + std::chrono::milliseconds(250));

  const fs::path target = w.dir / "out" / "list.json";
  fs::create_directories(target.parent_path());
  test::write_file(target, "old content that is longer than nothing");
  dialogs->queue(DialogAnswer{std::optional<fs::path>(target)});
  test::CommandAnswer answer = call("export_list");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, to_compact(Json(target.string())));
  EXPECT_EQ(test::read_file(target),
            test::read_file(fs::path(QEL_FIXTURES_DIR) / "list_export_golden.json"));
  // Replaced by a rename: nothing else is left in the folder.
  EXPECT_EQ(w.files_in(target.parent_path()), std::vector<std::string>{"list.json"});

  const auto asked = dialogs->asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, "save");
  EXPECT_EQ(asked[0].options.title, "Liste exportieren");
  EXPECT_EQ(asked[0].options.default_file_name, "qel-liste-2025-03-01.json");
  ASSERT_EQ(asked[0].options.filters.size(), 1u);
  EXPECT_EQ(asked[0].options.filters[0].name, "Qel");
  EXPECT_EQ(asked[0].options.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(log_entries(*w.engine).front().message, "Liste exportiert: " + target.string());
  EXPECT_EQ(log_entries(*w.engine).front().level, "info");

  // An empty list still writes the file.
  w.engine->stored.with([&](AppConfig& cfg) { cfg.repos.clear(); });
  dialogs->queue(DialogAnswer{std::optional<fs::path>(target)});
  ASSERT_TRUE(call("export_list").ok);
  EXPECT_NE(test::read_file(target).find("\"repos\": [],\n"), std::string::npos);
}

TEST_F(ListFile, ExportFailuresAndCancelLeaveTheOldFile) {
  const std::size_t log_before = log_entries(*w.engine).size();
  // Cancelled: nothing written, nothing logged.
  EXPECT_EQ(call("export_list").text, "null");
  dialogs->queue(unexpected(std::string("portal error")));
  EXPECT_EQ(call("export_list").text, "portal error");

  // A target that cannot be replaced (a folder of that name) keeps what it holds, and no
  // temporary file stays behind.
  const fs::path target = w.dir / "out" / "list.json";
  test::write_file(target / "keep.txt", "mine");
  dialogs->queue(DialogAnswer{std::optional<fs::path>(target)});
  test::CommandAnswer a = call("export_list");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text.rfind("Die Datei konnte nicht geschrieben werden: ", 0), 0u) << a.text;
  EXPECT_EQ(test::read_file(target / "keep.txt"), "mine");
  EXPECT_EQ(w.files_in(target.parent_path()), std::vector<std::string>{"list.json"});
  EXPECT_EQ(log_entries(*w.engine).size(), log_before);

  set_lang_english(true);
  dialogs->queue(DialogAnswer{std::optional<fs::path>(w.dir / "no" / "such" / "x.json")});
  EXPECT_EQ(call("export_list").text.rfind("Couldn’t write the file: ", 0), 0u);
}

// A name as long as the folder takes is written, and so is its temporary file beside it.
TEST_F(ListFile, ExportToANameOfTheLongestLengthTheFolderTakes) {
  const fs::path target = w.dir / "out" / (std::string(250, 'l') + ".json");
  fs::create_directories(target.parent_path());
  dialogs->queue(DialogAnswer{std::optional<fs::path>(target)});
  test::CommandAnswer a = call("export_list");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(w.files_in(target.parent_path()),
            std::vector<std::string>{target.filename().string()});
  EXPECT_NE(test::read_file(target).find("\"qel\": \"liste\""), std::string::npos);
}

TEST_F(ListFile, ADialogThatNeverAnswersClosesTheChannel) {
  for (const char* command : {"export_list", "import_list"}) {
    dialogs->queue_no_answer();
    test::CommandAnswer a = call(command);
    EXPECT_FALSE(a.ok) << command;
    EXPECT_EQ(a.text, "channel closed") << command;
  }
}

TEST_F(ListFile, ImportBothStrictShapesCopiesTheFlags) {
  const std::string object_form = R"({"qel":"liste","version":7,"extra":{"x":[1,2]},"repos":[
    {"url":"https://github.com/ana/tool","watchOnly":true,"paused":true,"title":"x"},
    {"url":"https://github.com/ana/tool","watchOnly":false},
    {"url":"https://github.com/ana/tool/tree/dev","paused":true},
    {"url":"https://github.com/ana/lib"}]})";
  test::CommandAnswer a = import_text(object_form);
  ASSERT_TRUE(a.ok) << a.text;
  const Json result = parse_json_strict(a.text);
  std::vector<std::string> added = result["added"].get<std::vector<std::string>>();
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{"ana/lib", "ana/tool", "ana/tool (dev)"}));
  // The first entry of a link gives its flags.
  EXPECT_EQ(flags("ana/tool"), "wp");
  EXPECT_EQ(flags("ana/tool#dev"), "-p");
  EXPECT_EQ(flags("ana/lib"), "--");
  EXPECT_EQ(log_entries(*w.engine).front().message, "3 Repositories aus einer Liste importiert");
  const auto asked = dialogs->asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, "open");
  EXPECT_EQ(asked[0].options.title, "Liste importieren");
  EXPECT_EQ(asked[0].options.filters[0].extensions, (std::vector<std::string>{"json", "txt"}));

  // With a backup folder the new repositories are checked, and their first backups stored.
  w.engine->tasks().wait_idle();
  EXPECT_FALSE(w.files_in(w.backups() / "ana" / "lib").empty());

  // The array shape: [[url, watchOnly, paused], ...] inside a one-element array.
  w.engine->stored.with([](AppConfig& c) { c.repos.clear(); });
  a = import_text(R"([[["https://github.com/ana/lib",true,false],["https://github.com/ana/tool"]]])");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(flags("ana/lib"), "w-");
  EXPECT_EQ(flags("ana/tool"), "--");
}

TEST_F(ListFile, FlagsFollowAUrlThatDiffersOnlyInLetterCase) {
  test::CommandAnswer a = import_text(R"({"repos":[
    {"url":"HTTPS://GITHUB.COM/ana/tool","watchOnly":true},
    {"url":"https://github.com/ana/lib/","watchOnly":true}]})");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(parse_json_strict(a.text)["added"].size(), 2u) << a.text;
  EXPECT_EQ(flags("ana/tool"), "w-");
  // A trailing slash is not lower-casing: the link differs, no flags.
  EXPECT_EQ(flags("ana/lib"), "--");
}

TEST_F(ListFile, TextThatIsNoListIsReadAsFreeText) {
  struct Case {
    const char* name;
    std::string text;
  };
  // A list as written by hand after an export: entries on lines of their own.
  auto list = [](const std::string& before, const std::string& flag, const std::string& after) {
    return before + "{\n  \"repos\": [\n    {\n      \"url\": \"https://github.com/ana/tool\",\n" +
           "      \"watchOnly\": " + flag + "\n    }" + after;
  };
  const std::vector<Case> cases = {
      {"byte-order mark", list("\xEF\xBB\xBF", "true", "\n  ]\n}")},
      {"trailing comma", list("", "true", ",\n  ]\n}")},
      {"trailing text", list("", "true", "\n  ]\n}\nmore")},
      {"flag of the wrong type", list("", "1", "\n  ]\n}")},
      {"repos twice", "{ \"repos\": [],\n" + list("", "true", "\n  ]\n}").substr(2)},
      {"plain lines", "my repos:\nhttps://github.com/ana/tool watchOnly\n"},
  };
  for (const Case& c : cases) {
    w.engine->stored.with([](AppConfig& cfg) { cfg.repos.clear(); });
    test::CommandAnswer a = import_text(c.text, "list.txt");
    ASSERT_TRUE(a.ok) << c.name << ": " << a.text;
    EXPECT_EQ(parse_json_strict(a.text)["added"], Json::array({"ana/tool"})) << c.name << a.text;
    EXPECT_EQ(flags("ana/tool"), "--") << c.name;
  }

  // An empty list gives the adder an empty text.
  w.engine->stored.with([](AppConfig& cfg) { cfg.repos.clear(); });
  test::CommandAnswer a = import_text(R"({"repos":[]})");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(parse_json_strict(a.text)["added"], Json::array());
  EXPECT_TRUE(ids().empty());
}

TEST_F(ListFile, ReadingRefusalsAndTheSizeLimit) {
  const std::string line = "https://github.com/ana/tool\n";
  std::string exact = line + std::string(kMaxListFileBytes - line.size(), ' ');
  ASSERT_EQ(exact.size(), 5242880u);
  test::CommandAnswer a = import_text(exact, "big.txt");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(parse_json_strict(a.text)["added"], Json::array({"ana/tool"}));

  const std::size_t stored_before = ids().size();
  EXPECT_EQ(import_text(exact + " ", "bigger.txt").text, "Die Datei ist zu groß für eine Liste.");
  EXPECT_EQ(import_text("https://github.com/ana/lib \xff\xfe", "bad.txt").text,
            "Die Datei konnte nicht gelesen werden: stream did not contain valid UTF-8");

  // A FIFO is refused at once instead of waiting for a writer forever.
  const fs::path fifo = w.dir / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dialogs->queue(DialogAnswer{std::optional<fs::path>(fifo)});
  EXPECT_EQ(call("import_list").text, "Die Datei konnte nicht gelesen werden: not a regular file");
  dialogs->queue(DialogAnswer{std::optional<fs::path>(w.dir.path())});
  EXPECT_EQ(call("import_list").text, "Die Datei konnte nicht gelesen werden: not a regular file");

  // A file that is gone: the system's text alone.
  dialogs->queue(DialogAnswer{std::optional<fs::path>(w.dir / "gone.json")});
  EXPECT_EQ(call("import_list").text, "No such file or directory");
  EXPECT_EQ(call("import_list").text, "null");  // cancelled
  EXPECT_EQ(ids().size(), stored_before);

  set_lang_english(true);
  EXPECT_EQ(import_text(exact + " ", "bigger.txt").text, "The file is too large to be a list.");
}

TEST_F(ListFile, ExportedListImportsAgainAndTwiceGivesOnlyDuplicates) {
  const std::string file_text = R"({"repos":[
    {"url":"https://github.com/ana/tool/tree/dev","watchOnly":true,"paused":true},
    {"url":"https://github.com/ana/lib","watchOnly":false,"paused":true}]})";
  ASSERT_TRUE(import_text(file_text).ok);
  w.engine->tasks().wait_idle();

  // Round trip: export, forget everything, import the exported file.
  const fs::path exported = w.dir / "exported.json";
  dialogs->queue(DialogAnswer{std::optional<fs::path>(exported)});
  ASSERT_TRUE(call("export_list").ok);
  w.engine->stored.with([](AppConfig& c) { c.repos.clear(); });
  dialogs->queue(DialogAnswer{std::optional<fs::path>(exported)});
  test::CommandAnswer a = call("import_list");
  ASSERT_TRUE(a.ok) << a.text;
  std::vector<std::string> again = ids();
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<std::string>{"ana/lib", "ana/tool#dev"}));
  EXPECT_EQ(flags("ana/tool#dev"), "wp");
  EXPECT_EQ(flags("ana/lib"), "-p");
  EXPECT_EQ(w.repo("ana/tool#dev")->branch, std::optional<std::string>("dev"));
  w.engine->tasks().wait_idle();

  // Once more: only duplicates; the import saves, logs and sends nothing of its own.
  const std::string saved = test::read_file(w.engine->config_file);
  const std::size_t log_size = log_entries(*w.engine).size();
  w.sink->clear();
  dialogs->queue(DialogAnswer{std::optional<fs::path>(exported)});
  a = call("import_list");
  ASSERT_TRUE(a.ok) << a.text;
  const Json result = parse_json_strict(a.text);
  EXPECT_EQ(result["added"], Json::array());
  EXPECT_EQ(result["duplicates"].size(), 2u);
  EXPECT_EQ(test::read_file(w.engine->config_file), saved);
  EXPECT_EQ(log_entries(*w.engine).size(), log_size);
  EXPECT_TRUE(w.sink->payloads("repo-updated").empty());
}

TEST_F(ListFileWithoutBackupFolder, ImportAddsAndLogsButChecksNothing) {
  test::CommandAnswer a = import_text("https://github.com/ana/lib");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(log_entries(*w.engine).front().message, "1 Repository aus einer Liste importiert");
  w.engine->tasks().wait_idle();
  EXPECT_FALSE(fs::exists(w.backups()));
  EXPECT_TRUE(w.archives.requests().empty());
}

}  // namespace
}  // namespace qel
