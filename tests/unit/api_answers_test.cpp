// Reading the GitHub and GitLab API answers, and the field rules the metadata refresh applies.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "github/github_records.h"
#include "gitlab/gitlab_meta.h"
#include "gitlab/gitlab_records.h"
#include "hosting/meta_rules.h"
#include "hosting/owner_repo.h"

namespace qel {
namespace {

// The reading error of a body, or "" when it reads.
template <class Read>
std::string error_of(Read read, const std::string& body) {
  // Only JsonError is turned into text; another exception type escapes and fails the test that
  // called this.
  try {
    read(body);
    return "";
  } catch (const JsonError& e) {
    return e.what();
  }
}

TEST(ApiRecords, GithubRepositoryAndCommit) {
  const ApiRepo r = api_repo_from_body(
      R"( {"description":null,"stargazers_count":7,"language":"C++","private":true,)"
      R"("owner":{"login":"x"},"topics":["a"],"archived":false} )");
  EXPECT_EQ(r.description, std::nullopt);
  EXPECT_EQ(r.stargazers_count, 7u);
  EXPECT_EQ(r.language, "C++");
  EXPECT_TRUE(r.is_private);
  // An empty object reads, with absent fields at their defaults.
  EXPECT_FALSE(api_repo_from_body("{}").archived);

  const ApiCommit c = api_commit_from_body(
      R"({"sha":"x","commit":{"message":"m",)"
      R"("author":{"name":"Ann","date":"2024-05-01T10:00:00+02:00"},"committer":null}})");
  ASSERT_TRUE(c.commit.author);
  // Dates compare as moments, not as written: 10:00 at +02:00 is 08:00 UTC.
  EXPECT_EQ(c.commit.author->date, parse_rfc3339("2024-05-01T08:00:00Z"));
  EXPECT_FALSE(c.commit.committer);
}

// The error names the innermost record that failed, which tells where in a nested body the problem
// lies.
TEST(ApiRecords, BodiesThatDoNotDecodeNameTheirRecord) {
  struct Case {
    std::string body;
    std::string names;
  };
  // A flag that is present may not be null, a star count must be a whole number of zero or more,
  // and the body must be an object.
  const Case repo_cases[] = {
      {R"({"private":null})", "struct ApiRepo"},
      {R"({"stargazers_count":-1})", "struct ApiRepo"},
      {R"({"stargazers_count":1.5})", "struct ApiRepo"},
      {R"([])", "struct ApiRepo"},
  };
  for (const auto& c : repo_cases)
    EXPECT_NE(error_of(api_repo_from_body, c.body).find(c.names), std::string::npos) << c.body;
  // A missing "commit" is charged to the outer record, but a null one, or one without a message,
  // to the inner record. A date that does not parse is charged to the person.
  const Case commit_cases[] = {
      {R"({})", "struct ApiCommit"},
      {R"({"commit":null})", "struct ApiCommitInner"},
      {R"({"commit":{}})", "struct ApiCommitInner"},
      {R"({"commit":{"message":"m","author":{"date":"yesterday"}}})", "struct ApiPerson"},
  };
  for (const auto& c : commit_cases)
    EXPECT_NE(error_of(api_commit_from_body, c.body).find(c.names), std::string::npos) << c.body;
  // path and star_count may be absent, as the defaults test below shows, yet an explicit null is
  // an error.
  const Case gitlab_cases[] = {
      {R"({"path":null})", "struct Project"},
      {R"({"star_count":null})", "struct Project"},
      {R"({"namespace":{"avatar_url":5}})", "struct Namespace"},
  };
  for (const auto& c : gitlab_cases)
    EXPECT_NE(error_of(gitlab::project_from_body, c.body).find(c.names), std::string::npos)
        << c.body;
  EXPECT_NE(error_of(gitlab::commit_from_body, R"({"title":null})").find("struct Commit"),
            std::string::npos);
  EXPECT_NE(error_of(gitlab::user_from_body, R"({"name":"A"})").find("struct User"),
            std::string::npos);
  // Text after the value, or a key given twice, fails whatever the record.
  EXPECT_NE(error_of(api_repo_from_body, "{} {}"), "");
  EXPECT_NE(error_of(api_repo_from_body, R"({"language":"C","language":"Go"})"), "");
}

TEST(ApiRecords, GitlabProjectDefaultsAndAvatar) {
  const gitlab::Project empty = gitlab::project_from_body("{}");
  EXPECT_EQ(empty.path, "");
  EXPECT_EQ(empty.star_count, 0u);
  EXPECT_FALSE(empty.forked);
  EXPECT_FALSE(gitlab_is_private(empty));
  // Any project object here counts as a fork, while null counts the same as leaving the key out.
  EXPECT_TRUE(gitlab::project_from_body(R"({"forked_from_project":{"id":1}})").forked);
  EXPECT_FALSE(gitlab::project_from_body(R"({"forked_from_project":null})").forked);

  struct Case {
    std::string body;
    std::optional<std::string> avatar;
    bool is_private;
  };
  // The namespace's picture stands in only when the project has none: in the second case the
  // project's http address is refused, and the https one of the namespace is not tried. A relative
  // path is refused as well. Visibility is compared with case, so "Public" counts as private,
  // whereas null or a missing value counts as public.
  const Case cases[] = {
      {R"({"visibility":"public","avatar_url":"https://x/p.png"})", "https://x/p.png", false},
      {R"({"visibility":"Public","avatar_url":"http://x/p.png",)"
       R"("namespace":{"avatar_url":"https://x/n.png"}})",
       std::nullopt, true},
      {R"({"visibility":"internal","namespace":{"avatar_url":"https://x/n.png"}})",
       "https://x/n.png", true},
      {R"({"visibility":"private","namespace":{"avatar_url":"/uploads/n.png"}})", std::nullopt,
       true},
      {R"({"visibility":null,"avatar_url":null,"namespace":null})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const gitlab::Project p = gitlab::project_from_body(c.body);
    EXPECT_EQ(gitlab_avatar(p), c.avatar) << c.body;
    EXPECT_EQ(gitlab_is_private(p), c.is_private) << c.body;
  }
}

TEST(MetaRules, FirstLineDescriptionEtagAndCommitId) {
  const std::pair<std::string, std::string> lines[] = {
      {"Fix the thing\r\n\r\nLonger text", "Fix the thing"},
      {"   \nbody", ""},
      {"one\rtwo ", "one\rtwo"},
      {"", ""},
      {"\nbody", ""},
      {"\u00a0 Title \u2003", "Title"},
  };
  for (const auto& [in, out] : lines) EXPECT_EQ(first_line(in), out) << in;

  // Whitespace alone counts as no description, but a description with words keeps its outer
  // spaces.
  EXPECT_EQ(kept_description(" \n\u00a0\u3000"), std::nullopt);
  EXPECT_EQ(kept_description(" words "), " words ");
  EXPECT_EQ(kept_description(std::nullopt), std::nullopt);

  // A tag is kept exactly as it came or dropped whole. A tab is allowed; other control characters
  // and bytes outside ASCII are not. An empty tag stays distinct from an absent one.
  EXPECT_EQ(usable_etag("W/\"abc\"\t"), "W/\"abc\"\t");
  EXPECT_EQ(usable_etag(""), "");
  EXPECT_EQ(usable_etag("\"caf\xc3\xa9\""), std::nullopt);
  EXPECT_EQ(usable_etag("\"a\x01\""), std::nullopt);
  EXPECT_EQ(usable_etag(std::nullopt), std::nullopt);

  // An id is 40 or 64 hex digits in either case; the second value is 63 + 1 = 64 long.
  EXPECT_TRUE(is_commit_id(std::string(40, 'a')));
  EXPECT_TRUE(is_commit_id(std::string(63, 'F') + "0"));
  EXPECT_FALSE(is_commit_id(std::string(39, 'a')));
  EXPECT_FALSE(is_commit_id(std::string(41, 'a')));
  // 38 + 2 gives the right length of 40, so this one fails on its characters alone.
  EXPECT_FALSE(is_commit_id(std::string(38, 'a') + "/x"));
  EXPECT_FALSE(is_commit_id(""));
}

TEST(OwnerRepos, GithubListElements) {
  // The reader takes GitHub's names (stargazers_count, full_name, pushed_at) as well as the names
  // that owner_repos_json writes (stars, fullName, pushedAt).
  const auto repos = read_owner_repos(
      R"([{"name":"a","full_name":"o/a","stargazers_count":3,"private":true,"fork":true,)"
      R"("pushed_at":"2024-03-01T12:00:00+01:00","owner":{"login":"o"}},)"
      R"({"name":"b","stars":0,"fullName":null,"description":null,"language":null,)"
      R"("pushedAt":null}])");
  ASSERT_EQ(repos.size(), 2u);
  EXPECT_EQ(repos[0].fullName, "o/a");
  EXPECT_TRUE(repos[0].isPrivate && repos[0].fork && !repos[0].archived);
  EXPECT_EQ(repos[0].pushedAt, parse_rfc3339("2024-03-01T11:00:00Z"));
  // Absent optional fields are written as null and flags as false, so the page finds the same keys
  // in each element.
  EXPECT_EQ(owner_repos_json({repos[1]}),
            R"([{"name":"b","fullName":null,"private":false,"description":null,"stars":0,)"
            R"("fork":false,"archived":false,"language":null,"pushedAt":null}])");
  // The first 80 characters end right after the "fork" key, which pins the key order and the
  // values before it.
  EXPECT_EQ(owner_repos_json(repos).substr(0, 80),
            R"([{"name":"a","fullName":"o/a","private":true,"description":null,"stars":3,"fork")");
  EXPECT_NE(owner_repos_json(repos).find(R"("pushedAt":"2024-03-01T11:00:00Z")"),
            std::string::npos);
  EXPECT_EQ(owner_repos_json({}), "[]");

  // Both spellings name one field, so giving the two together is a duplicate even when their
  // values agree, as with "o/a". A null is accepted for fullName but not for fork, a date needs
  // its time part, and the outermost value must be a list.
  const std::string broken[] = {
      R"([{"name":"a"}])",                                 // no star count
      R"([{"stars":1}])",                                  // no name
      R"([{"name":"a","stars":1,"stargazers_count":1}])",  // one field in both spellings
      R"([{"name":"a","stars":1,"full_name":"o/a","fullName":"o/a"}])",
      R"([{"name":"a","stars":1,"fork":null}])",
      R"([{"name":"a","stars":1,"pushed_at":"2024-03-01"}])",
      R"({"name":"a","stars":1})",
  };
  for (const auto& body : broken) EXPECT_NE(error_of(read_owner_repos, body), "") << body;
  EXPECT_NE(error_of(read_owner_repos, broken[0]).find("struct OwnerRepo"), std::string::npos);
}

TEST(PercentEncodeSegment, KeepsUnreservedAndEncodesTheRest) {
  // Text that is already encoded is not recognized, so "%2F" becomes "%252F" and encoding twice
  // changes the result. Dots stay inside a longer segment, but a segment that is just "." or ".."
  // is encoded, as it would otherwise mean the current or parent folder. Other characters are
  // encoded by UTF-8 byte: ü becomes %C3%BC. A space becomes %20, not a plus sign.
  const std::pair<std::string, std::string> cases[] = {
      {"Octo-Cat_1.x~", "Octo-Cat_1.x~"},
      {"a/../b", "a%2F..%2Fb"},
      {"x?y#z", "x%3Fy%23z"},
      {"%2F", "%252F"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"grüß dich", "gr%C3%BC%C3%9F%20dich"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode_segment(in), out) << in;
}

}  // namespace
}  // namespace qel
