// The dispatcher: command names, argument decoding and its rejection texts, and where each kind
// of command answers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands/arg_records.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/settings_commands.h"
#include "core/lang.h"
#include "engine/engine.h"
#include "support/settings_args.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// One answer, waited for from any thread.
struct Answer {
  // Guards all the fields below while a reply may still come from another thread.
  std::mutex m;
  std::condition_variable cv;
  // Serves as the wait condition, and as a count, so that a command which answers twice can be
  // told from one that answers once.
  int calls = 0;
  bool ok = false;
  std::string text;
  std::thread::id thread;

  // The returned function keeps a pointer to this object, so the Answer must stay alive and at the
  // same address until the reply has run. The notify happens with the lock held: a waiter cannot
  // leave wait(), and perhaps drop the Answer, before the notify is done.
  CommandReply reply() {
    return [this](bool good, std::string t) {
      std::lock_guard lk(m);
      ++calls;
      ok = good;
      text = std::move(t);
      thread = std::this_thread::get_id();
      cv.notify_all();
    };
  }
  void wait() {
    std::unique_lock lk(m);
    // The condition is tested before sleeping, so an answer given on the calling thread, before
    // wait() was even entered, is not missed.
    cv.wait(lk, [&] { return calls > 0; });
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Each test gets a new engine on its own temporary directory, so settings saved by one test do
  // not reach the next. German is set because the expected texts, such as the one for
  // list_my_repos, are in that language.
  void SetUp() override {
    set_lang_english(false);
    EngineInit init;
    init.paths = EnginePaths::in_data_dir(dir_.path(), dir_.path() / "data", false);
    engine_ = Engine::create(std::move(init));
  }
  // Tasks may still hold replies that point into answers_, and answers_ is the first member to be
  // destroyed. Waiting until the engine is idle keeps a late reply from writing into a dead
  // Answer.
  void TearDown() override { engine_->tasks().wait_idle(); }

  // Calls the command and waits for its answer.
  Answer& call(const std::string& name, CommandArgs args) {
    // Each Answer is held by pointer because the vector may move its elements as it grows. The
    // reply keeps the address, and tests go on using a reference from one call after making the
    // next; the mutex also makes an Answer impossible to move.
    answers_.emplace_back(std::make_unique<Answer>());
    Answer& a = *answers_.back();
    EXPECT_TRUE(invoke_handler(name, std::move(args), engine_, nullptr, a.reply())) << name;
    a.wait();
    return a;
  }

  // Members are destroyed in reverse order, so the directory object outlives the engine that works
  // in it. Keep it declared before engine_.
  test::TempDir dir_;
  std::shared_ptr<Engine> engine_;
  std::vector<std::unique_ptr<Answer>> answers_;
};

// Any value: the arguments decoded and the command answered.
const char* const kAnswered = "ANSWERED";

using test::settings_json;

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Letter case, blanks, a trailing newline and a hyphen each make a name unknown. An unknown name
  // is reported by the return value alone, and the reply is not called, so the caller has to
  // produce the answer itself.
  for (const char* name : {"Get_snapshot", "GET_SNAPSHOT", " get_snapshot", "get_snapshot ",
                           "get_snapshot\n", "", "get-snapshot", "nope"}) {
    bool replied = false;
    EXPECT_FALSE(invoke_handler(name, CommandArgs(), engine_, nullptr,
                                [&](bool, std::string) { replied = true; }))
        << '"' << name << '"';
    EXPECT_FALSE(replied) << name;
  }
  // The name is put into the text exactly as it came: the leading blank of the name gives two
  // blanks after "Command".
  EXPECT_EQ(command_not_found_text(" get_snapshot"), "Command  get_snapshot not found");
  // The number is pinned, so adding or removing a command means changing it here as well.
  EXPECT_EQ(command_table().size(), 41u);
  // Compares addresses, not names: find_command must return the entry of the table itself. Two
  // entries with the same name could not both pass, so this also proves that the names are unique.
  for (const auto& c : command_table()) EXPECT_EQ(find_command(c.name), &c) << c.name;
}

// Each row: command, arguments (JSON text, or "BYTES" for a byte payload), and the rejection
// text, "null" for a command that answers null, or kAnswered for one that answers a value.
struct DecodeCase {
  const char* command;
  std::string args;
  std::string expected;
};

TEST_F(DispatcherTest, DecodingTable) {
  // Top-level keys are read one by one in the command's order, so a missing id is reported before
  // a wrong paused. Inside a record it is the other way round: a wrong type in any field beats a
  // missing one. In settings_json the first argument replaces values and the second names the keys
  // to leave out. The u32 rows sit on the edge: 4294967295 is accepted and 4294967296 is not,
  // while 2.0 is refused for being written as a floating point number.
  const std::vector<DecodeCase> cases = {
      // Missing keys, in the row's order: the first missing one is named.
      {"remove_repo", R"({"id":"a"})",
       "invalid args `deleteFiles` for command `remove_repo`: command remove_repo missing "
       "required key deleteFiles"},
      {"set_paused", R"({"paused":"x"})",
       "invalid args `id` for command `set_paused`: command set_paused missing required key id"},
      {"set_lang", "{}",
       "invalid args `lang` for command `set_lang`: command set_lang missing required key lang"},
      // Arguments that are no object: every key is missing.
      {"set_lang", R"(["en"])",
       "invalid args `lang` for command `set_lang`: command set_lang missing required key lang"},
      // Wrong types, each described as found.
      {"set_paused", R"({"id":"a","paused":"true"})",
       "invalid args `paused` for command `set_paused`: invalid type: string, "
       "expected a boolean"},
      {"set_paused", R"({"id":7,"paused":true})",
       "invalid args `id` for command `set_paused`: invalid type: integer `7`, expected a string"},
      {"update_all", R"({"checkOnly":null})",
       "invalid args `checkOnly` for command `update_all`: invalid type: null, expected a "
       "boolean"},
      {"ui_error", R"({"message":null})",
       "invalid args `message` for command `ui_error`: invalid type: null, expected a string"},
      {"ui_error", R"({"message":-2})",
       "invalid args `message` for command `ui_error`: invalid type: integer `-2`, expected a "
       "string"},
      {"ui_error", R"({"message":1.5})",
       "invalid args `message` for command `ui_error`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"ui_error", R"({"message":[]})",
       "invalid args `message` for command `ui_error`: invalid type: sequence, expected a "
       "string"},
      {"ui_error", R"({"message":{}})",
       "invalid args `message` for command `ui_error`: invalid type: map, expected a string"},
      {"open_url", R"({"url":false})",
       "invalid args `url` for command `open_url`: invalid type: boolean `false`, expected a "
       "string"},
      // A text is never repeated in the message: it may be a token.
      {"set_paused", R"({"id":"a","paused":"ghp_secret\n"})",
       "invalid args `paused` for command `set_paused`: invalid type: string, expected a "
       "boolean"},
      // Extra keys and keys that differ in letter case.
      {"set_lang", R"({"lang":"de","extra":1,"Lang":"en"})", "null"},
      {"set_paused", R"({"ID":"a","paused":true})",
       "invalid args `id` for command `set_paused`: command set_paused missing required key id"},
      {"set_watch_only", R"({"id":"a","on":true,"x":[1]})", "null"},
      // Optional text: left out, null, or a string; any other type fails.
      {"mark_seen", "{}", "null"},
      {"mark_seen", R"({"id":null})", "null"},
      {"mark_seen", R"({"id":"a"})", "null"},
      {"mark_seen", R"({"id":5})",
       "invalid args `id` for command `mark_seen`: invalid type: integer `5`, expected a string"},
      {"list_my_repos", R"({"withOrgs":true})", "Bitte zuerst mit GitHub verbinden."},
      {"list_owner_repos", R"({"owner":"o","host":true})",
       "invalid args `host` for command `list_owner_repos`: invalid type: boolean `true`, "
       "expected a string"},
      // A byte payload fails at the first key; a command without keys does not care.
      {"set_lang", "BYTES",
       "invalid args `lang` for command `set_lang`: command set_lang expected a value for key "
       "lang but the IPC call used a bytes payload"},
      {"mark_seen", "BYTES",
       "invalid args `id` for command `mark_seen`: command mark_seen expected a value for key "
       "id but the IPC call used a bytes payload"},
      {"tolvarn_lang", "BYTES", "null"},
      // Records as an object.
      {"save_settings", settings_json(), kAnswered},
      {"save_settings", settings_json(R"({"watchByDefault":null})"),
       "invalid args `settings` for command `save_settings`: invalid type: null, expected a "
       "boolean"},
      {"save_settings", settings_json("{}", {"theme"}),
       "invalid args `settings` for command `save_settings`: missing field `theme`"},
      {"save_settings", settings_json("{}", {"autostart", "theme"}),
       "invalid args `settings` for command `save_settings`: missing field `autostart`"},
      {"save_settings", settings_json(R"({"theme":null})"),
       "invalid args `settings` for command `save_settings`: invalid type: null, expected a "
       "string"},
      {"save_settings",
       settings_json("{}", {"watchByDefault", "autoAdopt", "githubToken", "aiApiKey", "aiModel",
                            "aiEffort", "aiAuto"}),
       kAnswered},
      {"save_settings", settings_json(R"({"keepVersions":-1})"),
       "invalid args `settings` for command `save_settings`: invalid value: integer `-1`, "
       "expected u32"},
      {"save_settings", settings_json(R"({"keepVersions":4294967296})"),
       "invalid args `settings` for command `save_settings`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"save_settings", settings_json(R"({"intervalHours":4294967295})"), kAnswered},
      {"save_settings", settings_json(R"({"keepVersions":1.5})"),
       "invalid args `settings` for command `save_settings`: invalid type: floating point "
       "`1.5`, expected u32"},
      {"save_settings", settings_json(R"({"keepVersions":2.0})"),
       "invalid args `settings` for command `save_settings`: invalid type: floating point "
       "`2.0`, expected u32"},
      {"save_settings", settings_json(R"({"keepVersions":1e20})"),
       "invalid args `settings` for command `save_settings`: invalid type: floating point "
       "`1e20`, expected u32"},
      {"save_settings", settings_json(R"({"aiEffort":3})"),
       "invalid args `settings` for command `save_settings`: invalid type: integer `3`, "
       "expected a string"},
      // A wrong type is found before a missing key, even at a later field.
      {"save_settings", settings_json(R"({"aiAuto":"yes"})", {"autoCheck"}),
       "invalid args `settings` for command `save_settings`: invalid type: string, "
       "expected a boolean"},
      {"save_settings", R"({"settings":"all"})",
       "invalid args `settings` for command `save_settings`: invalid type: string, "
       "expected struct SettingsInput"},
      {"save_settings", "{}",
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
      // Records as an array of the field values in field order.
      {"set_import_options", R"({"options":[true,false,true]})", kAnswered},
      {"set_import_options", R"({"options":{"autoImport":true,"orgs":false,"forks":true,"z":0}})",
       kAnswered},
      {"set_import_options", R"({"options":{"autoImport":true,"forks":true}})",
       "invalid args `options` for command `set_import_options`: missing field `orgs`"},
      {"set_import_options", R"({"options":[true]})",
       "invalid args `options` for command `set_import_options`: invalid length 1, expected "
       "struct ImportOptions with 3 elements"},
      {"set_import_options", R"({"options":[true,false,true,false]})",
       "invalid args `options` for command `set_import_options`: invalid length 4, expected "
       "fewer elements in array"},
      {"set_import_options", R"({"options":["a",false,true]})",
       "invalid args `options` for command `set_import_options`: invalid type: string, "
       "expected a boolean"},
      // Commands without page arguments ignore whatever comes.
      {"cancel_run", R"({"anything":1})", "null"},
      {"tolvarn_theme", R"({"theme":"dark"})", "null"},
  };
  // All rows run in order against the same engine, so a row that saves something leaves it in
  // place for the rows after it. Each call waits for its answer before the next begins.
  for (const auto& c : cases) {
    CommandArgs args =
        c.args == "BYTES" ? CommandArgs::bytes_payload() : CommandArgs::from_text(c.args);
    Answer& a = call(c.command, std::move(args));
    // A success is first taken as "null", and then one of two things happens. A row that expects
    // kAnswered accepts any value, and any other successful row must really have answered null. A
    // rejection is compared by its full text, so a row that expects one fails on success and the
    // reverse.
    std::string got = a.ok ? "null" : a.text;
    if (a.ok && c.expected == std::string(kAnswered)) {
      got = kAnswered;
    } else if (a.ok) {
      EXPECT_EQ(a.text, "null") << c.command << " " << c.args;
    }
    EXPECT_EQ(got, c.expected) << c.command << " " << c.args;
    EXPECT_EQ(a.calls, 1) << c.command;
  }
}

TEST_F(DispatcherTest, RecordAsObjectAndAsArrayGiveTheSameValues) {
  Json obj = parse_json_strict(settings_json())["settings"];
  Json arr = Json::array();
  // An array carries no names, so its elements are matched to fields by position. This works only
  // because the object is walked in the order of the fields in the spec; a JSON type that sorted
  // its keys would put the values under the wrong fields.
  for (const auto& [k, v] : obj.items()) arr.push_back(v);
  const Json a = read_record_value(obj, settings_input_spec());
  const Json b = read_record_value(arr, settings_input_spec());
  for (const Json* s : {&a, &b}) {
    EXPECT_EQ(s->at("autoCheck"), true);
    EXPECT_EQ(s->at("keepVersions"), 3u);
    EXPECT_EQ(s->at("parallelDownloads"), 2u);
    EXPECT_TRUE(s->at("autoAdopt").is_null());
    EXPECT_EQ(s->at("theme"), "dark");
    EXPECT_EQ(s->at("aiEffort"), "low");
    EXPECT_EQ(s->at("aiAuto"), true);
  }
  // Left out: watchByDefault becomes false, the optional values none.
  Json sparse = parse_json_strict(settings_json(R"({"watchByDefault":true})",
                                                {"watchByDefault", "aiEffort", "aiAuto"}));
  // The override sets watchByDefault to true, but the key is also in the list to leave out, and
  // leaving out wins. The false below is therefore the default for a missing key, not a value that
  // was sent.
  const Json c = read_record_value(sparse["settings"], settings_input_spec());
  EXPECT_EQ(c.at("watchByDefault"), false);
  EXPECT_TRUE(c.at("aiEffort").is_null());
  EXPECT_TRUE(c.at("aiAuto").is_null());
  // Applied to the settings, the values left out keep the stored ones.
  Settings stored = default_settings();
  // Both stored values differ from what the sparse record holds, so keeping and overwriting can be
  // told apart. A missing aiEffort is null and leaves "high" alone, but a missing watchByDefault
  // has already become false and does overwrite the stored true.
  stored.aiEffort = "high";
  stored.watchByDefault = true;
  apply_settings_input(stored, c);
  EXPECT_EQ(stored.aiEffort, "high");
  EXPECT_FALSE(stored.watchByDefault);
  EXPECT_EQ(stored.keepVersions, 3u);
}

TEST_F(DispatcherTest, UnreadableArgumentsFailAtTheFirstKey) {
  // The JSON breaks off after the colon. Building the arguments does not fail; the error waits
  // until a key is read, so it can name the command and the key.
  Answer& a = call("set_lang", CommandArgs::from_text("{\"lang\":"));
  EXPECT_FALSE(a.ok);
  // rfind with position 0 tests for a prefix. The rest of the message is left open, so its wording
  // is not pinned here.
  EXPECT_EQ(a.text.rfind("invalid args `lang` for command `set_lang`: ", 0), 0u) << a.text;
  // The same broken text does no harm to a command that reads no key.
  Answer& b = call("get_snapshot", CommandArgs::from_text("{\"lang\":"));
  EXPECT_TRUE(b.ok) << b.text;
}

TEST_F(DispatcherTest, TaskCommandsAnswerFromTheirTask) {
  // Even a rejection of the arguments comes from another thread, so for this command the decoding
  // is part of the task. A caller must not expect the answer by the time invoke_handler returns.
  Answer& a = call("add_repos", CommandArgs::from_text("{}"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text,
            "invalid args `input` for command `add_repos`: command add_repos missing required key "
            "input");
  EXPECT_NE(a.thread, std::this_thread::get_id());

  // A text without references reaches no host.
  Answer& b = call("add_repos", CommandArgs::from_text(R"({"input":"nothing here"})"));
  EXPECT_TRUE(b.ok) << b.text;
  EXPECT_NE(b.thread, std::this_thread::get_id());

  Answer& c = call("set_lang", CommandArgs::from_text(R"({"lang":"de"})"));
  // Here the answer is given on the calling thread, in contrast to the two calls above.
  EXPECT_EQ(c.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, BeforeTheEngineIsRegistered) {
  Answer a;
  // There is no wait() in this test: the fields are read right after the call, so these answers
  // have to arrive before invoke_handler returns. The return value is still true, because the name
  // is known and the missing engine is reported through the reply.
  ASSERT_TRUE(invoke_handler("get_snapshot", CommandArgs(), nullptr, nullptr, a.reply()));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "command get_snapshot needs the engine, which is not registered yet");

  Answer t;
  ASSERT_TRUE(invoke_handler("scan_backup_dir", CommandArgs(), nullptr, nullptr, t.reply()));
  // The count shows that the command is refused at once and exactly once, with no engine there to
  // run a task.
  EXPECT_EQ(t.calls, 1);
  EXPECT_FALSE(t.ok);

  // Commands without the Engine work all the same.
  Answer b;
  ASSERT_TRUE(invoke_handler("tolvarn_lang", CommandArgs(), nullptr, nullptr, b.reply()));
  EXPECT_TRUE(b.ok);
}

TEST_F(DispatcherTest, EveryCommandHasItsFunction) {
  // An entry without a function would still be found by its name, so the lookup test above would
  // not notice it.
  for (const auto& c : command_table()) EXPECT_NE(c.fn, nullptr) << c.name;
}

}  // namespace
}  // namespace qel
