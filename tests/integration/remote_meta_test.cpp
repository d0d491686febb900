// The metadata refresh against loopback fakes of the GitHub and GitLab APIs: conditional
// requests, the rate-limit pause on the engine's clock, and what each outcome writes.
#include "engine/remote_meta.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/clock.h"
#include "engine/engine.h"
#include "hosting/http_client.h"
#include "support/github_fake.h"
#include "support/gitlab_fake.h"

namespace qel {
namespace {

// Forty digits, the length of a full SHA-1 commit id. The shape matters: CommitOutcomes shows that
// a head which is no commit id is not sent to the host.
const std::string kSha1 = std::string(40, '1');
const std::string kSha2 = std::string(40, '2');
// Start of the manual clock, Unix time 1740830400. The expected pauses and fetchedAt values are
// offsets from it, so no test depends on the real time.
const TimePoint kT0 = *parse_rfc3339("2025-03-01T12:00:00Z");

// Two fakes, a client routed to them and an engine on a manual clock.
struct World {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kT0);
  std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
  test::GithubFake github;
  test::GitlabFake gitlab;
  // Declared last, so this reference to the engine is dropped before the fakes and the client are
  // destroyed.
  std::shared_ptr<Engine> engine;

  // The routes are set before the engine is created, so no request can go out unrouted. Both
  // GitLab host names lead to the same fake, and a project added once answers under either.
  World() {
    Hosts hosts;
    github.route(*client, hosts.github_api);
    gitlab.route(*client, hosts.gitlab);
    gitlab.route(*client, "git.example.org");
    EngineInit init;
    init.hosts = hosts;
    init.clock = clock;
    init.http_client = client;
    engine = Engine::create(std::move(init));
  }

  // Stores a repository; `id` is "host:owner/name" off GitHub, as adding builds it.
  std::string add(const std::string& host, const std::string& owner, const std::string& name,
                  RepoMeta meta = {}, std::optional<CommitInfo> commit = std::nullopt) {
    RepoEntry e;
    e.host = host;
    e.owner = owner;
    e.name = name;
    // The comparison is case-sensitive: "github.com" gives "octo/tool", while "GitHub.com" gives
    // "GitHub.com:octo/tool". Tests therefore use the returned id instead of building their own.
    e.id = (host == "github.com" ? "" : host + ":") + owner + "/" + name;
    e.addedAt = kT0;
    e.meta = std::move(meta);
    e.remote.commit = std::move(commit);
    engine->stored.with([&](AppConfig& c) { c.repos.push_back(e); });
    return e.id;
  }

  // Returns a copy, so an entry read before a refresh can be compared with one read after it. The
  // id must be stored, because the lookup result is dereferenced unchecked.
  RepoEntry stored(const std::string& id) { return *find_repo(*engine, id); }

  // One refresh as the check makes it: with a copy taken before anything is written.
  void refresh(const std::string& id, const std::string& head,
               const std::optional<std::string>& token = std::nullopt) {
    const RepoEntry copy = stored(id);
    refresh_remote_meta(*engine, id, head, copy, token);
  }

  // The engine's pause deadline, nullopt as long as no rate limit has set one.
  std::optional<TimePoint> pause() { return engine->rate_limited_until.copy(); }
};

// Comparing the serialised text covers every field written to JSON in one expectation, and a
// failure prints both records.
std::string meta_json(const RepoMeta& m) {
  return to_compact(repo_meta_to_json(m));
}
std::string commit_json(const std::optional<CommitInfo>& c) {
  return to_compact(commit_info_to_json(c));
}

// Each value differs from what the fakes answer, and fetchedAt lies 24 hours before kT0. A refresh
// that writes anything therefore shows up in the JSON comparison.
RepoMeta old_meta() {
  RepoMeta m;
  m.description = "old";
  m.stars = 1;
  m.etag = "W/\"old\"";
  m.fetchedAt = kT0 - std::chrono::hours(24);
  return m;
}
// Carries kSha1, so a refresh with head kSha1 finds its details already stored and one with kSha2
// has to ask for the commit.
const CommitInfo kOldCommit{kSha1, "old subject", "Old", kT0 - std::chrono::hours(48)};

TEST(GithubMeta, SecondRefreshIsConditionalAnd304KeepsTheStoredFields) {
  World w;
  w.github.add_repo("octo", "tool",
                    {{"description", " A tool "},
                     {"stargazers_count", 5},
                     {"language", "C++"},
                     {"archived", true}});
  // The message has padding and a body, and the two people have different names and dates, so the
  // result shows which part each stored field is taken from.
  w.github.add_commit("octo", "tool", kSha1,
                      {{"message", "  Fix the parser\r\n\r\nDetails"},
                       {"author", {{"name", "Ann"}, {"date", "2025-02-01T10:00:00+01:00"}}},
                       {"committer", {{"name", "Bot"}, {"date", "2025-02-02T10:00:00Z"}}}});
  w.github.add_token("tok", "octo");
  const std::string id = w.add("github.com", "octo", "tool");

  // Neither an etag nor a commit is stored yet, so both requests go out and neither can be
  // conditional.
  w.refresh(id, kSha1, "tok");
  RepoEntry first = w.stored(id);
  EXPECT_EQ(first.meta.description, " A tool ");
  EXPECT_EQ(first.meta.stars, 5u);
  EXPECT_EQ(first.meta.language, "C++");
  EXPECT_TRUE(first.meta.archived);
  EXPECT_FALSE(first.meta.isPrivate);
  EXPECT_EQ(first.meta.etag, w.github.etag("octo", "tool"));
  EXPECT_EQ(first.meta.fetchedAt, kT0);
  // The message is cut to its first line and trimmed. The name comes from the author block but the
  // date from the committer block: 2 February, not 1 February.
  EXPECT_EQ(commit_json(first.remote.commit),
            R"({"sha":")" + kSha1 +
                R"(","message":"Fix the parser","author":"Ann","date":"2025-02-02T10:00:00Z"})");
  auto reqs = w.github.requests();
  ASSERT_EQ(reqs.size(), 2u);  // both at once; order is not fixed
  for (const auto& r : reqs) {
    EXPECT_FALSE(r.has_header("If-None-Match"));
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  }

  // Same head: only the repository, conditional, answered 304.
  w.github.clear_requests();
  w.clock->advance(std::chrono::hours(1));
  w.refresh(id, kSha1);
  reqs = w.github.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/repos/octo/tool");
  EXPECT_EQ(reqs[0].header("If-None-Match"), first.meta.etag);
  RepoEntry second = w.stored(id);
  // A 304 still counts as a fetch. The expectation is the first record with only fetchedAt moved
  // to 13:00, so any other changed field fails the comparison.
  first.meta.fetchedAt = kT0 + std::chrono::hours(1);
  EXPECT_EQ(meta_json(second.meta), meta_json(first.meta));
  EXPECT_EQ(commit_json(second.remote.commit), commit_json(first.remote.commit));

  // A changed repository has another etag and answers afresh.
  w.github.update_repo("octo", "tool", {{"description", "New"}});
  w.refresh(id, kSha1);
  EXPECT_EQ(w.stored(id).meta.description, "New");
  // The new etag has to be stored along with the new fields, or the next request would be
  // conditional on an outdated one.
  EXPECT_EQ(w.stored(id).meta.etag, w.github.etag("octo", "tool"));
}

TEST(GithubMeta, AnswerWithoutEtagClearsItAndTheNextRequestIsUnconditional) {
  World w;
  // A hook that returns true has answered the request itself; false leaves it to the fake's normal
  // handling.
  w.github.set_hook([](const test::SeenRequest& req, test::Reply& reply) {
    if (req.path != "/repos/octo/tool") return false;
    reply.send(200, R"({"description":"d","private":false})", "application/json");
    return true;
  });
  const std::string id = w.add("github.com", "octo", "tool", old_meta(), kOldCommit);
  // The stored etag makes this request conditional, but the hook answers 200 without an ETag
  // header. The head equals the stored commit, so no commit request is made here or in the second
  // refresh.
  w.refresh(id, kSha1);
  EXPECT_EQ(w.stored(id).meta.etag, std::nullopt);
  EXPECT_EQ(w.stored(id).meta.stars, std::nullopt) << "fresh metadata replaces the stored whole";
  w.github.clear_requests();
  w.refresh(id, kSha1);
  ASSERT_EQ(w.github.requests().size(), 1u);
  EXPECT_FALSE(w.github.requests()[0].has_header("If-None-Match"));
}

// A repository answer the refresh cannot use leaves everything as it was, fetchedAt included.
TEST(GithubMeta, UnusableAnswersChangeNothing) {
  struct Case {
    const char* what;
    int status;
    const char* body;
  };
  // The rows cover a field of the wrong type, a body that does not parse and three error statuses.
  // One null in "private" is enough to reject the whole answer.
  const Case cases[] = {
      {"private null", 200, R"({"private":null})"},
      {"no JSON", 200, "<html>"},
      {"not found", 404, R"({"message":"Not Found"})"},
      {"server error", 502, ""},
      {"bad credentials", 401, R"({"message":"Bad credentials"})"},
  };
  for (const auto& c : cases) {
    World w;
    w.github.set_hook([&](const test::SeenRequest& req, test::Reply& reply) {
      if (req.path != "/repos/octo/tool") return false;
      reply.send(c.status, c.body, "application/json");
      return true;
    });
    const std::string id = w.add("github.com", "octo", "tool", old_meta(), kOldCommit);
    // The head is the commit already stored, so the outcome depends on the repository answer
    // alone.
    w.refresh(id, kSha1);
    EXPECT_EQ(meta_json(w.stored(id).meta), meta_json(old_meta())) << c.what;
    // A 401 or 404 is an ordinary failure and must not be taken for a rate limit, which would hold
    // back the other GitHub repositories too.
    EXPECT_EQ(w.pause(), std::nullopt) << c.what;
  }
}

TEST(GithubMeta, RateLimitPausesEveryGithubRefreshUntilTheReset) {
  struct Case {
    const char* what;
    std::function<void(test::GithubFake&)> limit;
    TimePoint until;
  };
  // Ten minutes after kT0, in the Unix seconds that the rate-limit header carries.
  const std::int64_t reset = unix_seconds(kT0) + 600;
  // A readable reset time sets the pause exactly, here to 12:10:00. Where the header is absent or
  // cannot be parsed, the pause is 15 minutes from the engine's clock, so until 12:15:00.
  const Case cases[] = {
      {"403 with the quota used up", [&](auto& f) { f.set_rate_limit(0, reset, 403); },
       kT0 + std::chrono::seconds(600)},
      {"429 with a reset time", [&](auto& f) { f.set_rate_limit(0, reset, 429); },
       kT0 + std::chrono::seconds(600)},
      {"403 without rate-limit headers",
       [](auto& f) {
         f.set_hook([](const test::SeenRequest&, test::Reply& reply) {
           reply.send(403, R"({"message":"Forbidden"})", "application/json");
           return true;
         });
       },
       kT0 + std::chrono::minutes(15)},
      {"429 with an unreadable reset",
       [](auto& f) {
         f.set_hook([](const test::SeenRequest&, test::Reply& reply) {
           reply.header("x-ratelimit-reset", "soon");
           reply.send(429, "{}", "application/json");
           return true;
         });
       },
       kT0 + std::chrono::minutes(15)},
  };
  for (const auto& c : cases) {
    World w;
    w.github.add_repo("octo", "tool", {{"description", "fresh"}});
    w.github.add_commit("octo", "tool", kSha2, {{"message", "new"}});
    w.gitlab.add_project("grp/lib", {{"description", "gitlab goes on"}});
    // The mixed-case host must still be recognised as GitHub, both for sending the request and for
    // obeying the pause.
    const std::string id = w.add("GitHub.com", "octo", "tool", old_meta(), kOldCommit);
    const std::string gl = w.add("gitlab.com", "grp", "lib");
    c.limit(w.github);

    // The head differs from the stored commit, so repository and commit are both due. Neither
    // limited answer may touch the stored data.
    w.refresh(id, kSha2);
    EXPECT_EQ(w.pause(), c.until) << c.what;
    EXPECT_EQ(meta_json(w.stored(id).meta), meta_json(old_meta())) << c.what;
    EXPECT_EQ(commit_json(w.stored(id).remote.commit), commit_json(kOldCommit)) << c.what;

    // While paused: no GitHub request at all; GitLab is refreshed as usual.
    w.github.set_hook(nullptr);
    // The fake would answer normally again from here on. An empty request list below can then only
    // come from the engine's own pause.
    w.github.set_rate_limit(5000, reset);
    w.github.clear_requests();
    // One second before the deadline is still paused, while the deadline itself is not. With a
    // reset at 12:10:00, 12:09:59 sends nothing and 12:10:00 sends again.
    w.clock->set(c.until - std::chrono::seconds(1));
    w.refresh(id, kSha2);
    w.refresh(gl, kSha2);
    EXPECT_TRUE(w.github.requests().empty()) << c.what;
    EXPECT_EQ(w.stored(id).meta.fetchedAt, old_meta().fetchedAt) << c.what;
    EXPECT_EQ(w.stored(gl).meta.description, "gitlab goes on") << c.what;

    // From the reset on, the refresh goes out again.
    w.clock->set(c.until);
    w.refresh(id, kSha2);
    EXPECT_EQ(w.stored(id).meta.description, "fresh") << c.what;
    EXPECT_EQ(w.stored(id).remote.commit->message, "new") << c.what;
  }
}

TEST(GithubMeta, CommitOutcomes) {
  struct Case {
    const char* what;
    std::optional<CommitInfo> stored;
    std::string head;
    bool limit_commits;  // the commit request is answered with an exhausted quota
    std::size_t requests;
    std::optional<CommitInfo> after;
    bool paused;
  };
  // A record with the head's id but no details. It marks the commit as asked for, without keeping
  // a subject that belongs to an older commit.
  const CommitInfo empty_head{kSha2, "", std::nullopt, std::nullopt};
  // A commit the host does not know replaces older details by the empty record, but creates none
  // where nothing was stored. A rate limit says nothing about the commit, so the older details
  // stay. One request means the repository only, two means the commit was asked for as well.
  const Case cases[] = {
      {"unknown commit replaces older details", kOldCommit, kSha2, false, 2, empty_head, false},
      {"unknown commit without stored details", std::nullopt, kSha2, false, 2, std::nullopt, false},
      {"rate-limited commit keeps older details", kOldCommit, kSha2, true, 2, kOldCommit, true},
      {"details of the head are not asked again", kOldCommit, kSha1, false, 1, kOldCommit, false},
      {"a head that is no commit id is not sent", kOldCommit, "../../../user", false, 1, kOldCommit,
       false},
  };
  for (const auto& c : cases) {
    World w;
    // No commit is added, so in the rows without a limit the fake answers a commit request as
    // unknown.
    w.github.add_repo("octo", "tool");
    if (c.limit_commits) {
      w.github.set_hook([](const test::SeenRequest& req, test::Reply& reply) {
        // Only the commit request is limited and the repository answer stays usable. The two
        // results are handled separately, and the pause is set by the commit answer alone.
        if (req.path.find("/commits/") == std::string::npos) return false;
        reply.header("x-ratelimit-remaining", "0");
        reply.header("x-ratelimit-reset", "1740835800");  // 2025-03-01T13:30:00Z
        reply.send(403, R"({"message":"API rate limit exceeded"})", "application/json");
        return true;
      });
    }
    const std::string id = w.add("github.com", "octo", "tool", {}, c.stored);
    w.refresh(id, c.head);
    EXPECT_EQ(w.github.requests().size(), c.requests) << c.what;
    EXPECT_EQ(commit_json(w.stored(id).remote.commit), commit_json(c.after)) << c.what;
    EXPECT_EQ(w.pause().has_value(), c.paused) << c.what;
    EXPECT_TRUE(w.stored(id).meta.fetchedAt) << c.what << ": the metadata is written all the same";
  }
}

TEST(GithubMeta, RepositoryRemovedWhileItsRequestsRunIsNotWrittenBack) {
  World w;
  w.github.add_repo("octo", "tool");
  w.github.add_commit("octo", "tool", kSha1, {{"message", "m"}});
  const std::string id = w.add("github.com", "octo", "tool");
  // Taken while the entry still exists, since the refresh works from this copy after the hook has
  // emptied the stored list.
  const RepoEntry copy = w.stored(id);
  // The removal happens while a request is being served. Returning false then lets the fake send
  // its usual good answer, so the refresh does have data it could write and must notice that the
  // entry is gone.
  w.github.set_hook([&](const test::SeenRequest&, test::Reply&) {
    w.engine->stored.with([](AppConfig& c) { c.repos.clear(); });
    return false;
  });
  refresh_remote_meta(*w.engine, id, kSha1, copy, std::nullopt);
  EXPECT_TRUE(w.engine->stored.copy().repos.empty());
}

TEST(GitlabMeta, ProjectAndCommitOfANestedGroup) {
  World w;
  // A blank description is stored as null, "internal" visibility counts as private, and the
  // picture is taken from the namespace because the project has none of its own.
  w.gitlab.add_project("grp/sub/tool",
                       {{"description", " \n "},
                        {"star_count", 4},
                        {"visibility", "internal"},
                        {"namespace", {{"avatar_url", "https://git.example.org/ns.png"}}}});
  // Unlike a GitHub message, the title is stored untrimmed. The date is converted to UTC and loses
  // its fraction: 10:00:00.000+01:00 becomes 09:00:00Z.
  w.gitlab.add_commit("grp/sub/tool", kSha1,
                      {{"title", "  Title kept as sent "},
                       {"author_name", "Ann"},
                       {"committed_date", "2025-02-01T10:00:00.000+01:00"}});
  w.gitlab.add_user("ann");
  w.gitlab.add_token("gl-tok", "ann");
  // The old metadata holds an etag on purpose: the GitLab requests must not send it, and the
  // stored result must have lost it.
  const std::string id = w.add("git.example.org", "grp/sub", "tool", old_meta());

  w.refresh(id, kSha1, "gl-tok");
  const RepoEntry e = w.stored(id);
  EXPECT_EQ(meta_json(e.meta),
            R"({"description":null,"stars":4,"language":null,"archived":false,"isPrivate":true,)"
            R"("etag":null,"fetchedAt":"2025-03-01T12:00:00Z",)"
            R"("avatarUrl":"https://git.example.org/ns.png"})");
  EXPECT_EQ(
      commit_json(e.remote.commit),
      R"({"sha":")" + kSha1 +
          R"(","message":"  Title kept as sent ","author":"Ann","date":"2025-02-01T09:00:00Z"})");
  // A set, because the order in which the two requests arrive is not fixed.
  std::set<std::string> targets;
  for (const auto& r : w.gitlab.requests()) {
    targets.insert(r.target);
    EXPECT_EQ(r.header("PRIVATE-TOKEN"), "gl-tok");
    EXPECT_FALSE(r.has_header("If-None-Match"));
  }
  // The whole project path is one encoded segment, so the slashes of a nested group become %2F.
  EXPECT_EQ(targets, (std::set<std::string>{
                         "/api/v4/projects/grp%2Fsub%2Ftool",
                         "/api/v4/projects/grp%2Fsub%2Ftool/repository/commits/" + kSha1}));
}

TEST(GitlabMeta, RateLimitSetsNoPauseAndAFailedCommitLeavesAnEmptyRecord) {
  World w;
  w.gitlab.add_project("grp/tool");
  w.gitlab.set_rate_limited(true);
  const std::string id = w.add("gitlab.com", "grp", "tool", old_meta(), kOldCommit);
  // The limit hits both requests. The metadata stays as it was, but the older commit details give
  // way to the empty record, whereas a rate-limited GitHub commit keeps them.
  w.refresh(id, kSha2);
  EXPECT_EQ(w.pause(), std::nullopt);
  EXPECT_EQ(meta_json(w.stored(id).meta), meta_json(old_meta()));
  EXPECT_EQ(commit_json(w.stored(id).remote.commit),
            commit_json(CommitInfo{kSha2, "", std::nullopt, std::nullopt}));
  // The empty record carries the head, so the same head is not asked for again.
  w.gitlab.set_rate_limited(false);
  w.gitlab.clear_requests();
  w.refresh(id, kSha2);
  // The single request is the one for the project, which is due on each refresh.
  ASSERT_EQ(w.gitlab.requests().size(), 1u);
  EXPECT_EQ(w.gitlab.requests()[0].target, "/api/v4/projects/grp%2Ftool");
}

}  // namespace
}  // namespace qel
