// The commands of the page's start (snapshot, ready signal, language, launcher values) and
// quit_app, through the dispatcher against a real Engine and a recording shell.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/version_files.h"
#include "commands/dispatcher.h"
#include "core/lang.h"
#include "core/start_args.h"
#include "engine/engine.h"
#include "engine/snapshot.h"
#include "engine/wire_json.h"
#include "support/recording_app_handle.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace qel {
namespace {

// Keeps the tray texts in order of arrival, so a test can count refreshes and read the latest one.
// The mutex lets a text arrive from one thread while the test reads on another.
class RecordingTooltip : public TrayTooltip {
 public:
  void set_tooltip(const std::string& text) override {
    std::lock_guard lk(m);
    texts.push_back(text);
  }
  // Returns a copy made under the lock, so the caller can go through it while further texts
  // arrive.
  std::vector<std::string> seen() {
    std::lock_guard lk(m);
    return texts;
  }
  std::mutex m;
  std::vector<std::string> texts;
};

// The id joins owner and name without the host: repo("alpha", "one") gets "alpha/one", which the
// snapshot test looks up again.
RepoEntry repo(const std::string& owner, const std::string& name) {
  RepoEntry e;
  e.id = owner + "/" + name;
  e.host = "github.com";
  e.owner = owner;
  e.name = name;
  e.addedAt = TimePoint{};
  return e;
}

class AppCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Language and start arguments are shared by the whole process, so both get a known value
    // before a test and are put back in TearDown.
    set_lang_english(false);
    remember_start_args({"qel"});
  }
  void TearDown() override {
    // Waits first, so that no task is still running when the language changes and the members go.
    // engine_ is null in a test that never called make_engine.
    if (engine_) engine_->tasks().wait_idle();
    set_lang_english(false);
    remember_start_args({});
  }

  // Called by the tests and not by SetUp, because start_hidden must be set before Engine::create
  // and the launcher test runs without an engine.
  void make_engine(bool start_hidden = false) {
    EngineInit init;
    init.paths = EnginePaths::in_data_dir(dir_.path(), dir_.path() / "data", false);
    // The engine gets the very recorders the fixture holds, so a test can read what was sent
    // without asking the engine.
    init.ports.tray = tooltip_;
    init.ports.events = events_;
    init.start_hidden = start_hidden;
    init.stored.repos = {repo("alpha", "one"), repo("beta", "two")};
    engine_ = Engine::create(std::move(init));
  }

  // Runs an immediate command; its answer as "ok <json>" or "err <text>".
  std::string call(const std::string& name, const std::string& args = "{}") {
    // Optional, so that a missing answer can be told from an empty one.
    std::optional<std::string> answer;
    // The callback writes to a local by reference. An answer that came after this function
    // returned would hit a dead variable, so only commands that answer during invoke_handler
    // belong here.
    bool known = invoke_handler(name, CommandArgs::from_text(args), engine_, app_,
                                [&](bool ok, std::string t) {
                                  answer = (ok ? "ok " : "err ") + t;
                                });
    EXPECT_TRUE(known) << name;
    EXPECT_TRUE(answer.has_value()) << name << " did not answer at once";
    return answer.value_or("");
  }

  // Members are destroyed in reverse order: engine_ lets go first, while the recorders and the
  // folder are still there.
  test::TempDir dir_;
  std::shared_ptr<RecordingTooltip> tooltip_ = std::make_shared<RecordingTooltip>();
  std::shared_ptr<test::RecordingSink> events_ = std::make_shared<test::RecordingSink>();
  std::shared_ptr<test::RecordingAppHandle> app_ = std::make_shared<test::RecordingAppHandle>();
  std::shared_ptr<Engine> engine_;
};

// The answer is written straight into text; it must be the document's compact text byte for
// byte, versions, escapes and non-ASCII text included, and fail as the document does.
TEST_F(AppCommandsTest, GetSnapshotAnswersTheWholeSnapshotCompact) {
  make_engine();
  const TimePoint t = test::test_epoch();
  engine_->stored.with([&](AppConfig& c) {
    c.settings.backupDir = (dir_.path() / "Backups").string();
    c.settings.autoCheck = false;  // no next check time, which moves with the clock
    c.repos[0].remote.defaultBranch = "main";
    c.repos[0].remote.sha = "0123456789abcdef0123456789abcdef01234567";
    // Covers multi-byte characters, quotes, a newline and a bare control character, the places
    // where two JSON writers are most likely to differ.
    c.repos[0].meta.description = "Werkzeuge – \"schön\"\n\x01";
  });
  // Writes three versions, dated 0, 25 and 50 hours before t and 10, 11 and 12 bytes long, so
  // their names and sizes all differ.
  for (int v = 0; v < 3; ++v)
    test::write_file(dir_.path() / "Backups" / "alpha" / "one" /
                         version_file_name("one", "main", t - std::chrono::hours(25 * v), "0123456"),
                     std::string(10 + v, 'z'));
  std::string answer = call("get_snapshot");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  // The expected text comes from a second, separate build, so nothing in the snapshot may change
  // between the two. substr(3) cuts off "ok ".
  EXPECT_EQ(answer.substr(3), to_compact(snapshot_to_json(build_snapshot(*engine_))));
  Json snap = parse_json_strict(answer.substr(3));
  std::vector<std::string> keys;
  for (const auto& [k, v] : snap.items()) keys.push_back(k);
  // The expected list is not alphabetical, so this also fixes the order in which the fields are
  // written.
  EXPECT_EQ(keys, (std::vector<std::string>{"settings", "repos", "run", "nextCheckAt", "paths",
                                            "version", "autostartActive"}));
  ASSERT_EQ(snap["repos"].size(), 2u);
  EXPECT_EQ(snap["repos"][0]["id"], "alpha/one");
  EXPECT_EQ(snap["repos"][0]["versions"].size(), 3u);

  // The byte 0xFF cannot occur in UTF-8, so the path has no JSON form and the whole command must
  // fail instead of answering with part of a snapshot.
  engine_->stored.with([](AppConfig& c) { c.settings.backupDir = std::string("/tmp/b\xff"); });
  EXPECT_EQ(call("get_snapshot"), "err path contains invalid UTF-8 characters");
}

TEST_F(AppCommandsTest, AppReadyMarksThePageReadyAndShowsTheWindow) {
  make_engine();
  EXPECT_EQ(call("app_ready"), "ok null");
  EXPECT_TRUE(engine_->ui_ready.load());
  EXPECT_EQ(app_->calls(), std::vector<std::string>{"show_and_focus main"});
  // A second call shows the window again.
  EXPECT_EQ(call("app_ready"), "ok null");
  EXPECT_EQ(app_->calls().size(), 2u);
}

// A config.json kept untouched in this run is the page's to know, once, when it is ready.
TEST_F(AppCommandsTest, AppReadyTellsOfAKeptStateFileOnce) {
  make_engine();
  // Sets the kept state by hand, so no unreadable config.json has to be loaded.
  engine_->kept_config_reason = "config.json ist unlesbar";
  engine_->keep_config_file.store(true);
  // Nothing is sent before the page reports ready; the two calls below must then yield one toast
  // between them.
  EXPECT_TRUE(events_->payloads("toast").empty());
  EXPECT_EQ(call("app_ready"), "ok null");
  EXPECT_EQ(call("app_ready"), "ok null");
  EXPECT_EQ(events_->payloads("toast"),
            std::vector<std::string>{"{\"kind\":\"error\",\"text\":\"Einstellungen konnten "
                                     "nicht gespeichert werden: config.json ist unlesbar\"}"});
}

TEST_F(AppCommandsTest, AppReadyAfterAHiddenStartLeavesTheWindowHidden) {
  make_engine(/*start_hidden=*/true);
  EXPECT_EQ(call("app_ready"), "ok null");
  // A hidden start holds back only the window; the page still counts as ready.
  EXPECT_TRUE(engine_->ui_ready.load());
  EXPECT_TRUE(app_->calls().empty());
}

TEST_F(AppCommandsTest, SetLangSwitchesOnlyForExactlyEn) {
  make_engine();
  struct Step {
    const char* lang;
    bool english_after;
    bool changed;  // menu rebuilt and tooltip refreshed
  };
  // Each step starts in the language the one before it left, and changed marks a real switch. "EN"
  // after "en" goes back to German and refreshes, while "en-US" after that finds German already
  // set and does nothing.
  const std::vector<Step> steps = {
      {"de", false, false},    {"en", true, true},  {"en", true, false}, {"EN", false, true},
      {"en-US", false, false}, {"en", true, true},  {"", false, true},   {"En", false, false},
  };
  for (const auto& s : steps) {
    app_->clear();
    // The tooltip recorder is not emptied between steps, so the step is judged by how much the
    // list grew.
    const std::size_t tips = tooltip_->seen().size();
    EXPECT_EQ(call("set_lang", Json{{"lang", s.lang}}.dump()), "ok null") << s.lang;
    EXPECT_EQ(lang_is_english(), s.english_after) << s.lang;
    if (s.changed) {
      EXPECT_EQ(app_->calls(), std::vector<std::string>{"rebuild_tray_menu"}) << s.lang;
      ASSERT_EQ(tooltip_->seen().size(), tips + 1) << s.lang;
    } else {
      EXPECT_TRUE(app_->calls().empty()) << s.lang;
      EXPECT_EQ(tooltip_->seen().size(), tips) << s.lang;
    }
  }
  // The tooltip follows the new language.
  call("set_lang", R"({"lang":"en"})");
  // The last step left German set, so this call is a real switch and the last recorded text is a
  // new one.
  EXPECT_NE(tooltip_->seen().back().find("repositories"), std::string::npos)
      << tooltip_->seen().back();
}

TEST_F(AppCommandsTest, LauncherThemeAndLanguageComeFromTheStartArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* theme;
    const char* lang;
  };
  // Values match in any letter case and come back in lower case, but option names must be exact.
  // The first occurrence decides: "blue" followed by "dark" gives null, not "dark". A missing
  // value and the "=" form give null too.
  const std::vector<Case> cases = {
      {{"qel"}, "null", "null"},
      {{"qel", "--theme", "DARK", "--lang", "EN"}, "\"dark\"", "\"en\""},
      {{"qel", "--theme", "light", "--lang", "de"}, "\"light\"", "\"de\""},
      {{"qel", "--theme"}, "null", "null"},
      {{"qel", "--lang"}, "null", "null"},
      {{"qel", "--theme", "blue", "--theme", "dark"}, "null", "null"},
      {{"qel", "--lang", "fr", "--lang", "en"}, "null", "null"},
      {{"qel", "--theme=dark", "--lang=en"}, "null", "null"},
      {{"qel", "--THEME", "dark", "--Lang", "en"}, "null", "null"},
      {{"qel", "--minimized", "--theme", "Light"}, "\"light\"", "null"},
  };
  for (const auto& c : cases) {
    remember_start_args(c.args);
    // Without the Engine: these commands never need it.
    for (auto [cmd, want] : {std::pair{"tolvarn_theme", c.theme}, {"tolvarn_lang", c.lang}}) {
      // The expected values are JSON text, so a string carries its quotes and an absent value is
      // the bare word null.
      std::string answer;
      ASSERT_TRUE(invoke_handler(cmd, CommandArgs(), nullptr, nullptr,
                                 [&](bool ok, std::string t) { answer = ok ? t : "err " + t; }));
      EXPECT_EQ(answer, want) << cmd << " " << testing::PrintToString(c.args);
    }
  }
}

TEST_F(AppCommandsTest, QuitAppSavesTheGeometryThenEnds) {
  make_engine();
  EXPECT_EQ(call("quit_app"), "ok null");
  // The order matters, since nothing can be saved after the exit. The recorder only notes the
  // exit, so the test goes on.
  EXPECT_EQ(app_->calls(), (std::vector<std::string>{"save_window_geometry", "exit 0"}));
}

}  // namespace
}  // namespace qel
