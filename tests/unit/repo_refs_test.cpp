/*
 * Checks how pasted text turns into repository references and how references turn back into web
 * addresses. The scan splits the text into words and puts what it recognizes into one list,
 * without repeats, and what it refuses into another; a set of configured hosts decides which
 * servers count. Smaller tests cover the host rules and percent decoding that the scan cases also
 * touch. The last test joins both directions by building an address and scanning it again, so the
 * escaping on one side has to match the decoding on the other.
 */
#include "hosting/repo_refs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hosting/web_links.h"

namespace qel {

// Readable failure messages for reference lists.
void PrintTo(const RepoRef& r, std::ostream* os) {
  *os << (r.is_owner() ? "owner " : "repo ") << r.host << " " << r.owner;
  // An owner reference stands for a whole account, so there is no repository name to print.
  if (!r.is_owner()) *os << " / " << r.name;
  if (r.branch) *os << " #" << *r.branch;
}

namespace {

// The default hosts, under which github.com, gitlab.com and names starting with `gitlab.` are
// recognized.
const Hosts kHosts;

RepoRef gh(std::string owner, std::string name, std::optional<std::string> branch = {}) {
  return RepoRef::repo("github.com", std::move(owner), std::move(name), std::move(branch));
}
RepoRef gh_owner(std::string owner) { return RepoRef::owner_only("github.com", std::move(owner)); }
// Takes the host as an argument because GitLab references also come from self-hosted servers;
// `owner` may be a nested group such as `g1/g2`.
RepoRef gl(std::string host, std::string owner, std::string name,
           std::optional<std::string> branch = {}) {
  return RepoRef::repo(std::move(host), std::move(owner), std::move(name), std::move(branch));
}

// Both lists are compared in full and in order, so a case also fails on an extra or a misplaced
// entry.
struct ScanCase {
  std::string text;
  std::vector<RepoRef> refs;
  std::vector<std::string> rejected;
};

// On GitHub, everything after a lowercase `tree`, `blob` or `commits` is the branch, so
// `blob/main/src/a.c` gives `main/src/a.c`, while `Tree` gives no branch. On GitLab the `/-/` ends
// the project path; without it `g1/g2/proj/tree/feat` is read as project `feat` in group
// `g1/g2/proj/tree`.
TEST(RepoRefs, ScanTable) {
  // Each limit is tried on both sides: an owner of 39 characters passes and one of 40 is refused,
  // and for names the same holds at 100 and 101.
  const std::string owner39(39, 'a'), owner40(40, 'a');
  const std::string name100(100, 'n'), name101(101, 'n');
  // Rejected words are reported as pasted, not in a cleaned form, so `(o/r).` keeps its brackets
  // and dot. Equal references are merged but equal rejects are not: `bad bad` is listed twice.
  // Words of a pasted clone command and bare separators land in neither list. After a GitLab host
  // a colon starts the path, so `:8443/g/p` yields the owner `8443/g` and not a port.
  const std::vector<ScanCase> cases = {
      // GitHub web addresses.
      {"https://www.github.com/Owner/Repo/", {gh("Owner", "Repo")}, {}},
      {"HTTPS://WWW.GITHUB.COM/OWNER/REPO", {gh("OWNER", "REPO")}, {}},
      {"https://github.com/o/r/tree/feature/x%20y", {gh("o", "r", "feature/x y")}, {}},
      {"https://github.com/o/r/blob/main/src/a.c", {gh("o", "r", "main/src/a.c")}, {}},
      {"https://github.com/o/r/commits/dev", {gh("o", "r", "dev")}, {}},
      {"https://github.com/o/r/Tree/dev", {gh("o", "r")}, {}},
      {"https://github.com/o/r/issues/12 https://github.com/o/r/pull/3", {gh("o", "r")}, {}},
      {"https://github.com/o/r?tab=readme#top", {gh("o", "r")}, {}},
      {"https://github.com/someone", {gh_owner("someone")}, {}},
      {"github.com/settings https://github.com/Explore",
       {},
       {"github.com/settings", "https://github.com/Explore"}},
      // Clone addresses.
      {"git@github.com:o/r.git", {gh("o", "r")}, {}},
      {"ssh://git@github.com/o/r.git", {gh("o", "r")}, {}},
      {"git+https://github.com/o/r.git git://github.com/o/r", {gh("o", "r")}, {}},
      {"git@bitbucket.org:o/r", {}, {"git@bitbucket.org:o/r"}},
      // Bare pairs.
      {"o/r o/r.git /o/r/", {gh("o", "r")}, {}},
      {"example.com/r o/r/tree/main a//b", {}, {"example.com/r", "o/r/tree/main", "a//b"}},
      {"https://o/r", {}, {"https://o/r"}},
      // Owner and name limits.
      {owner39 + "/r", {gh(owner39, "r")}, {}},
      {owner40 + "/r -abc/r", {}, {owner40 + "/r", "-abc/r"}},
      {"o/" + name100, {gh("o", name100)}, {}},
      {"o/" + name101 + " o/. o/.. o/.git o/r+x",
       {},
       {"o/" + name101, "o/.", "o/..", "o/.git", "o/r+x"}},
      // GitLab.
      {"https://gitlab.com/g1/g2/proj/-/tree/feat/x",
       {gl("gitlab.com", "g1/g2", "proj", "feat/x")},
       {}},
      {"https://gitlab.com/g1/g2/proj/tree/feat",
       {gl("gitlab.com", "g1/g2/proj/tree", "feat")},
       {}},
      {"https://gitlab.com/g/p/-/issues/4", {gl("gitlab.com", "g", "p")}, {}},
      {"https://gitlab.com/groups/team", {RepoRef::owner_only("gitlab.com", "team")}, {}},
      {"https://gitlab.com/explore/projects gitlab.com/users/x",
       {},
       {"https://gitlab.com/explore/projects", "gitlab.com/users/x"}},
      {"gitlab.com/g/p.atom gitlab.com/g/.p https://gitlab.com",
       {},
       {"gitlab.com/g/p.atom", "gitlab.com/g/.p", "https://gitlab.com"}},
      {"https://GitLab.Example.org/G/P.git", {gl("gitlab.example.org", "G", "P")}, {}},
      {"git@gitlab.example.org:team/sub/p.git", {gl("gitlab.example.org", "team/sub", "p")}, {}},
      {"gitlab.example.org:8443/g/p", {gl("gitlab.example.org", "8443/g", "p")}, {}},
      {"https://git.example.org/g/p git.example.org/g/p",
       {},
       {"https://git.example.org/g/p", "git.example.org/g/p"}},
      // Hosts must be DNS names: no user part, nothing but letters, digits, "-" and ".".
      {"https://gitlab.example.org@evil.test/g/p git@gitlab.a@evil.test:g/p "
       "https://gitlab.a_b.org/g/p",
       {},
       {"https://gitlab.example.org@evil.test/g/p", "git@gitlab.a@evil.test:g/p",
        "https://gitlab.a_b.org/g/p"}},
      // A branch with control characters is no reference.
      {"https://github.com/o/r/tree/a%0Ab https://gitlab.com/g/p/-/tree/x%00",
       {},
       {"https://github.com/o/r/tree/a%0Ab", "https://gitlab.com/g/p/-/tree/x%00"}},
      // Cleaning, separators and shell words.
      {"(o/r) <o/s>, o/t... `o/u`. !!!",
       {gh("o", "r"), gh("o", "s"), gh("o", "t")},
       {"`o/u`.", "!!!"}},
      {"(o/r).", {}, {"(o/r)."}},
      {"gh repo clone o/r", {gh("o", "r")}, {}},
      {"GIT clone git@github.com:o/r.git", {gh("o", "r")}, {}},
      {"o/a,o/b;o/c|o/d\xC2\xA0o/e\xE3\x80\x80o/f\to/g\n",
       {gh("o", "a"), gh("o", "b"), gh("o", "c"), gh("o", "d"), gh("o", "e"), gh("o", "f"),
        gh("o", "g")},
       {}},
      {" \n,;| ", {}, {}},
      // Duplicates: exact comparison, branch counts.
      {"o/r O/R https://github.com/o/r/tree/dev o/r",
       {gh("o", "r"), gh("O", "R"), gh("o", "r", "dev")},
       {}},
      {"bad bad", {}, {"bad", "bad"}},
      // Percent escapes in branches.
      {"https://github.com/o/r/tree/a%zzb https://github.com/o/r/tree/a%4",
       {gh("o", "r", "a%zzb"), gh("o", "r", "a%4")},
       {}},
      {"https://github.com/o/r/tree/caf%C3%A9 https://github.com/o/r/tree/%FF",
       {gh("o", "r", "caf\xC3\xA9"), gh("o", "r", "\xEF\xBF\xBD")},
       {}},
      // Invalid UTF-8 in the text comes back repaired.
      {"\xFFx", {}, {"\xEF\xBF\xBDx"}},
  };
  for (const ScanCase& c : cases) {
    // Adds the scanned text to the message of each failure below, since the comparisons alone
    // would not say which case they belong to.
    SCOPED_TRACE(c.text);
    const RefScan scan = parse_repo_refs(c.text, kHosts);
    EXPECT_EQ(scan.refs, c.refs);
    EXPECT_EQ(scan.rejected, c.rejected);
  }
}

// A long pasted list: every reference once, in order of first appearance, however often and
// wherever it repeats; references that differ in case, branch, form or host stay apart.
TEST(RepoRefs, LongListsKeepFirstAppearances) {
  const int n = 1500;
  std::string text;
  std::vector<RepoRef> expected;
  for (int i = 0; i < n; ++i) {
    const std::string o = "o" + std::to_string(i);
    // Each round adds six words but only five new references, as the last word repeats the first.
    // That makes 7500 expected entries, and the order of the `push_back` calls has to follow the
    // order of the words.
    text += o + "/r https://github.com/" + o + "/r/tree/b O" + std::to_string(i) + "/r ";
    text += "https://github.com/" + o + " gitlab.com/" + o + "/r " + o + "/r ";
    expected.push_back(gh(o, "r"));
    expected.push_back(gh(o, "r", "b"));
    expected.push_back(gh("O" + std::to_string(i), "r"));
    expected.push_back(gh_owner(o));
    expected.push_back(gl("gitlab.com", o, "r"));
  }
  // Walks back from 1499 in steps of three down to 2, which repeats 500 known references far from
  // their first place and in another order. None of them may be added or moved.
  for (int i = n - 1; i >= 0; i -= 3) text += "o" + std::to_string(i) + "/r\n";
  // Ends with one reject and a repeat of the very first reference.
  text += "-bad- o0/r";
  const RefScan scan = parse_repo_refs(text, kHosts);
  EXPECT_EQ(scan.refs, expected);
  EXPECT_EQ(scan.rejected, std::vector<std::string>{"-bad-"});
}

TEST(RepoRefs, UsesConfiguredHosts) {
  Hosts hosts;
  // The capitals are deliberate: matching ignores case, and the references come back with the host
  // in lowercase.
  hosts.github_web = "GH.Example.test";
  hosts.gitlab = "code.example.net";
  const RefScan scan = parse_repo_refs(
      "https://gh.example.test/o/r git@gh.example.test:o/s code.example.net/g/p "
      "https://github.com/o/r",
      hosts);
  EXPECT_EQ(scan.refs, (std::vector<RepoRef>{RepoRef::repo("gh.example.test", "o", "r"),
                                             RepoRef::repo("gh.example.test", "o", "s"),
                                             gl("code.example.net", "g", "p")}));
  // A configured web host replaces github.com instead of adding to it, so the usual address is now
  // refused.
  EXPECT_EQ(scan.rejected, std::vector<std::string>{"https://github.com/o/r"});
}

TEST(RepoRefs, GitlabAndValidHosts) {
  Hosts custom;
  custom.gitlab = "code.example.net";
  EXPECT_TRUE(is_gitlab_host("GITLAB.COM", kHosts));
  // The prefix `gitlab.` including its dot is enough. Plain `gitlab` and `mygitlab.com` below lack
  // it, and `code.example.net` counts only where it is configured.
  EXPECT_TRUE(is_gitlab_host("gitlab.", kHosts));
  EXPECT_TRUE(is_gitlab_host("gitlab.intern.example", kHosts));
  EXPECT_TRUE(is_gitlab_host("Code.Example.net", custom));
  for (const char* host : {"", "gitlab", "mygitlab.com", "code.example.net"})
    EXPECT_FALSE(is_gitlab_host(host, kHosts)) << host;

  // A single label, a closing dot and a port from 1 to 65535 are all allowed; the list below tries
  // the ports 0 and 65536 just outside that range.
  for (const char* host :
       {"github.com", "a", "gitlab.example.org:8443", "x-1.example.org.", "127.0.0.1:1", "h:65535"})
    EXPECT_TRUE(is_valid_host(host)) << host;
  // A DNS label holds at most 63 characters, so this one is too long by one.
  const std::string long_label(64, 'a');
  for (const std::string& host : std::vector<std::string>{
           "", "user@host", "gitlab.example.org@evil.test", "host:0", "host:65536",
           "host:", "host:8a", "-a.com", "a-.com", "a..b", ".a", "a_b.com", "[::1]", "host/x",
           "exa mple", "h\n", long_label + ".com"})
    EXPECT_FALSE(is_valid_host(host)) << host;
}

TEST(RepoRefs, PercentDecode) {
  EXPECT_EQ(percent_decode("a%2Fb%2fc%20"), "a/b/c ");
  EXPECT_EQ(percent_decode("100%"), "100%");
  // `G` is no hex digit and the final `%1` lacks its second one, so both stay as they are.
  EXPECT_EQ(percent_decode("%G1%1"), "%G1%1");
  // Decoding runs once: `%25` becomes `%`, and the new `%zz` is not looked at again.
  EXPECT_EQ(percent_decode("%25zz"), "%zz");
}

TEST(WebLinks, WebUrl) {
  EXPECT_EQ(web_url(kHosts, "github.com", "o", "r", std::nullopt), "https://github.com/o/r");
  // Case is ignored when telling which kind of host it is, but the address keeps the host as it
  // was given.
  EXPECT_EQ(web_url(kHosts, "GitHub.com", "o", "r", "dev"), "https://GitHub.com/o/r/tree/dev");
  EXPECT_EQ(web_url(kHosts, "gitlab.com", "g/sub", "p", "feat/x"),
            "https://gitlab.com/g/sub/p/-/tree/feat/x");
  EXPECT_EQ(web_url(kHosts, "gitlab.example.org", "g", "p", std::nullopt),
            "https://gitlab.example.org/g/p");
  // `#` and `?` would end the path, `%` would start an escape, and blanks, including the no-break
  // space, would split the word in a scan. The slash and the `é` stay readable because neither
  // does any of this.
  EXPECT_EQ(web_url(kHosts, "github.com", "o", "r", "a b%c#d?e\tf\x7F\xC2\xA0g/caf\xC3\xA9"),
            "https://github.com/o/r/tree/a%20b%25c%23d%3Fe%09f%7F%C2%A0g/caf\xC3\xA9");
}

TEST(WebLinks, BranchSurvivesTheParser) {
  // `re%20lease` is a branch with a literal percent sign: it is written as `re%2520lease`, and
  // decoding once gives the name back. The literal with the no-break space is split before `b`,
  // because `b` is a hex digit and would otherwise be taken into the `\xA0` escape.
  for (const std::string branch :
       {"feature/x y", "100%", "a#b", "why?", "re%20lease", "wip/\xC3\xBC",
        "a\xC2\xA0"
        "b",
        "v1.0-rc"}) {
    SCOPED_TRACE(branch);
    // Both kinds of host are tried, as each marks the start of the branch differently: `/tree/` or
    // `/-/tree/`.
    for (const RepoRef& want : {gh("o", "r", branch), gl("gitlab.com", "g/sub", "p", branch)}) {
      const std::string url = web_url(kHosts, want.host, want.owner, want.name, want.branch);
      const RefScan scan = parse_repo_refs(url, kHosts);
      EXPECT_EQ(scan.refs, std::vector<RepoRef>{want}) << url;
      // A blank left unescaped would cut the address in two and leave its tail here.
      EXPECT_TRUE(scan.rejected.empty()) << url;
    }
  }
}

}  // namespace
}  // namespace qel
