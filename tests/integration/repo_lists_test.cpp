// Account and owner repository lists against loopback fakes of the GitHub and GitLab APIs:
// paging, filters, errors on a later page, owner texts as one path segment and host checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hosts.h"
#include "core/lang.h"
#include "github/github_lists.h"
#include "gitlab/gitlab_lists.h"
#include "hosting/http_client.h"
#include "support/github_fake.h"
#include "support/gitlab_fake.h"

namespace qel {
namespace {

struct Lists : ::testing::Test {
  Hosts hosts;
  HttpClient client;
  test::GithubFake github;
  test::GitlabFake gitlab;

  void SetUp() override {
    // Some tests compare the German error texts word for word.
    set_lang_english(false);
    github.route(client, hosts.github_api);
    gitlab.route(client, hosts.gitlab);
    gitlab.route(client, "git.example.org");
  }

  // Keeps the order of arrival, so comparing the result checks the sequence of pages as well as
  // their addresses.
  std::vector<std::string> targets(const std::vector<test::SeenRequest>& reqs) {
    std::vector<std::string> out;
    for (const auto& r : reqs) out.push_back(r.target);
    return out;
  }
  std::vector<std::string> names(const std::vector<OwnerRepo>& repos) {
    std::vector<std::string> out;
    for (const auto& r : repos) out.push_back(r.name);
    return out;
  }
};

// The complete target in its exact parameter order, since the tests compare whole strings.
std::string gh_page(int page, const char* affiliation) {
  return "/user/repos?per_page=100&page=" + std::to_string(page) +
         "&sort=pushed&affiliation=" + affiliation + "&visibility=all";
}
// The base may already have a query, in which case the paging parameters are joined with "&". For
// "/api/v4/projects?owned=true&simple=false" and page 1 the result ends in
// "simple=false&per_page=100&page=1&order_by=last_activity_at".
std::string gl_page(const std::string& base, int page) {
  return base + (base.find('?') == std::string::npos ? "?" : "&") +
         "per_page=100&page=" + std::to_string(page) + "&order_by=last_activity_at";
}

TEST_F(Lists, GithubAccountPagesByHundredUpToTwenty) {
  struct Case {
    int repos;
    std::size_t requests;
    std::size_t listed;
  };
  // A full page leads to a request for the next one. So 100 repositories take a second, empty
  // page, and 250 end at a third page of 50. With 2050 the limit of 20 pages cuts the list at
  // 2000.
  const Case cases[] = {{0, 1, 0}, {100, 2, 100}, {250, 3, 250}, {2050, 20, 2000}};
  for (const auto& c : cases) {
    test::GithubFake fake;
    // Routing again replaces the previous target, so each case counts only its own requests.
    fake.route(client, hosts.github_api);
    fake.add_token("tok", "me");
    for (int i = 0; i < c.repos; ++i) fake.add_repo("me", 'r' + std::to_string(i));
    auto list = github_user_repos(client, hosts, "tok", false);
    ASSERT_TRUE(list) << host_error_text(list.error());
    EXPECT_EQ(fake.requests().size(), c.requests) << c.repos;
    ASSERT_EQ(list->size(), c.listed) << c.repos;
    if (c.listed > 0) {
      // The last name shows that the pages were joined in order and nothing was lost between them:
      // r249 for 250 repositories, r1999 for the capped list.
      EXPECT_EQ(list->back().name, 'r' + std::to_string(c.listed - 1));
    }
    EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer tok");
  }
  // The fakes of the loop no longer exist here, so the client must not stay routed to the last of
  // them.
  github.route(client, hosts.github_api);  // back to the fixture's fake
}

TEST_F(Lists, GithubAccountWithAndWithoutOrganisations) {
  // The token's user belongs to "org" but not to "other". With organisations the list therefore
  // grows by exactly one, from 250 to 251.
  github.add_token("tok", "me", {"org"});
  for (int i = 0; i < 250; ++i)
    github.add_repo("me", 'r' + std::to_string(i), {{"fork", i % 2 == 1}, {"private", i == 0}});
  github.add_repo("org", "shared", {{"description", "org repo"}});
  github.add_repo("other", "theirs");

  auto own = github_user_repos(client, hosts, "tok", false);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->size(), 250u);
  EXPECT_EQ(
      targets(github.requests()),
      (std::vector<std::string>{gh_page(1, "owner"), gh_page(2, "owner"), gh_page(3, "owner")}));
  // Only r0 is private and only odd numbers are forks, so the first two entries cover both values
  // of both flags.
  EXPECT_TRUE((*own)[0].isPrivate);
  EXPECT_FALSE((*own)[0].fork);
  EXPECT_TRUE((*own)[1].fork);
  EXPECT_EQ((*own)[1].fullName, "me/r1");

  github.clear_requests();
  auto all = github_user_repos(client, hosts, "tok", true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 251u);
  EXPECT_EQ(all->back().fullName, "org/shared");
  EXPECT_EQ(github.requests()[0].target, gh_page(1, "owner,collaborator,organization_member"));
}

TEST_F(Lists, GithubAccountErrorsEndTheWholeList) {
  github.add_token("tok", "me");
  // Three full pages, so the failures on a later page below occur after some repositories have
  // already been read.
  for (int i = 0; i < 300; ++i) github.add_repo("me", 'r' + std::to_string(i));

  auto bad = github_user_repos(client, hosts, "wrong", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(host_error_text(bad.error()), "Das GitHub-Token ist ungültig oder abgelaufen.");

  // The quota covers two requests and the third page is refused. The call returns the error with
  // its reset time, not the 200 repositories read so far.
  github.set_rate_limit(2, 1740835800);
  auto limited = github_user_repos(client, hosts, "tok", false);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(), HostError::rate_limited(*parse_rfc3339("2025-03-01T13:30:00Z")));

  // Raises the quota again, so that the next failure can only come from the broken page.
  github.set_rate_limit(100, 1740835800);
  github.set_hook([](const test::SeenRequest& req, test::Reply& reply) {
    // The closing "&" keeps the match to page 2 and would exclude page 20.
    if (req.query.find("page=2&") == std::string::npos) return false;
    reply.send(200, R"([{"name":"no stars"}])", "application/json");
    return true;
  });
  auto broken = github_user_repos(client, hosts, "tok", false);
  ASSERT_FALSE(broken);
  // An answer that cannot be decoded is reported as Offline, and its text names the type that
  // failed. The good first page is dropped here too.
  EXPECT_EQ(broken.error().kind, HostError::Kind::Offline);
  EXPECT_NE(broken.error().text.find("struct OwnerRepo"), std::string::npos);
}

TEST_F(Lists, GithubOwnerListStopsAfterTenPages) {
  // More than ten pages' worth, so the cap ends the list at 1000 while the host still has more to
  // give.
  for (int i = 0; i < 1050; ++i) github.add_repo("Big-Org", 'r' + std::to_string(i));
  github.add_repo("Big-Org", "hidden", {{"private", true}});
  auto list = github_owner_repos(client, hosts, "Big-Org", std::nullopt);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1000u);
  EXPECT_EQ(github.requests().size(), 10u);
  EXPECT_EQ(github.requests()[0].target,
            "/users/Big-Org/repos?per_page=100&page=1&sort=pushed&type=owner");

  // An unknown owner is an error, which keeps it distinct from an owner with an empty list.
  auto missing = github_owner_repos(client, hosts, "nobody", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), HostError::not_found());
}

TEST_F(Lists, GitlabAccountOwnedOrMember) {
  gitlab.add_user("ann");
  gitlab.add_user("bob");
  gitlab.add_token("tok", "ann");
  for (int i = 0; i < 250; ++i) gitlab.add_project("ann/p" + std::to_string(i));
  // Holds the fields that need converting: a blank description, a fork given as an object rather
  // than a flag, and a time with an offset and milliseconds.
  gitlab.add_project("bob/shared", {{"visibility", "private"},
                                    {"description", "  "},
                                    {"forked_from_project", {{"id", 1}}},
                                    {"last_activity_at", "2025-01-02T03:04:05.678+01:00"},
                                    {"star_count", 9}});
  // Membership without ownership: the project is absent from the owned list and comes last in the
  // membership list.
  gitlab.add_member("bob/shared", "ann");
  const std::string owned = "/api/v4/projects?owned=true&simple=false";

  auto own = gitlab_user_projects(client, hosts.gitlab, "tok", false);
  ASSERT_TRUE(own) << host_error_text(own.error());
  EXPECT_EQ(own->size(), 250u);
  EXPECT_EQ(targets(gitlab.requests()),
            (std::vector<std::string>{gl_page(owned, 1), gl_page(owned, 2), gl_page(owned, 3)}));

  gitlab.clear_requests();
  auto member = gitlab_user_projects(client, hosts.gitlab, "tok", true);
  ASSERT_TRUE(member);
  ASSERT_EQ(member->size(), 251u);
  EXPECT_EQ(gitlab.requests()[0].target,
            gl_page("/api/v4/projects?membership=true&simple=false", 1));
  // The blank description becomes null and the fork object becomes true. The time moves to UTC and
  // keeps its milliseconds: 03:04:05.678+01:00 gives 02:04:05.678Z.
  EXPECT_EQ(owner_repos_json({member->back()}),
            R"([{"name":"shared","fullName":"bob/shared","private":true,"description":null,)"
            R"("stars":9,"fork":true,"archived":false,"language":null,)"
            R"("pushedAt":"2025-01-02T02:04:05.678Z"}])");
}

TEST_F(Lists, GitlabTokenErrors) {
  gitlab.add_user("ann");
  // A known token without the needed permission. It must produce another message than an unknown
  // token, as the user has to do something different about it.
  gitlab.add_token("no-scope", "ann", false);
  auto unknown = gitlab_user_projects(client, hosts.gitlab, "wrong", false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(host_error_text(unknown.error()), "Das GitLab-Token ist ungültig oder abgelaufen.");
  auto scope = gitlab_user_projects(client, hosts.gitlab, "no-scope", false);
  ASSERT_FALSE(scope);
  EXPECT_EQ(host_error_text(scope.error()),
            "Keine Berechtigung – dem GitLab-Token fehlt das Recht „read_api“.");
}

TEST_F(Lists, GitlabOwnerIsAGroupWithSubgroupsElseAUser) {
  gitlab.add_user("alice");
  gitlab.add_project("alice/own");
  gitlab.add_project("grp/a");
  gitlab.add_project("grp/sub/b");
  const std::string grp = "/api/v4/groups/grp/projects?include_subgroups=true";
  const std::string sub = "/api/v4/groups/grp%2Fsub/projects?include_subgroups=true";
  const std::string alice_group = "/api/v4/groups/alice/projects?include_subgroups=true";
  struct Case {
    std::string owner;
    std::vector<std::string> names;
    std::vector<std::string> targets;
  };
  // The owner is asked for as a group first, and one request suffices if that exists. "alice" is
  // no group, so a second request asks for the user. The "grp" row also lists "b" from the
  // subgroup.
  const Case cases[] = {
      {"grp", {"a", "b"}, {gl_page(grp, 1)}},
      {"grp/sub", {"b"}, {gl_page(sub, 1)}},
      {"alice", {"own"}, {gl_page(alice_group, 1), gl_page("/api/v4/users/alice/projects", 1)}},
  };
  for (const auto& c : cases) {
    // The fake is shared by all rows, so earlier requests have to be dropped before the targets
    // are compared.
    gitlab.clear_requests();
    auto list = gitlab_owner_projects(client, "git.example.org", c.owner, std::nullopt);
    ASSERT_TRUE(list) << c.owner;
    EXPECT_EQ(names(*list), c.names) << c.owner;
    EXPECT_EQ(targets(gitlab.requests()), c.targets) << c.owner;
  }
  // Not found is reported only when neither a group nor a user of that name exists.
  auto nobody = gitlab_owner_projects(client, "git.example.org", "nobody", std::nullopt);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), HostError::not_found());
}

// The owner text from the page is one path segment on both services, whatever it holds.
TEST_F(Lists, HostileOwnerTextStaysOneSegment) {
  // A percent sign is encoded itself, so "%2F" becomes "%252F" and cannot turn into a slash on the
  // host. An owner of just ".." has its dots encoded too, since a plain dot segment would be
  // resolved away. In "a/../b" encoding the slashes is enough.
  const std::pair<std::string, std::string> cases[] = {
      {"a/../b", "a%2F..%2Fb"}, {"x?y", "x%3Fy"},       {"%2F", "%252F"},
      {"..", "%2E%2E"},         {"a b#c", "a%20b%23c"},
  };
  for (const auto& [owner, segment] : cases) {
    github.clear_requests();
    gitlab.clear_requests();
    // The fakes store the raw owner text, so finding "tool" shows that the encoded segment decodes
    // back to exactly that text.
    github.add_repo(owner, "tool");
    gitlab.add_project(owner + "/tool");

    auto gh = github_owner_repos(client, hosts, owner, std::nullopt);
    ASSERT_TRUE(gh) << owner << ": " << host_error_text(gh.error());
    EXPECT_EQ(names(*gh), std::vector<std::string>{"tool"}) << owner;
    EXPECT_EQ(targets(github.requests()),
              std::vector<std::string>{"/users/" + segment +
                                       "/repos?per_page=100&page=1&sort=pushed&type=owner"});

    auto gl = gitlab_owner_projects(client, hosts.gitlab, owner, std::nullopt);
    ASSERT_TRUE(gl) << owner << ": " << host_error_text(gl.error());
    EXPECT_EQ(names(*gl), std::vector<std::string>{"tool"}) << owner;
    // The owner exists as a group, so a single target is expected and no user request follows.
    EXPECT_EQ(targets(gitlab.requests()),
              std::vector<std::string>{
                  gl_page("/api/v4/groups/" + segment + "/projects?include_subgroups=true", 1)});
  }
}

TEST_F(Lists, BadHostOrEmptyOwnerIsNotFoundWithoutARequest) {
  // Were a request made anyway, these hosts would reach the fake, never the network.
  gitlab.route(client, "evil.example");
  gitlab.route(client, "-evil.example");
  // Each entry breaks the form of host or host:port in its own way: a path, user details, ports 0
  // and 99999, a space, no text at all, a query, a fragment and a leading hyphen.
  const std::string hosts_[] = {
      "evil.example/x",        "user@git.example.org", "git.example.org:0",
      "git.example.org:99999", "git example.org",      "",
      "gitlab.com?x",          "gitlab.com#x",         "-evil.example"};
  for (const auto& host : hosts_) {
    auto list = gitlab_owner_projects(client, host, "grp", std::nullopt);
    ASSERT_FALSE(list) << host;
    EXPECT_EQ(list.error(), HostError::not_found()) << host;
  }
  // An empty owner would leave an empty path segment, so it is turned down before any address is
  // built.
  auto empty_gl = gitlab_owner_projects(client, "git.example.org", "", std::nullopt);
  EXPECT_EQ(empty_gl.error(), HostError::not_found());
  auto empty_gh = github_owner_repos(client, hosts, "", std::nullopt);
  EXPECT_EQ(empty_gh.error(), HostError::not_found());
  // Checked once after all the calls, which covers every bad host and both empty owners together.
  EXPECT_TRUE(gitlab.requests().empty());
  EXPECT_TRUE(github.requests().empty());
  // A host with a port is a host.
  EXPECT_EQ(gitlab_owner_projects(client, "git.example.org:8443", "nobody", std::nullopt).error(),
            HostError::not_found());
  // The group request and then the user request, both unanswered by a match. They reach the fake
  // routed for "git.example.org", so the port does not affect the routing.
  EXPECT_EQ(gitlab.requests().size(), 2u);
}

}  // namespace
}  // namespace qel
