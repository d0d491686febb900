// The README over HTTP against a loopback raw-file host: names tried in order, the two address
// forms, charset decoding, the size cap, no credentials, and a host that does not answer.
#include "ai/readme_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hosts.h"
#include "hosting/http_client.h"
#include "support/raw_file_host.h"

namespace qel {

inline void PrintTo(const ReadmeFile& f, std::ostream* os) {
  *os << "{" << f.name << ", " << f.text.substr(0, 60) << "}";
}

namespace {

const std::string kSha = "0123456789abcdef0123456789abcdef01234567";

struct ReadmeFetch : ::testing::Test {
  Hosts hosts;
  HttpClient client;
  test::RawFileHost raw;

  void SetUp() override {
    raw.route(client, hosts.github_raw);
    raw.route(client, "git.example.org");
  }
  std::optional<ReadmeFile> github(const std::string& owner = "octo",
                                   const std::string& name = "tool") {
    return fetch_readme(client, hosts, "GitHub.com", owner, name, kSha);
  }
};

TEST_F(ReadmeFetch, TriesTheNamesInOrderUntilOneAnswers) {
  raw.put("/octo/tool/" + kSha + "/readme.md", "# Tool\n");
  raw.put("/octo/tool/" + kSha + "/README", "later name, never asked");
  EXPECT_EQ(github(), (ReadmeFile{"readme.md", "# Tool\n"}));
  EXPECT_EQ(raw.paths(), (std::vector<std::string>{"/octo/tool/" + kSha + "/README.md",
                                                   "/octo/tool/" + kSha + "/readme.md"}));
  for (const auto& req : raw.requests()) {
    EXPECT_EQ(req.method, "GET");
    for (const auto& [name, value] : req.headers) {
      // Only what the HTTP library itself must send: no agent, no credentials of any kind.
      EXPECT_TRUE(name == "Host" || name == "Accept") << name << ": " << value;
    }
  }
}

TEST_F(ReadmeFetch, NoReadmeUnderAnyNameGivesNoneAfterSixRequests) {
  EXPECT_FALSE(github());
  std::vector<std::string> want;
  for (auto n : kReadmeNames) want.push_back("/octo/tool/" + kSha + "/" + std::string(n));
  EXPECT_EQ(raw.paths(), want);
}

TEST_F(ReadmeFetch, OtherHostsUseTheirRawPathWithTheGroupPathKept) {
  raw.put("/grp/sub/tool/-/raw/" + kSha + "/README.md", "gitlab readme");
  EXPECT_EQ(fetch_readme(client, hosts, "git.example.org", "grp/sub", "tool", kSha),
            (ReadmeFile{"README.md", "gitlab readme"}));
  EXPECT_EQ(raw.requests().at(0).header("Host"), "git.example.org");
}

TEST_F(ReadmeFetch, BodyIsDecodedByItsCharset) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"text/plain; charset=ISO-8859-1",
       "Gr\xFC\xDF"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"text/plain; charset=utf-8",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"text/plain",
       "Gr\xFC\xDF"
       "e",
       "Gr\xEF\xBF\xBD\xEF\xBF\xBD"
       "e"},  // UTF-8 by default
  };
  for (const auto& [type, body, text] : cases) {
    raw.put("/octo/tool/" + kSha + "/README.md", body, type);
    auto got = github();
    ASSERT_TRUE(got) << type;
    EXPECT_EQ(got->text, text) << type;
  }
}

TEST_F(ReadmeFetch, ALargeBodyIsCutAtTheCap) {
  std::string body(2 * 1024 * 1024, 'r');
  body[kReadmeMaxBytes - 1] = '\xC3';  // the first byte of a character cut by the cap
  body[kReadmeMaxBytes] = '\xA4';
  raw.put("/octo/tool/" + kSha + "/README.md", body);
  auto got = github();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, std::string(kReadmeMaxBytes - 1, 'r') + "\xEF\xBF\xBD");
}

TEST_F(ReadmeFetch, AHostThatGivesNoAnswerIsAskedOnce) {
  raw.set_hook([](const test::SeenRequest&, test::Reply& reply) {
    reply.close_connection();
    return true;
  });
  EXPECT_FALSE(github());
  EXPECT_EQ(raw.requests().size(), 1u);
}

TEST_F(ReadmeFetch, ABodyThatBreaksOffGivesNone) {
  raw.set_hook([](const test::SeenRequest&, test::Reply& reply) {
    reply.header("Content-Length", "1000");
    reply.write("only a part");
    reply.close_connection();
    return true;
  });
  EXPECT_FALSE(github());
  EXPECT_EQ(raw.requests().size(), 1u);
}

TEST_F(ReadmeFetch, AClosedPortGivesNone) {
  HttpClient other;
  other.route_to_loopback(hosts.github_raw, 1);  // nothing listens on port 1
  EXPECT_FALSE(fetch_readme(other, hosts, "github.com", "octo", "tool", kSha));
}

TEST(ReadmeUrl, SegmentsAreEncodedAndTheHostPicksTheForm) {
  const Hosts hosts;
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"github.com", "octo", "tool",
       "https://raw.githubusercontent.com/octo/tool/" + kSha + "/README.md"},
      {"GITHUB.COM", "octo", "tool",
       "https://raw.githubusercontent.com/octo/tool/" + kSha + "/README.md"},
      {"gitlab.com", "a/b/c", "p", "https://gitlab.com/a/b/c/p/-/raw/" + kSha + "/README.md"},
      {"gitlab.com", "a b/c?d", "p#1",
       "https://gitlab.com/a%20b/c%3Fd/p%231/-/raw/" + kSha + "/README.md"},
      {"git.example.org", "../x", "..",
       "https://git.example.org/%2E%2E/x/%2E%2E/-/raw/" + kSha + "/README.md"},
  };
  for (const auto& [host, owner, name, url] : cases) {
    EXPECT_EQ(readme_url(hosts, host, owner, name, kSha, "README.md"), url);
  }
}

}  // namespace
}  // namespace qel
