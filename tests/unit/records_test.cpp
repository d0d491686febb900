/*
 * Pins the format of the saved state: strict reading of the text into the config and writing it
 * back byte for byte. Fixture files hold the expected output, while short texts wrapped by two
 * helpers cover single keys of a repository or of the settings. Reading either gives a complete
 * config or throws a JsonError, and further tests check that the message names the record or key
 * at fault. Saving can fail too, when a path has no valid text form.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "engine/records.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Passed to the reader as the host for repositories that carry no `host` key.
const std::string kHost = "github.com";

// Uses EXPECT because the ASSERT macros work only in functions returning void. A missing fixture
// is therefore reported by name and the test runs on with empty text, which the reader then
// refuses.
std::string fixture(const char* name) {
  std::string text = test::read_file(std::string(QEL_FIXTURES_DIR) + "/" + name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

AppConfig read(const std::string& text) { return app_config_from_text(text, kHost); }

// A state file with one repository holding the required keys and `extra` behind them.
std::string with_repo(const std::string& extra) {
  // `extra` has to bring its own leading comma, as in `,"paused":null`; an empty one leaves just
  // the four required keys.
  return R"({"repos":[{"id":"a/b","owner":"a","name":"b","addedAt":"2025-01-01T00:00:00Z")" +
         extra + "}]}";
}
// Here `body` starts without a comma, as nothing stands before it in the settings object.
std::string with_settings(const std::string& body) { return R"({"settings":{)" + body + "}}"; }

TEST(StateFile, WrittenFileReadsBackToTheSameBytes) {
  // The comparison is on bytes, so key order, indentation and number format all belong to the
  // format being kept.
  const std::string golden = fixture("state_full.json");
  AppConfig c = read(golden);
  EXPECT_EQ(app_config_to_text(c), golden);

  // The secrets held in memory never reach the file.
  c.settings.githubToken = "ghp_secret";
  c.settings.gitlabToken = "glpat-secret";
  c.settings.aiApiKey = "sk-secret";
  EXPECT_EQ(app_config_to_text(c), golden);

  ASSERT_EQ(c.repos.size(), 3u);
  // This is the largest unsigned 64-bit value, 2^64 - 1. A detour through double would round it to
  // 2^64 and lose it.
  EXPECT_EQ(c.repos[1].meta.stars, 18446744073709551615ull);
  EXPECT_EQ(c.settings.window->y, 0.1);
  // Mixes characters that JSON must escape (quote, tab, backslash and the control byte 0x1b) with
  // umlauts and a dash outside ASCII.
  EXPECT_EQ(c.repos[0].meta.description, "Werkzeuge für \"Qel\"\tund C:\\Pfade\x1b – schön");
}

// A long list is written in pieces at once: the text is still the one pretty document, in the
// list's order, and reads back to the same bytes.
TEST(StateFile, LongListsWrittenInPiecesGiveTheSameText) {
  AppConfig c = read(fixture("state_full.json"));
  const std::vector<RepoEntry> three = c.repos;
  c.repos.clear();
  for (int i = 0; i < 203; ++i) {
    // Cycles through the three fixture entries, so entry 202 is a copy of number 202 % 3 = 1. The
    // suffix from `-0` to `-202` gives each its own id, which makes a piece out of order show up
    // in the text.
    RepoEntry e = three[static_cast<std::size_t>(i) % three.size()];
    e.id += '-' + std::to_string(i);
    c.repos.push_back(e);
  }
  const std::string text = app_config_to_text(c);
  // The right side builds the whole document as one JSON value, so a wrong comma or indent where
  // two pieces meet would differ here.
  EXPECT_EQ(text, to_pretty(app_config_to_json(c)));
  EXPECT_EQ(app_config_to_text(read(text)), text);
  // With no repositories there are no pieces to join, and the result must still equal the plain
  // form of an empty list.
  EXPECT_EQ(app_config_text(c.version, c.settings, repo_entries_text({})),
            to_pretty(app_config_to_json(AppConfig{c.version, c.settings, {}})));
}

TEST(StateFile, MinimalRepositoryIsWrittenWithEveryKey) {
  // The keys come in a different order from the other texts here and the time has an offset: 09:30
  // at +01:00 is 08:30 UTC.
  AppConfig c = read(
      R"({"repos":[{"addedAt":"2025-01-05T09:30:00+01:00","name":"Mini","owner":"Ana",)"
      R"("id":"ana/mini"}]})");
  EXPECT_EQ(app_config_to_text(c), fixture("state_minimal_repo.json"));
}

// Times far from today come back as they were written, not wrapped around 64 bits.
TEST(StateFile, TimesOfAnyYearAreSavedBackAsRead) {
  // Signed 64-bit nanoseconds around 1970 reach only from 1677 to 2262, so all four times lie
  // outside that range. 1600 is divisible by 400 and so does have a 29 February.
  for (const char* t : {"0001-01-01T00:00:00Z", "1600-02-29T12:00:00.000000001Z",
                        "2300-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z"}) {
    AppConfig c = read(with_repo(std::string(R"(,"seenAt":")") + t + "\""));
    const std::string text = app_config_to_text(c);
    EXPECT_NE(text.find(std::string("\"seenAt\": \"") + t + "\""), std::string::npos)
        << t << "\n" << text;
  }
}

TEST(StateFile, EmptyObjectGivesVersionOneDefaultsAndNoRepos) {
  // Blanks, tabs and line ends around the object are plain JSON whitespace and must not count as
  // trailing text.
  AppConfig c = read(" \r\n\t{}\n ");
  EXPECT_EQ(c.version, 1u);
  EXPECT_TRUE(c.repos.empty());
  // Comparing the serialized settings checks all written fields at once.
  EXPECT_EQ(to_compact(settings_to_json(c.settings, true)),
            to_compact(settings_to_json(default_settings(), true)));
}

TEST(StateFile, ReadCasesFromTheRecords) {
  // An unfamiliar version number is kept, not reset to 1, while an unknown key is skipped on
  // reading and so is gone from the next save.
  AppConfig v7 = read(R"({"version":7,"unknown":{"a":[1,2]}})");
  EXPECT_EQ(v7.version, 7u);
  EXPECT_EQ(app_config_to_json(v7)["version"], 7);
  EXPECT_FALSE(app_config_to_json(v7).contains("unknown"));

  // Null is accepted for these keys because the value may be absent; `meta`, `remote` and `paused`
  // refuse it in the error cases below.
  AppConfig nulls = read(with_repo(R"(,"ai":null,"remote":{"commit":null},"branch":null)"));
  EXPECT_FALSE(nulls.repos[0].ai);
  EXPECT_FALSE(nulls.repos[0].remote.commit);
  EXPECT_EQ(nulls.repos[0].host, kHost);

  AppConfig other_host = app_config_from_text(with_repo(""), "git.example.test");
  EXPECT_EQ(other_host.repos[0].host, "git.example.test");

  AppConfig ai = read(with_repo(R"(,"ai":{"title":"Nur Titel"})"));
  ASSERT_TRUE(ai.repos[0].ai);
  // A single given key is enough: the other texts become empty, the list becomes `[]`, and `game`,
  // `sha` and `analyzedAt` become null.
  EXPECT_EQ(to_compact(ai_info_to_json(ai.repos[0].ai)),
            R"({"title":"Nur Titel","category":"","game":null,"summary":"","tags":[],)"
            R"("model":"","sha":null,"analyzedAt":null})");

  AppConfig commit = read(with_repo(R"(,"remote":{"commit":{"author":"A"}})"));
  EXPECT_EQ(to_compact(commit_info_to_json(commit.repos[0].remote.commit)),
            R"({"sha":"","message":"","author":"A","date":null})");

  // Two entries with one id both read; dropping the later one is the loader's job.
  AppConfig twice = read(R"({"repos":[
      {"id":"a/b","owner":"a","name":"b","addedAt":"2025-01-01T00:00:00Z"},
      {"id":"a/b","owner":"A","name":"B","addedAt":"2025-01-02T00:00:00z"}]})");
  ASSERT_EQ(twice.repos.size(), 2u);
  EXPECT_EQ(twice.repos[1].owner, "A");

  AppConfig fraction = read(with_repo(R"(,"seenAt":"2025-01-01T00:00:00.5-00:30")"));
  // Midnight at -00:30 is 00:30 UTC. The time is written in UTC, and its fraction .5 is filled up
  // to three digits.
  EXPECT_EQ(repo_entry_to_json(fraction.repos[0])["seenAt"], "2025-01-01T00:30:00.500Z");
}

// Integer fields take integers written plainly: 24.0 and 1e2 fail although their values are whole,
// and -0 fails although it equals zero. The upper limits are tried one past the end, with
// 4294967296 = 2^32 and 18446744073709551616 = 2^64.
TEST(StateFile, AnyReadingErrorFailsTheWholeFile) {
  // Times must be real dates whose UTC form stays within the years 1 to 9999. So
  // 9999-12-31T23:59:59 at -00:01 fails, as it is already 00:00:59 on 1 January 10000 in UTC.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"duplicate top-level key", R"({"version":1,"version":1})"},
      {"duplicate settings key", with_settings(R"("autoCheck":true,"autoCheck":false)")},
      {"duplicate repo key", with_repo(R"(,"paused":true,"paused":false)")},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"empty file", ""},
      {"only blanks", " \n"},
      {"trailing text", "{} x"},
      {"second object", "{}{}"},
      {"top-level array", "[]"},
      {"top-level array of values", R"([1,{},[]])"},
      {"top-level null", "null"},
      {"malformed", R"({"version":1,})"},
      {"version fraction", R"({"version":1.5})"},
      {"version negative", R"({"version":-1})"},
      {"version in quotes", R"({"version":"1"})"},
      {"interval 24.0", with_settings(R"("intervalHours":24.0)")},
      {"interval -1", with_settings(R"("intervalHours":-1)")},
      {"interval -0", with_settings(R"("intervalHours":-0)")},
      {"keep 1e2", with_settings(R"("keepVersions":1e2)")},
      {"parallel above u32", with_settings(R"("parallelDownloads":4294967296)")},
      {"settings null", R"({"settings":null})"},
      {"repos null", R"({"repos":null})"},
      {"repos object", R"({"repos":{}})"},
      {"null autoCheck", with_settings(R"("autoCheck":null)")},
      {"null adoptIgnored", with_settings(R"("adoptIgnored":null)")},
      {"null aiModels", with_settings(R"("aiModels":null)")},
      {"null theme", with_settings(R"("theme":null)")},
      {"number in list", with_settings(R"("githubImportIgnored":["a",1])")},
      {"bool as text", with_settings(R"("autostart":"true")")},
      {"bad lastFullCheck", with_settings(R"("lastFullCheck":"2025-13-01T00:00:00Z")")},
      {"window width null", with_settings(R"("window":{"width":null})")},
      {"window x text", with_settings(R"("window":{"x":"1"})")},
      {"both avatar spellings",
       with_settings(R"("githubUser":{"login":"a","avatarUrl":"x","avatar_url":"y"})")},
      {"user login null", with_settings(R"("gitlabUser":{"login":null})")},
      {"ai model without structuredOutputs",
       with_settings(R"("aiModels":[{"id":"m","displayName":"M","efforts":[]}])")},
      {"null meta", with_repo(R"(,"meta":null)")},
      {"null remote", with_repo(R"(,"remote":null)")},
      {"meta array", with_repo(R"(,"meta":[])")},
      {"missing addedAt", R"({"repos":[{"id":"a/b","owner":"a","name":"b"}]})"},
      {"null addedAt", R"({"repos":[{"id":"a","owner":"a","name":"b","addedAt":null}]})"},
      {"bad addedAt", R"({"repos":[{"id":"a","owner":"a","name":"b","addedAt":"gestern"}]})"},
      {"addedAt without offset",
       R"({"repos":[{"id":"a","owner":"a","name":"b","addedAt":"2025-01-01T00:00:00"}]})"},
      {"bad seenAt", with_repo(R"(,"seenAt":"2025-02-30T00:00:00Z")")},
      {"seenAt past the year 9999", with_repo(R"(,"seenAt":"9999-12-31T23:59:59-00:01")")},
      {"seenAt in the year 0000", with_repo(R"(,"seenAt":"0000-06-01T00:00:00Z")")},
      {"null paused", with_repo(R"(,"paused":null)")},
      {"stars negative", with_repo(R"(,"meta":{"stars":-1})")},
      {"stars fraction", with_repo(R"(,"meta":{"stars":1.5})")},
      {"stars above u64", with_repo(R"(,"meta":{"stars":18446744073709551616})")},
      {"commit sha null", with_repo(R"(,"remote":{"commit":{"sha":null}})")},
      {"ai tags null", with_repo(R"(,"ai":{"tags":null})")},
      {"repo element null", R"({"repos":[null]})"},
  };
  for (const auto& c : cases) {
    // An exception of another type fails the case as well, so callers can rely on catching
    // JsonError alone.
    EXPECT_THROW(read(c.text), JsonError) << c.name;
  }
}

// With several keys missing, the first in the order `id`, `owner`, `name`, `addedAt` is named: an
// entry holding only `id` and `owner` lacks two keys, and the error speaks of `name`.
TEST(StateFile, ErrorsNameTheRecordOrTheFirstMissingKey) {
  struct Case {
    std::string text;
    const char* names;
  } cases[] = {
      {"[]", "struct AppConfig"},
      {R"({"settings":5})", "struct Settings"},
      {with_repo(R"(,"meta":null)"), "struct RepoMeta"},
      {with_repo(R"(,"remote":"x")"), "struct RemoteState"},
      {with_repo(R"(,"remote":{"commit":[]})"), "struct CommitInfo"},
      {with_repo(R"(,"ai":1)"), "struct AiInfo"},
      {with_settings(R"("window":true)"), "struct WindowGeom"},
      {with_settings(R"("githubUser":[])"), "struct GhUser"},
      {R"({"repos":[7]})", "struct RepoEntry"},
      {R"({"repos":[{"name":"b","addedAt":"2025-01-01T00:00:00Z"}]})", "`id`"},
      {R"({"repos":[{"id":"a/b","addedAt":"2025-01-01T00:00:00Z"}]})", "`owner`"},
      {R"({"repos":[{"id":"a/b","owner":"a"}]})", "`name`"},
      {R"({"repos":[{"id":"a/b","owner":"a","name":"b"}]})", "`addedAt`"},
  };
  for (const auto& c : cases) {
    try {
      read(c.text);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos)
          << c.text << " -> " << e.what();
    }
  }
}

TEST(StateFile, BackupDirThatIsNotUtf8FailsTheSave) {
  AppConfig c;
  // The byte 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is an opening bracket and cannot
  // continue it. The save must throw here, since a repaired path would name another folder.
  c.settings.backupDir = std::string("/srv/\xc3\x28");
  try {
    app_config_to_text(c);
    FAIL() << "written";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "path contains invalid UTF-8 characters");
  }
}

}  // namespace
}  // namespace qel
