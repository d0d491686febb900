// Branch heads from git's own smart-HTTP server (git http-backend behind the loopback server),
// reached under the hosts' real names through the test routing of the client.
#include "hosting/remote_heads.h"

#include <gtest/gtest.h>

#include "core/lang.h"
#include "support/git_peer.h"

namespace qel {

void PrintTo(const BranchHead& h, std::ostream* os) { *os << h.name << "@" << h.sha; }

namespace {

using test::GitPeer;
using test::GitRepo;
using test::Reply;
using test::SeenRequest;

class RemoteHeadsTest : public ::testing::Test {
 protected:
  RemoteHeadsTest() {
    client.route_to_loopback(hosts.github_web, peer.port());
    client.route_to_loopback("gitlab.example.org", peer.port());
  }

  Expected<RemoteHeads, HostError> fetch(const std::string& owner, const std::string& name,
                                         const std::string& host = "github.com",
                                         std::optional<std::string> token = std::nullopt) {
    return fetch_remote_heads(client, hosts, host, owner, name, token);
  }

  Hosts hosts;
  GitPeer peer;
  HttpClient client;
};

TEST_F(RemoteHeadsTest, BranchesAndDefaultFromARealServer) {
  GitRepo& repo = peer.repo("octo", "demo");
  std::string c1 = repo.commit("main", {{"README.md", "hello"}});
  std::string c2 = repo.commit("main", {{"src/app.c", "int main;"}});
  repo.branch("dev", c1);
  std::string c3 = repo.commit("feature/login", {{"login.txt", "x"}});
  repo.tag("v1.0", "main", true);
  repo.tag("light", "dev");
  repo.set_ref("refs/pull/7/head", c3);
  repo.set_ref("refs/archive/old", c1);  // sorts before the branches
  repo.set_ref("refs/backup/main", c1);

  auto r = fetch("octo", "demo");
  ASSERT_TRUE(r) << host_error_text(r.error()) << " " << r.error().text;
  std::vector<BranchHead> want = {{"dev", c1}, {"feature/login", c3}, {"main", c2}};
  EXPECT_EQ(r->heads, want);
  EXPECT_EQ(r->default_branch, "main");

  auto seen = peer.server().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/octo/demo.git/info/refs?service=git-upload-pack");
  EXPECT_EQ(seen[0].header("host"), "github.com");
  EXPECT_EQ(seen[0].header("user-agent"), "git/2.47.0 (Qel)");
  EXPECT_FALSE(seen[0].has_header("git-protocol"));  // version 0 advertisement
  EXPECT_FALSE(seen[0].has_header("authorization"));

  // HEAD pointing elsewhere is the default branch. A HEAD without its branch is announced by
  // no symref, so the listed "main" takes its place.
  repo.set_head("dev");
  EXPECT_EQ(fetch("octo", "demo")->default_branch, "dev");
  repo.set_head("gone");
  EXPECT_EQ(fetch("octo", "demo")->default_branch, "main");
}

TEST_F(RemoteHeadsTest, EmptyMissingAndNestedGroups) {
  peer.repo("octo", "empty");
  EXPECT_EQ(fetch("octo", "empty").error(), HostError::empty());
  EXPECT_EQ(fetch("octo", "nothing-here").error(), HostError::not_found());

  GitRepo& nested = peer.repo("group/sub", "proj");
  std::string c = nested.commit("trunk", {{"a", "b"}});
  nested.set_head("trunk");
  auto r = fetch("group/sub", "proj", "gitlab.example.org", std::string("glpat-secret"));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->heads, (std::vector<BranchHead>{{"trunk", c}}));
  EXPECT_EQ(r->default_branch, "trunk");
  auto last = peer.server().requests().back();
  EXPECT_EQ(last.path, "/group/sub/proj.git/info/refs");
  EXPECT_EQ(last.header("host"), "gitlab.example.org");
  EXPECT_EQ(last.header("authorization"), "Basic b2F1dGgyOmdscGF0LXNlY3JldA==");
}

TEST_F(RemoteHeadsTest, RefusalsAndBrokenAnswers) {
  GitRepo& repo = peer.repo("octo", "demo");
  repo.commit("main", {{"f", "1"}});
  std::atomic<int> status{0};
  peer.set_guard([&](const SeenRequest&, Reply& reply) {
    int s = status.load();
    if (s == 0) return false;
    if (s == 1) {  // the head arrives, the body breaks off inside a packet
      reply.header("Content-Type", "application/x-git-upload-pack-advertisement");
      reply.write("001e# service=git-upload-pack\n00000040abc");
      reply.close_connection();
      return true;
    }
    reply.send(s, "");
    return true;
  });
  struct Case {
    int status;
    HostError want;
  };
  for (const Case& c :
       {Case{401, HostError::not_found()}, Case{403, HostError::not_found()},
        Case{404, HostError::not_found()}, Case{429, HostError::rate_limited()},
        Case{203, HostError::status_code(203)}, Case{500, HostError::status_code(500)}}) {
    status = c.status;
    EXPECT_EQ(fetch("octo", "demo").error(), c.want) << c.status;
  }
  status = 1;
  auto broken = fetch("octo", "demo");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, HostError::Kind::Offline);
  EXPECT_NE(broken.error().text.find("/octo/demo.git/info/refs"), std::string::npos);

  status = 0;
  EXPECT_TRUE(fetch("octo", "demo"));
}

TEST_F(RemoteHeadsTest, TokenOnlyForItsHost) {
  GitRepo& repo = peer.repo("octo", "demo");
  repo.commit("main", {{"f", "1"}});
  // The smart-HTTP address moved to another host: the Basic credentials stay behind.
  test::HttpServer mover([&](const SeenRequest&, Reply& reply) {
    reply.redirect(301,
                   "https://mirror.example.net/octo/demo.git/info/refs?service=git-upload-pack");
  });
  client.route_to_loopback("moved.example.org", mover.port());
  client.route_to_loopback("mirror.example.net", peer.port());
  auto r = fetch("octo", "demo", "moved.example.org", std::string("tok"));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(mover.requests().at(0).has_header("authorization"));
  auto at_mirror = peer.server().requests().back();
  EXPECT_EQ(at_mirror.header("host"), "mirror.example.net");
  EXPECT_FALSE(at_mirror.has_header("authorization"));
}

}  // namespace
}  // namespace qel
