// Error kinds from service statuses, their texts in both languages, and the API requests.
#include "hosting/host_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang.h"
#include "hosting/http_client.h"
#include "hosting/requests.h"

namespace qel {

// GoogleTest finds this by argument-dependent look-up, so it must stand in the namespace of
// HostError; inside the unnamed namespace below it would not be found and failures would lose this
// readable form.
void PrintTo(const HostError& e, std::ostream* os) {
  *os << "HostError{kind " << static_cast<int>(e.kind) << ", text \"" << e.text << "\", status "
      << e.status;
  if (e.reset_at) *os << ", reset " << format_rfc3339_utc(*e.reset_at);
  *os << "}";
}

namespace {

// Puts the language back to German when a test ends, even if a failed ASSERT leaves it early. The
// language outlives a single test, so English left on would change the texts that later tests see.
class LangGuard {
 public:
  ~LangGuard() { set_lang_english(false); }
};

// Keeps the order and the repeats of the list, which the rows with two headers of one name depend
// on.
HttpHeaders headers(std::vector<std::pair<std::string, std::string>> list) {
  HttpHeaders h;
  for (auto& [n, v] : list) h.add(n, v);
  return h;
}

// Seconds since 1970 in UTC; a negative number gives a time before that.
TimePoint at(std::int64_t seconds) { return TimePoint(std::chrono::seconds(seconds)); }

// A 403 is a rate limit only if the first x-ratelimit-remaining is exactly "0"; "00" and "1" leave
// it a plain status error. A 429 is a rate limit whatever the headers say, while a 404 stays "not
// found" even with nothing remaining. The reset time is a whole number with an optional sign. One
// that can't be read or lies after the year 9999 is dropped, and the error stays a rate limit
// without a time.
TEST(GithubStatus, Table) {
  struct Case {
    std::uint16_t status;
    std::vector<std::pair<std::string, std::string>> headers;
    // No value means that the response is not an error, which includes 304 here.
    std::optional<HostError> want;
  };
  const std::vector<Case> cases = {
      {200, {}, std::nullopt},
      {299, {}, std::nullopt},
      {304, {}, std::nullopt},
      {301, {}, HostError::status_code(301)},
      {401, {}, HostError::status_code(401)},
      {403, {}, HostError::status_code(403)},
      {403, {{"x-ratelimit-remaining", "00"}}, HostError::status_code(403)},
      {403, {{"x-ratelimit-remaining", "1"}}, HostError::status_code(403)},
      {403,
       {{"X-RateLimit-Remaining", "0"}, {"x-ratelimit-reset", "1700000000"}},
       HostError::rate_limited(at(1700000000))},
      // Only the first header of a name counts.
      {403,
       {{"x-ratelimit-remaining", "1"}, {"x-ratelimit-remaining", "0"}},
       HostError::status_code(403)},
      {403, {{"x-ratelimit-remaining", "0"}}, HostError::rate_limited()},
      {404, {{"x-ratelimit-remaining", "0"}}, HostError::not_found()},
      {429, {}, HostError::rate_limited()},
      {429, {{"x-ratelimit-reset", "0"}}, HostError::rate_limited(at(0))},
      {429, {{"x-ratelimit-reset", "+0"}}, HostError::rate_limited(at(0))},
      {429, {{"x-ratelimit-reset", "-60"}}, HostError::rate_limited(at(-60))},
      {429, {{"x-ratelimit-reset", "17x"}}, HostError::rate_limited()},
      {429, {{"x-ratelimit-reset", "-"}}, HostError::rate_limited()},
      {429, {{"x-ratelimit-reset", "+"}}, HostError::rate_limited()},
      {429, {{"x-ratelimit-reset", ""}}, HostError::rate_limited()},
      {429, {{"x-ratelimit-reset", "9223372036854775808"}}, HostError::rate_limited()},
      {429, {{"x-ratelimit-reset", "99999999999999"}}, HostError::rate_limited()},  // past 9999
      // 2300-01-01: far away, and still a time of its own.
      {429, {{"x-ratelimit-reset", "10413792000"}}, HostError::rate_limited(at(10413792000))},
      {429, {{"x-ratelimit-reset", "253402300799"}}, HostError::rate_limited(at(253402300799))},
      {429, {{"x-ratelimit-reset", "253402300800"}}, HostError::rate_limited()},  // year 10000
      {429, {{"x-ratelimit-reset", "1.5"}}, HostError::rate_limited()},
      {429, {{"x-ratelimit-reset", "\xC3\xA4"}}, HostError::rate_limited()},
      {429,
       {{"x-ratelimit-reset", "5"}, {"x-ratelimit-reset", "6"}},
       HostError::rate_limited(at(5))},
      {500, {}, HostError::status_code(500)},
  };
  for (const auto& c : cases) {
    auto got = github_status(c.status, headers(c.headers));
    // The first header value helps to tell the many 429 rows apart; a row without headers has no
    // element 0 to read.
    EXPECT_EQ(got, c.want) << c.status << " " << (c.headers.empty() ? "" : c.headers[0].second);
  }
}

// Unlike in the GitHub table, 304 is an error here. The texts for 401 and 403 are fixed when the
// error is made, so the language at the call of gitlab_status counts, not the one at display.
TEST(GitlabStatus, TableAndMessagesKeepTheirLanguage) {
  LangGuard guard;
  set_lang_english(false);
  EXPECT_EQ(gitlab_status(200), std::nullopt);
  EXPECT_EQ(gitlab_status(204), std::nullopt);
  EXPECT_EQ(gitlab_status(304), HostError::status_code(304));
  EXPECT_EQ(gitlab_status(404), HostError::not_found());
  EXPECT_EQ(gitlab_status(429), HostError::rate_limited());
  EXPECT_EQ(gitlab_status(502), HostError::status_code(502));
  EXPECT_EQ(host_error_text(*gitlab_status(304)), "GitHub antwortet mit Fehler 304.");

  // Both pairs must be made before the texts are compared, each under its own language; the checks
  // then run under the opposite one.
  HostError de401 = *gitlab_status(401);
  HostError de403 = *gitlab_status(403);
  set_lang_english(true);
  HostError en401 = *gitlab_status(401);
  HostError en403 = *gitlab_status(403);
  // Made in German, shown in German after the switch.
  EXPECT_EQ(host_error_text(de401), "Das GitLab-Token ist ungültig oder abgelaufen.");
  EXPECT_EQ(host_error_text(de403),
            "Keine Berechtigung – dem GitLab-Token fehlt das Recht „read_api“.");
  set_lang_english(false);
  EXPECT_EQ(host_error_text(en401), "The GitLab token is invalid or has expired.");
  EXPECT_EQ(host_error_text(en403), "No permission – the GitLab token lacks the “read_api” scope.");
}

// For these kinds the text is chosen when host_error_text is called, so one error object yields
// both languages. Ready-made details such as "disk full" or "Fertige Meldung" pass through
// untranslated, while the detail of an offline error does not appear in its text.
TEST(HostErrorText, BothLanguages) {
  LangGuard guard;
  struct Case {
    HostError error;
    std::string de;
    std::string en;
  };
  const std::vector<Case> cases = {
      {HostError::offline("error sending request: refused"),
       "Keine Verbindung zu GitHub – bitte Internetverbindung prüfen.",
       "Can’t reach GitHub – please check your internet connection."},
      {HostError::not_found(),
       "Repository nicht gefunden – es existiert nicht oder ist privat (dann unter Einstellungen → "
       "GitHub verbinden).",
       "Repository not found – it doesn’t exist or is private (then connect GitHub under "
       "Settings)."},
      {HostError::branch_missing("feature/a"), "Der Branch „feature/a“ existiert nicht (mehr).",
       "The branch “feature/a” doesn’t exist (anymore)."},
      {HostError::empty(), "Das Repository ist leer – es gibt noch nichts zu sichern.",
       "The repository is empty – nothing to back up yet."},
      {HostError::rate_limited(at(1700000000)),
       "GitHub-Limit erreicht – bitte später erneut versuchen oder ein Token hinterlegen.",
       "GitHub rate limit reached – please try again later or add a token."},
      {HostError::status_code(401), "GitHub antwortet mit Fehler 401.",
       "GitHub responded with error 401."},
      {HostError::message("Fertige Meldung"), "Fertige Meldung", "Fertige Meldung"},
      {HostError::file("disk full"), "Dateifehler: disk full", "File error: disk full"},
      {HostError::cancelled(), "Abgebrochen.", "Cancelled."},
  };
  for (const auto& c : cases) {
    // Set anew for each row, because the row before ended in English.
    set_lang_english(false);
    EXPECT_EQ(host_error_text(c.error), c.de);
    set_lang_english(true);
    EXPECT_EQ(host_error_text(c.error), c.en);
  }
}

// The text and its causes are joined with ": ", outermost first, and become the detail of an
// offline error. Without causes nothing is appended, not even the separator.
TEST(HostErrorText, ErrorChain) {
  HttpError plain;
  plain.text = "error sending request to https://x/";
  EXPECT_EQ(error_chain_text(std::move(plain)),
            HostError::offline("error sending request to https://x/"));
  HttpError nested;
  nested.text = "error sending request to https://x/";
  nested.causes = {"Couldn't connect to server", "Connection refused"};
  EXPECT_EQ(error_chain_text(std::move(nested)).text,
            "error sending request to https://x/: Couldn't connect to server: Connection refused");
}

// GitLab takes the whole project path as one URL segment, so the slash between owner and name is
// encoded like those inside a group: "group/sub" and "name" give group%2Fsub%2Fname. Dots,
// underscores, hyphens and digits stay as they are.
TEST(Requests, GitlabPaths) {
  EXPECT_EQ(gitlab_project_id("group/sub", "name"), "group%2Fsub%2Fname");
  EXPECT_EQ(gitlab_project_id("user", "my.repo_x-1"), "user%2Fmy.repo_x-1");
  EXPECT_EQ(encode_gitlab_path("plain-name"), "plain-name");
  EXPECT_EQ(encode_gitlab_path("a/b/c"), "a%2Fb%2Fc");
}

TEST(Requests, HeadersInOrder) {
  auto gh = github_request("https://api.github.com/user", std::string("tok"));
  EXPECT_EQ(gh.method, "GET");
  EXPECT_EQ(gh.url, "https://api.github.com/user");
  EXPECT_EQ(gh.timeout, std::chrono::milliseconds(20'000));
  std::vector<std::pair<std::string, std::string>> got;
  // Copied into plain pairs so that one comparison covers names, values and order; the sensitive
  // flag is checked separately below.
  for (const auto& h : gh.headers) got.emplace_back(h.name, h.value);
  std::vector<std::pair<std::string, std::string>> want = {
      {"User-Agent", "Qel/1.4.0"},
      {"Accept", "application/vnd.github+json"},
      {"X-GitHub-Api-Version", "2022-11-28"},
      {"Authorization", "Bearer tok"}};
  EXPECT_EQ(got, want);
  // The token header comes last, so back() is Authorization, which must be marked sensitive, and
  // front() is User-Agent, which must not.
  EXPECT_TRUE(gh.headers.back().sensitive);
  EXPECT_FALSE(gh.headers.front().sensitive);
  // Without a token the Authorization header is left out rather than sent empty, so three of the
  // four remain.
  EXPECT_EQ(github_request("https://api.github.com/x", std::nullopt).headers.size(), 3u);

  auto gl = gitlab_request("https://gitlab.com/api/v4/user", std::string("glpat"));
  // An ASSERT, because the lines below index both headers and would read past the end of a shorter
  // list.
  ASSERT_EQ(gl.headers.size(), 2u);
  EXPECT_EQ(gl.headers[0].name, "User-Agent");
  EXPECT_EQ(gl.headers[1].name, "PRIVATE-TOKEN");
  // The token goes out bare here, without the "Bearer " prefix of the GitHub request.
  EXPECT_EQ(gl.headers[1].value, "glpat");
  EXPECT_EQ(gl.timeout, std::chrono::milliseconds(20'000));
  EXPECT_EQ(gitlab_request("https://gitlab.com/x", std::nullopt).headers.size(), 1u);
}

}  // namespace
}  // namespace qel
