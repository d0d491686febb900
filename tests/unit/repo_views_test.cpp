/*
 * Checks what is shown for a kept repository: its status word, its links and key, the versions
 * found on disk and the tooltip of the tray icon. Status and links are worked out from an entry's
 * commits and branch alone, while the view and the tooltip need a test engine and, for versions,
 * real files in its temporary folder. The tooltip sums up the status of all repositories. Its
 * language is a process-wide setting, so a test that switches it has to put it back.
 */
#include "engine/repo_views.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backup/version_files.h"
#include "core/lang.h"
#include "engine/events.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace qel {
namespace {

using test::TestEngine;

// A full commit id of 40 digits. Its first seven, `0123456`, are the short commit used for stored
// versions.
const std::string kHead = "0123456789abcdef0123456789abcdef01234567";

// A bare entry with neither commits nor a branch; each test adds just the state it is about.
RepoEntry entry(const std::string& host = "github.com") {
  RepoEntry e;
  e.id = "ana/tools";
  e.host = host;
  e.owner = "ana";
  e.name = "tools";
  return e;
}

StoredVersion version(const std::string& sha) {
  StoredVersion v;
  v.sha = sha;
  v.size = 10;
  return v;
}

// An error wins over everything, then watch-only entries are judged by the seen commit without
// regard to stored versions, and only then do the versions count. The newest one alone decides:
// with `fffffff` before `0123456` the result is `outdated`, although the older file holds the
// head.
TEST(RepoStatus, FirstMatchWins) {
  // The three optional texts are, in order, the error, the remote head and the commit last seen.
  struct Case {
    const char* what;
    std::optional<std::string> error, sha, seen;
    bool watch_only;
    std::vector<std::string> versions;  // short commits, newest first
    const char* expected;
  } cases[] = {
      {"error beats current", "kaputt", kHead, kHead, false, {"0123456"}, "error"},
      {"error beats watch-only", "kaputt", kHead, std::nullopt, true, {}, "error"},
      {"watch-only without head", {}, {}, {}, true, {"0123456"}, "unknown"},
      {"watch-only never seen", {}, kHead, {}, true, {}, "seen"},
      {"watch-only seen the head", {}, kHead, kHead, true, {}, "seen"},
      {"watch-only with a new head", {}, kHead, "fedcba9", true, {}, "new"},
      {"watch-only seen a prefix", {}, kHead, "0123456", true, {}, "seen"},
      {"no versions", {}, kHead, {}, false, {}, "missing"},
      {"no versions, no head", {}, {}, {}, false, {}, "missing"},
      {"versions, no head", {}, {}, {}, false, {"0123456"}, "unknown"},
      {"newest version holds the head", {}, kHead, {}, false, {"0123456", "fffffff"}, "current"},
      {"only an older version does", {}, kHead, {}, false, {"fffffff", "0123456"}, "outdated"},
      {"head shorter than the short commit", {}, "012345", {}, false, {"0123456"}, "outdated"},
  };
  for (const auto& c : cases) {
    RepoEntry e = entry();
    e.remote.error = c.error;
    e.remote.sha = c.sha;
    e.seenSha = c.seen;
    e.watchOnly = c.watch_only;
    std::vector<StoredVersion> versions;
    for (const auto& sha : c.versions) versions.push_back(version(sha));
    // A link exists only if both commits are known and neither is a prefix of the other. In this
    // table that is so only for the case expecting `new`.
    const bool link = compare_url(Hosts{}, e).has_value();
    EXPECT_STREQ(status_word(repo_status(e, versions, link)), c.expected) << c.what;
  }
}

TEST(RepoLinks, CompareUrlAndKeys) {
  Hosts hosts;
  RepoEntry gh = entry("github.com");
  gh.branch = "dev";
  gh.seenSha = "aaaa";
  gh.remote.sha = "bbbb";
  EXPECT_EQ(compare_url(hosts, gh), "https://github.com/ana/tools/compare/aaaa...bbbb");
  EXPECT_EQ(repo_web_url(hosts, gh), "https://github.com/ana/tools/tree/dev");

  RepoEntry gl = entry("gitlab.example.org");
  gl.owner = "Gruppe/Unter";
  gl.name = "Werk";
  gl.seenSha = "aaaa";
  gl.remote.sha = "bbbb";
  EXPECT_EQ(compare_url(hosts, gl),
            "https://gitlab.example.org/Gruppe/Unter/Werk/-/compare/aaaa...bbbb");
  // The key is in lowercase, so spellings that differ only in case give the same key.
  EXPECT_EQ(repo_key(gl), "gitlab.example.org:gruppe/unter/werk");

  // No link without both commits or when one is a prefix of the other.
  for (auto [seen, head] : {std::pair<const char*, const char*>{"0123456", kHead.c_str()},
                            {kHead.c_str(), "0123456"},
                            {"abc", "abc"}}) {
    gh.seenSha = seen;
    gh.remote.sha = head;
    EXPECT_FALSE(compare_url(hosts, gh)) << seen << " " << head;
  }
  gh.seenSha.reset();
  EXPECT_FALSE(compare_url(hosts, gh));
}

TEST(RepoLinks, AnEmptyKeptBranchCountsAsNone) {
  RepoEntry e = entry();
  e.remote.defaultBranch = "main";
  e.branch = "";
  EXPECT_EQ(effective_branch(e), "main");
  EXPECT_EQ(kept_branch(e), std::nullopt);
  // The link names only a branch kept in the entry. The default branch `main` is left out,
  // although it is the effective one.
  EXPECT_EQ(repo_web_url(Hosts{}, e), "https://github.com/ana/tools");
  e.branch = "dev";
  EXPECT_EQ(effective_branch(e), "dev");
  e.branch.reset();
  e.remote.defaultBranch.reset();
  EXPECT_EQ(effective_branch(e), std::nullopt);
}

TEST(RepoViewOnDisk, ListsTheVersionsOfTheEffectiveBranch) {
  TestEngine t;
  const auto backups = t.dir / "backups";
  const auto folder = backups / "ana" / "tools";
  const TimePoint when = test::test_epoch();
  // The contents matter only for their length: 5 bytes here and 3 in the file an hour older.
  test::write_file(folder / version_file_name("tools", "main", when, kHead), "12345");
  test::write_file(
      folder / version_file_name("tools", "main", when - std::chrono::hours(1), "fffffff"), "123");
  // A version of another branch in the same folder. If it were counted, there would be three
  // versions and a size of 9 instead of 5 + 3 = 8.
  test::write_file(folder / version_file_name("tools", "dev", when, "eeeeeee"), "1");

  RepoEntry e = entry();
  e.remote.defaultBranch = "main";
  e.remote.sha = kHead;
  Settings s;
  s.backupDir = backups.string();
  RepoView v = repo_view(*t, e, s);
  ASSERT_EQ(v.versions.size(), 2u);
  EXPECT_EQ(v.versions[0].sha, "0123456");
  EXPECT_EQ(v.localSize, 8u);
  EXPECT_EQ(v.status, "current");
  EXPECT_EQ(v.folder, folder.string());
  EXPECT_EQ(v.key, "github.com:ana/tools");

  // Without an effective branch: the folder but no versions.
  e.remote.defaultBranch.reset();
  v = repo_view(*t, e, s);
  EXPECT_TRUE(v.versions.empty());
  EXPECT_EQ(v.folder, folder.string());
  // The files are still there, but without a branch none can be matched, so the entry counts as
  // having no version.
  EXPECT_EQ(v.status, "missing");

  // Without a backup folder: neither.
  e.remote.defaultBranch = "main";
  v = repo_view(*t, e, Settings{});
  EXPECT_TRUE(v.versions.empty());
  EXPECT_FALSE(v.folder);
  EXPECT_EQ(v.localSize, 0u);
  EXPECT_EQ(v.status, "missing");
}

TEST(TrayTooltip, TextsInBothLanguages) {
  // The numbers are all repositories, those with updates and those that failed. A part with a
  // count of zero is left out, and the remark that all is up to date needs at least one
  // repository.
  struct Case {
    std::size_t n, u, e;
    const char* de;
    const char* en;
  } cases[] = {
      {0, 0, 0, "Qel – 0 Repositories", "Qel – 0 repositories"},
      {1, 0, 0, "Qel – 1 Repositories · alles aktuell", "Qel – 1 repositories · all up to date"},
      {3, 1, 1, "Qel – 3 Repositories · 1 mit Update · 1 Fehler",
       "Qel – 3 repositories · 1 with updates · 1 failed"},
      {5, 0, 2, "Qel – 5 Repositories · 2 Fehler", "Qel – 5 repositories · 2 failed"},
      {5, 4, 0, "Qel – 5 Repositories · 4 mit Update", "Qel – 5 repositories · 4 with updates"},
  };
  for (const auto& c : cases) {
    set_lang_english(false);
    EXPECT_EQ(tray_tooltip_text(c.n, c.u, c.e), c.de);
    set_lang_english(true);
    EXPECT_EQ(tray_tooltip_text(c.n, c.u, c.e), c.en);
  }
  // Back to German, which the next test expects without setting it.
  set_lang_english(false);
}

TEST(TrayTooltip, CountsMissingAndOutdatedAsUpdatesAndErrorsAsFailures) {
  AppConfig config;
  for (const char* id : {"a", "b", "c"}) {
    RepoEntry e = entry();
    e.id = e.name = id;
    config.repos.push_back(e);
  }
  config.repos[0].remote.error = "kaputt";
  // An unknown status counts as neither update nor failure, so this entry shows only in the total
  // of 3.
  config.repos[1].watchOnly = true;  // never checked: unknown
  // The engine is created after the entries are filled in, so it starts with their final state.
  TestEngine t(config);              // no backup folder: "c" is missing
  update_tray_tooltip(*t);
  EXPECT_EQ(t.tray->tooltip(), "Qel – 3 Repositories · 1 mit Update · 1 Fehler");
}

}  // namespace
}  // namespace qel
