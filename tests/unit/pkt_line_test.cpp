// The reference advertisement reader: framing, the branch list and where it ends, the default
// branch, and the limits. The fixture is a real answer of `git http-backend` for a repository
// with branches, tags, pull and merge-request references and two references that sort before
// the branches (refs/archive/old, refs/backup/main).
#include "hosting/pkt_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lang.h"
#include "hosting/remote_heads.h"
#include "support/temp_dir.h"

namespace qel {

void PrintTo(const BranchHead& h, std::ostream* os) { *os << h.name << "@" << h.sha; }

namespace {

using State = RefAdvertisementReader::State;

const std::string kA = "f8f8e74662693daea0efbda7e70fe61fd911c7b1";
const std::string kB = "78102ae0abda0c66b3b68c711c64b7795ee4d5de";
const std::string kC = "9ef7ecc705d4bfa30cedf9f12a60ce253b26576e";
const std::string kZero(40, '0');

std::string pkt(const std::string& payload) {
  char len[5];
  std::snprintf(len, sizeof len, "%04zx", payload.size() + 4);
  return len + payload;
}

std::string caps_line(const std::string& id, const std::string& caps) {
  return pkt(id + " HEAD" + std::string(1, '\0') + caps + "\n");
}

std::string announcement() { return pkt("# service=git-upload-pack\n") + "0000"; }

RefAdvertisementReader read_pieces(const std::vector<std::string>& pieces) {
  RefAdvertisementReader r;
  for (const auto& p : pieces)
    if (!r.feed(p)) break;
  return r;
}

RefAdvertisementReader read_all(const std::string& body) { return read_pieces({body}); }

std::string fixture() {
  return test::read_file(std::string(QEL_FIXTURES_DIR) + "/git/upload-pack-advertisement.pkt");
}

TEST(PktLine, RealAdvertisementGivesBranchesUpToTheFirstLaterReference) {
  RefAdvertisementReader r = read_all(fixture());
  EXPECT_EQ(r.state(), State::Finished);  // stopped at refs/merge-requests/...
  std::vector<BranchHead> want = {
      {"dev", kA}, {"feature/login", kC}, {"main", kB}, {"release/1.0", kB}};
  EXPECT_EQ(r.heads(), want);
  auto result = r.result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->default_branch, "main");
}

TEST(PktLine, EverySplitOfARealAdvertisementGivesTheSameHeads) {
  const std::string body = fixture();
  ASSERT_GT(body.size(), 500u);
  const std::vector<BranchHead> want = read_all(body).heads();
  auto check = [&](const std::vector<std::string>& pieces, const std::string& how) {
    RefAdvertisementReader r = read_pieces(pieces);
    ASSERT_EQ(r.state(), State::Finished) << how;
    ASSERT_EQ(r.heads(), want) << how;
    ASSERT_EQ(r.symref_head(), std::optional<std::string>("main")) << how;
  };
  for (std::size_t cut = 1; cut < body.size(); ++cut)
    check({body.substr(0, cut), body.substr(cut)}, "cut at " + std::to_string(cut));
  // Two cuts close together split one length field or one short packet into three pieces.
  for (std::size_t cut = 1; cut < body.size(); ++cut)
    for (std::size_t gap = 1; gap < 8 && cut + gap < body.size(); ++gap)
      check({body.substr(0, cut), body.substr(cut, gap), body.substr(cut + gap)},
            "cuts at " + std::to_string(cut) + "+" + std::to_string(gap));
  for (std::size_t size = 1; size <= 64; ++size) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < body.size(); at += size) pieces.push_back(body.substr(at, size));
    check(pieces, "pieces of " + std::to_string(size));
  }
}

TEST(PktLine, DefaultBranchRule) {
  struct Case {
    std::string caps;
    std::vector<std::string> branches;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"ofs-delta symref=HEAD:refs/heads/main agent=git/2", {"dev", "main"}, "main"},
      {"ofs-delta", {"trunk", "master"}, "master"},
      {"ofs-delta", {"master", "main"}, "main"},
      {"ofs-delta", {"trunk", "release"}, "trunk"},
      {"symref=HEAD:refs/heads/gone", {"dev", "main"}, "gone"},  // announced, though not listed
      {"symref=HEAD:refs/heads/a symref=HEAD:refs/heads/dev", {"dev", "main"}, "dev"},
      {"symref=HEAD:refs/tags/v1", {"Main", "dev"}, "Main"},  // no branch target; case counts
  };
  for (const auto& c : cases) {
    std::string body = announcement() + caps_line(kA, c.caps);
    for (const auto& b : c.branches) body += pkt(kA + " refs/heads/" + b + "\n");
    body += "0000";
    auto result = read_all(body).result();
    ASSERT_TRUE(result) << c.caps;
    EXPECT_EQ(result->default_branch, c.want) << c.caps;
    EXPECT_EQ(result->heads.size(), c.branches.size()) << c.caps;
  }
}

TEST(PktLine, EmptyRepositoryAndNoBranches) {
  // What git sends for a repository without any reference.
  std::string empty = announcement() +
                      pkt(kZero + " capabilities^{}" + std::string(1, '\0') +
                          "multi_ack ofs-delta object-format=sha1 agent=git/2.39.5\n") +
                      "0000";
  RefAdvertisementReader r = read_all(empty);
  EXPECT_EQ(r.state(), State::Reading);
  auto result = r.result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HostError::empty());

  // Only tags: the first reference already ends the reading.
  auto tags =
      read_all(announcement() + caps_line(kA, "ofs-delta") + pkt(kA + " refs/tags/v1\n") + "0000");
  EXPECT_EQ(tags.state(), State::Finished);
  EXPECT_EQ(tags.result().error(), HostError::empty());
}

TEST(PktLine, ReadingEndsAtTheFirstReferenceAfterTheBranches) {
  std::string body = announcement() + caps_line(kA, "ofs-delta") +
                     pkt(kA + " refs/archive/x\n") +    // before the branches: passed over
                     pkt(kA + " refs/heads-old/y\n") +  // sorts before refs/heads/ too
                     pkt(kB + " refs/heads/dev\n") +
                     pkt(kC + " refs/pull/1/head\n") +  // ends the branch list
                     pkt(kC + " refs/heads/late\n") + "zzzz this is never read";
  RefAdvertisementReader r = read_all(body);
  EXPECT_EQ(r.state(), State::Finished);
  EXPECT_EQ(r.heads(), (std::vector<BranchHead>{{"dev", kB}}));
  EXPECT_FALSE(r.feed("more"));  // nothing more is wanted
}

TEST(PktLine, LinesAndCommitIds) {
  const std::string sha256(64, 'a');
  std::string body =
      announcement() + caps_line(kA, "ofs-delta") + pkt(kA + " refs/heads/two-feeds\n\n") +
      pkt(kA + "refs/heads/no-blank\n") + pkt(kA + " refs/heads/bad\x01name\n") +
      pkt(kA + " refs/heads/tab\tname\n") + pkt(sha256 + " refs/heads/sha256\n") +
      pkt(std::string("9EF7ECC705D4BFA30CEDF9F12A60CE253B26576E") + " refs/heads/UP\n") +
      pkt(kA +
          " refs/heads/lat\xFF"
          "in\n") +
      pkt(kA + " refs/heads/dev") +    // no line feed at all
      pkt(kA + " refs/heads/dev\n") +  // repeated: kept
      "0000";
  RefAdvertisementReader r = read_all(body);
  ASSERT_EQ(r.state(), State::Reading);
  std::vector<BranchHead> want = {
      {"two-feeds", kA},   {"sha256", sha256}, {"UP", "9EF7ECC705D4BFA30CEDF9F12A60CE253B26576E"},
      {"lat\uFFFDin", kA}, {"dev", kA},        {"dev", kA}};
  EXPECT_EQ(r.heads(), want);
}

TEST(PktLine, InvalidAnswers) {
  const std::vector<std::string> bodies = {
      "0001",  // lengths 1 to 3 are no packets
      "0002",
      "0003xx",
      "00g0",  // no hex digit
      "zzzz",
      " 01e# service=git-upload-pack\n",
      announcement() + pkt(kA.substr(1) + " refs/heads/main\n"),                   // 39 digits
      announcement() + pkt(kA + "0 refs/heads/main\n"),                            // 41 digits
      announcement() + pkt(std::string(40, 'g') + " refs/heads/main\n"),           // no hex
      announcement() + pkt(kB + " refs/heads/dev\n") + pkt(" refs/heads/main\n"),  // no id
  };
  for (const auto& body : bodies) {
    RefAdvertisementReader r = read_all(body);
    EXPECT_EQ(r.state(), State::Invalid) << body;
    set_lang_english(false);
    EXPECT_EQ(r.result().error(), HostError::message("Ungültige Antwort von GitHub.")) << body;
    set_lang_english(true);
    EXPECT_EQ(r.result().error(), HostError::message("Invalid response from GitHub.")) << body;
  }
  set_lang_english(false);
  // A packet cut off at the end of the body is no error.
  RefAdvertisementReader tail = read_all(announcement() + pkt(kA + " refs/heads/main\n") + "00");
  EXPECT_EQ(tail.state(), State::Reading);
  EXPECT_EQ(tail.heads().size(), 1u);
}

TEST(PktLine, BufferLimit) {
  const std::size_t limit = RefAdvertisementReader::kMaxBuffered;
  std::string start = announcement() + caps_line(kA, "ofs-delta") + pkt(kA + " refs/heads/main\n");
  // A comment packet evens the length out, flush packets fill the rest up to exactly the limit.
  start += pkt('#' + std::string((4 - (start.size() + 5) % 4) % 4, 'x'));
  ASSERT_EQ(start.size() % 4, 0u);
  std::string exact = start + std::string(limit - start.size(), '0');  // "0000" packets
  ASSERT_EQ(exact.size(), limit);
  RefAdvertisementReader ok = read_all(exact);
  EXPECT_EQ(ok.state(), State::Reading);
  EXPECT_TRUE(ok.result());

  // One byte more, held while the buffer was not yet emptied.
  RefAdvertisementReader over;
  EXPECT_TRUE(over.feed(exact.substr(0, limit - 2)));  // ends inside a flush packet
  EXPECT_FALSE(over.feed(exact.substr(limit - 2) + "0"));
  EXPECT_EQ(over.state(), State::TooLarge);
  set_lang_english(true);
  EXPECT_EQ(over.result().error(), HostError::message("Unexpectedly large response from GitHub."));
  set_lang_english(false);

  // An emptied buffer starts counting afresh: pieces of whole packets may exceed the limit.
  RefAdvertisementReader many;
  const std::string block(limit / 4 * 3, '0');
  ASSERT_TRUE(many.feed(block));
  ASSERT_TRUE(many.feed(block));
  EXPECT_EQ(many.state(), State::Reading);
}

TEST(RemoteHeadsRequest, UrlHeadersAndBasicUser) {
  Hosts hosts;
  auto r = remote_heads_request(hosts, "github.com", "octo", "demo", std::string("tok"));
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "https://github.com/octo/demo.git/info/refs?service=git-upload-pack");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].name, "User-Agent");
  EXPECT_EQ(r.headers[0].value, "git/2.47.0 (Qel)");
  EXPECT_EQ(r.headers[1].name, "Authorization");
  EXPECT_EQ(r.headers[1].value, "Basic eC1hY2Nlc3MtdG9rZW46dG9r");  // x-access-token:tok
  EXPECT_TRUE(r.headers[1].sensitive);
  EXPECT_EQ(r.timeout, std::chrono::milliseconds(40'000));

  auto upper = remote_heads_request(hosts, "GitHub.COM", "octo", "demo", std::string("tok"));
  EXPECT_EQ(upper.headers[1].value, "Basic eC1hY2Nlc3MtdG9rZW46dG9r");
  auto lab = remote_heads_request(hosts, "gitlab.example.org", "grp/sub", "proj", std::string("t"));
  EXPECT_EQ(lab.url,
            "https://gitlab.example.org/grp/sub/proj.git/info/refs?service=git-upload-pack");
  EXPECT_EQ(lab.headers[1].value, "Basic b2F1dGgyOnQ=");  // oauth2:t
  EXPECT_EQ(remote_heads_request(hosts, "gitlab.com", "o", "n", std::nullopt).headers.size(), 1u);
}

}  // namespace
}  // namespace qel
