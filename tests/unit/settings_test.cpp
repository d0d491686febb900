/*
 * Checks the path of the settings between JSON text and the in-memory record, and how values out
 * of range are pulled back. Most tests send a literal through the strict parser into a reading
 * function, then look at the fields or at the compact text the matching writer gives back. The
 * flag of settings_to_json picks the form: false nulls the secrets, as for the file, and true
 * includes them. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/time.h"
#include "engine/settings.h"

namespace qel {
namespace {

// Neither step is guarded, so an exception from the parser or the reader ends the calling test as
// a failure instead of passing for defaults.
Settings read_settings(const std::string& text) {
  return settings_from_json(parse_json_strict(text));
}

TEST(SanitizeSettings, ForcesEachValueIntoItsAllowedRange) {
  // The numeric rows sit on and just past the bounds: 721 falls to 720, while 720 stays. "Dark"
  // turning into "system" shows that the theme is not matched regardless of case.
  struct Case {
    const char* name;
    // Plain function pointers, to which a lambda converts only if it captures nothing; a row has
    // to carry its values as literals.
    void (*set)(Settings&);
    bool (*check)(const Settings&);
  } cases[] = {
      {"interval 0", [](Settings& s) { s.intervalHours = 0; },
       [](const Settings& s) { return s.intervalHours == 1; }},
      {"interval 721", [](Settings& s) { s.intervalHours = 721; },
       [](const Settings& s) { return s.intervalHours == 720; }},
      {"interval max", [](Settings& s) { s.intervalHours = 4294967295u; },
       [](const Settings& s) { return s.intervalHours == 720; }},
      {"interval 720 kept", [](Settings& s) { s.intervalHours = 720; },
       [](const Settings& s) { return s.intervalHours == 720; }},
      {"keep 0", [](Settings& s) { s.keepVersions = 0; },
       [](const Settings& s) { return s.keepVersions == 1; }},
      {"keep 51", [](Settings& s) { s.keepVersions = 51; },
       [](const Settings& s) { return s.keepVersions == 50; }},
      {"parallel 0", [](Settings& s) { s.parallelDownloads = 0; },
       [](const Settings& s) { return s.parallelDownloads == 1; }},
      {"parallel 9", [](Settings& s) { s.parallelDownloads = 9; },
       [](const Settings& s) { return s.parallelDownloads == 8; }},
      {"parallel 8 kept", [](Settings& s) { s.parallelDownloads = 8; },
       [](const Settings& s) { return s.parallelDownloads == 8; }},
      {"theme Dark", [](Settings& s) { s.theme = "Dark"; },
       [](const Settings& s) { return s.theme == "system"; }},
      {"theme light kept", [](Settings& s) { s.theme = "light"; },
       [](const Settings& s) { return s.theme == "light"; }},
      {"effort LOW", [](Settings& s) { s.aiEffort = "LOW"; },
       [](const Settings& s) { return s.aiEffort == "low"; }},
      {"effort xhigh kept", [](Settings& s) { s.aiEffort = "xhigh"; },
       [](const Settings& s) { return s.aiEffort == "xhigh"; }},
      {"effort max kept", [](Settings& s) { s.aiEffort = "max"; },
       [](const Settings& s) { return s.aiEffort == "max"; }},
      {"model of blanks", [](Settings& s) { s.aiModel = "   "; },
       [](const Settings& s) { return s.aiModel == kDefaultAiModel; }},
      {"model of Unicode blanks", [](Settings& s) { s.aiModel = "\u00a0\u2003"; },
       [](const Settings& s) { return s.aiModel == kDefaultAiModel; }},
      {"model empty", [](Settings& s) { s.aiModel = ""; },
       [](const Settings& s) { return s.aiModel == kDefaultAiModel; }},
      {"model with blanks kept", [](Settings& s) { s.aiModel = " x "; },
       [](const Settings& s) { return s.aiModel == " x "; }},
      {"secrets and lists untouched",
       [](Settings& s) {
         // The padding and the repeated entry are the point: sanitizing must neither trim a token
         // nor drop duplicates from the list.
         s.githubToken = "  tok  ";
         s.adoptIgnored = {"a", "a"};
       },
       [](const Settings& s) {
         return s.githubToken == "  tok  " && s.adoptIgnored.size() == 2;
       }},
  };
  for (const auto& c : cases) {
    // Fresh defaults for each row, so that no row sees the change made by the one before.
    Settings s = default_settings();
    c.set(s);
    sanitize_settings(s);
    EXPECT_TRUE(c.check(s)) << c.name;
  }
}

// A default outside its own allowed range would show up here, because sanitizing would then change
// it.
TEST(SanitizeSettings, LeavesTheDefaultsAsTheyAre) {
  Settings s = default_settings();
  sanitize_settings(s);
  EXPECT_EQ(to_compact(settings_to_json(s, true)),
            to_compact(settings_to_json(default_settings(), true)));
}

// A missing key takes its default and is no error, so a settings object may hold just a few keys.
TEST(SettingsReading, EmptyObjectGivesTheDefaults) {
  EXPECT_EQ(to_compact(settings_to_json(read_settings("{}"), true)),
            to_compact(settings_to_json(default_settings(), true)));
}

// The file form holds null for the secrets, so a reader that refused null could not load what the
// program itself had saved.
TEST(SettingsReading, NullReadsAsAbsentForOptionalValues) {
  Settings s = read_settings(
      R"({"window":null,"githubUser":null,"lastFullCheck":null,"backupDir":null,"aiApiKey":null})");
  EXPECT_FALSE(s.window);
  EXPECT_FALSE(s.githubUser);
  EXPECT_FALSE(s.lastFullCheck);
  EXPECT_FALSE(s.backupDir);
  EXPECT_FALSE(s.aiApiKey);
}

TEST(SettingsReading, SkipsUnknownKeysWhateverTheirValue) {
  Settings s = read_settings(
      R"({"extra":[{"a":[1,{"b":null}]}],"more":-1.5e3,"none":null,)"
      R"("Theme":"dark","theme":"light"})");
  EXPECT_EQ(s.theme, "light");  // keys are case-sensitive
  Json written = settings_to_json(s, false);
  // Pins the number of written keys, so a new setting has to raise it. The four unknown keys of
  // the input, "Theme" among them, must not add to it.
  EXPECT_EQ(written.size(), 30u);
  EXPECT_FALSE(written.contains("extra"));
}

TEST(SettingsReading, OffsetTimeBecomesUtc) {
  Settings s = read_settings(R"({"lastFullCheck":"2025-03-01T12:00:00+02:00"})");
  // The offset is worked into the time and not kept: 12:00 at +02:00 is 10:00 in UTC.
  EXPECT_EQ(settings_to_json(s, false)["lastFullCheck"], "2025-03-01T10:00:00Z");
}

TEST(SettingsReading, SecretsAreTakenButNeverWrittenToTheFile) {
  Settings s = read_settings(R"({"githubToken":"ghp_1","gitlabToken":"glp_2","aiApiKey":"sk-3"})");
  EXPECT_EQ(s.githubToken, "ghp_1");
  EXPECT_EQ(s.gitlabToken, "glp_2");
  EXPECT_EQ(s.aiApiKey, "sk-3");
  // The same record in both forms: the file form keeps the secret keys but nulls their values.
  Json file = settings_to_json(s, false);
  Json page = settings_to_json(s, true);
  for (const char* key : {"githubToken", "gitlabToken", "aiApiKey"}) {
    EXPECT_TRUE(file[key].is_null()) << key;
  }
  EXPECT_EQ(page["githubToken"], "ghp_1");
  EXPECT_EQ(page["gitlabToken"], "glp_2");
  EXPECT_EQ(page["aiApiKey"], "sk-3");
}

TEST(SettingsReading, UserKeysAndBothAvatarSpellings) {
  // Both spellings of the avatar name one field; another case of the key names none.
  for (const char* key : {"avatarUrl", "avatar_url"}) {
    auto a = user_from_json(parse_json_strict(std::string("{\"login\":\"l\",\"name\":\"n\",\"") + key +
                                              "\":\"x\"}"));
    ASSERT_TRUE(a) << key;
    EXPECT_EQ(a->login, "l");
    EXPECT_EQ(a->name, "n");
    EXPECT_EQ(a->avatarUrl, "x") << key;
  }
  auto other_case = user_from_json(parse_json_strict(R"({"AvatarUrl":"x","Login":"l"})"));
  ASSERT_TRUE(other_case);
  // A key in another case counts as unknown. The missing login then reads as empty text, so
  // callers can get a user without a login.
  EXPECT_EQ(other_case->avatarUrl, std::nullopt);
  EXPECT_EQ(other_case->login, "");

  // The user endpoint's answer carries more keys than the record knows.
  auto u = user_from_json(parse_json_strict(
      R"({"id":17,"avatar_url":"https://a.test/17","login":"ana","name":null,)"
      R"("site_admin":false})"));
  ASSERT_TRUE(u);
  // Reading takes either spelling, writing uses avatarUrl. The id and site_admin keys are dropped,
  // and the null name stays null.
  EXPECT_EQ(to_compact(user_to_json(u)),
            R"({"login":"ana","name":null,"avatarUrl":"https://a.test/17"})");

  auto nameless = user_from_json(parse_json_strict(R"({"name":"Ana"})"));
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->login, "");

  // Both spellings together are a duplicate of one field. The second case holds two nulls, so it
  // is the presence of the keys that counts, not their values.
  EXPECT_THROW(user_from_json(parse_json_strict(R"({"avatarUrl":"a","avatar_url":"b"})")),
               JsonError);
  EXPECT_THROW(user_from_json(parse_json_strict(R"({"avatar_url":null,"avatarUrl":null})")),
               JsonError);
}

// Absent sizes read as zero while an absent position stays null, so the two pairs have different
// rules for a missing key.
TEST(SettingsReading, WindowWithOnlyMaximized) {
  auto g = window_geom_from_json(parse_json_strict(R"({"maximized":true})"));
  ASSERT_TRUE(g);
  EXPECT_EQ(to_compact(window_geom_to_json(g)),
            R"({"width":0.0,"height":0.0,"x":null,"y":null,"maximized":true})");
}

TEST(SettingsWriting, FloatsAreShortestWithAPointAndNeverBreakTheFile) {
  // Whole numbers keep a decimal point, 1120 becoming 1120.0, and negative zero keeps its sign.
  WindowGeom g{1120, 760.25, 0.1, -0.0, false};
  EXPECT_EQ(to_compact(window_geom_to_json(g)),
            R"({"width":1120.0,"height":760.25,"x":0.1,"y":-0.0,"maximized":false})");

  // A size that is not finite must not become null: null there fails the next start's reading.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Width and height fall back to 0.0, whereas x and y may be null, which reads back as no
  // position.
  WindowGeom bad{nan, inf, nan, -inf, false};
  Json written = window_geom_to_json(bad);
  EXPECT_EQ(to_compact(written),
            R"({"width":0.0,"height":0.0,"x":null,"y":null,"maximized":false})");
  EXPECT_NO_THROW(window_geom_from_json(parse_json_strict(to_compact(written))));
}

// Unlike the settings, a model entry has required keys; createdAt may be missing, and the unknown
// "x" is skipped.
TEST(SettingsReading, AiModelsNeedTheirRequiredKeys) {
  auto models = ai_model_from_json(parse_json_strict(
      R"([{"id":"m","displayName":"M","efforts":["low"],"structuredOutputs":false,"x":1}])"));
  ASSERT_EQ(models.size(), 1u);
  EXPECT_FALSE(models[0].createdAt);
  EXPECT_EQ(to_compact(ai_models_to_json(models)),
            R"([{"id":"m","displayName":"M","createdAt":null,"efforts":["low"],)"
            R"("structuredOutputs":false}])");

  struct Case {
    const char* text;
    // Text that the error message has to contain. A missing key is named in backticks; a value of
    // the wrong type is matched by the bare field name.
    const char* names;
  } bad[] = {
      {R"([{"displayName":"M","efforts":[],"structuredOutputs":true}])", "`id`"},
      {R"([{"id":"m","efforts":[],"structuredOutputs":true}])", "`displayName`"},
      {R"([{"id":"m","displayName":"M","structuredOutputs":true}])", "`efforts`"},
      {R"([{"id":"m","displayName":"M","efforts":[]}])", "`structuredOutputs`"},
      {R"([{"id":"m","displayName":"M","efforts":null,"structuredOutputs":true}])", "efforts"},
      {R"([{"id":"m","displayName":"M","efforts":[1],"structuredOutputs":true}])", "efforts"},
      {R"([null])", "struct AiModel"},
      {R"({"id":"m"})", "AiModel"},
  };
  for (const auto& c : bad) {
    try {
      ai_model_from_json(parse_json_strict(c.text));
      // Reached only if the reading did not throw. ADD_FAILURE does not leave the test, so the
      // remaining rows still run.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    }
  }
}

TEST(SettingsWriting, BackupDirThatIsNotUtf8FailsTheWrite) {
  Settings s = default_settings();
  // The byte 0xFF cannot occur in UTF-8. The whole write fails instead of saving an altered path,
  // and the SaveConfig tests expect this same message in the log.
  s.backupDir = std::string("/home/ana/Sicherung\xff");
  try {
    settings_to_json(s, false);
    FAIL() << "written";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "path contains invalid UTF-8 characters");
  }
  s.backupDir = "/home/ana/Übersicht";
  // Valid characters beyond ASCII pass unchanged, so the check concerns the encoding and not the
  // alphabet.
  EXPECT_EQ(settings_to_json(s, false)["backupDir"], "/home/ana/Übersicht");
}

}  // namespace
}  // namespace qel
