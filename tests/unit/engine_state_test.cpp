/*
 * Checks the engine's shared state through free functions: which token applies, when the next
 * check is due, how long a rate limit lasts, and how repositories are found, stamped, located on
 * disk and marked as busy. The token tests need just a Settings value; the others build a
 * TestEngine, usually from a prepared AppConfig, and read results back from the engine's guarded
 * fields or from the events its sink recorded. Expected times are exact, counted from
 * test::test_epoch(), where the engine's clock has to stand. The lock-order test is built when
 * NDEBUG is not defined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/events.h"
#include "support/test_engine.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::TestEngine;

// The id doubles as the name and the owner is fixed, so the folder of repo("a") ends in ana/a.
RepoEntry repo(const std::string& id) {
  RepoEntry e;
  e.id = id;
  e.host = "github.com";
  e.owner = "ana";
  e.name = id;
  return e;
}

TEST(EngineTokens, BlankCountsAsNoneAndPaddingIsTrimmed) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\u3000 ", std::nullopt},  // ideographic space counts as white space
      {"  ghp_x \n", "ghp_x"},
  };
  for (const auto& c : cases) {
    Settings s;
    // One stored value fills all three settings, so a row fails if any of the three getters trims
    // differently from the others.
    s.githubToken = s.gitlabToken = s.aiApiKey = c.stored;
    EXPECT_EQ(stored_github_token(s), c.expected);
    EXPECT_EQ(stored_gitlab_token(s), c.expected);
    EXPECT_EQ(stored_ai_api_key(s), c.expected);
  }
}

// Letter case is ignored, but otherwise the whole host must match: a trailing dot or a port is
// enough to get no token.
TEST(EngineTokens, TokenForHostMatchesOnlyTheTwoServiceHosts) {
  Hosts hosts;
  Settings s;
  s.githubToken = "gh";
  s.gitlabToken = "gl";
  struct Case {
    const char* host;
    std::optional<std::string> expected;
  } cases[] = {
      {"github.com", "gh"},
      {"GitHub.COM", "gh"},
      {"gitlab.com", "gl"},
      {"GITLAB.com", "gl"},
      {"github.com.", std::nullopt},
      {"github.com:443", std::nullopt},
      {"git.example.org", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(token_for_host(hosts, s, c.host), c.expected) << c.host;
}

// A listed repository is enough by itself. Without one, auto-import must be on and at least one
// token must be left after trimming, so three spaces count as no token.
TEST(EngineState, AnythingToCheck) {
  struct Case {
    bool with_repo, paused, auto_import;
    std::optional<std::string> github, gitlab;
    bool expected;
  } cases[] = {
      {false, false, false, "gh", "gl", false},
      {false, false, true, std::nullopt, std::nullopt, false},
      {false, false, true, "   ", std::nullopt, false},
      {false, false, true, "gh", std::nullopt, true},
      {false, false, true, std::nullopt, "gl", true},
      {true, true, false, std::nullopt, std::nullopt, true},  // paused repositories count
  };
  for (const auto& c : cases) {
    AppConfig config;
    if (c.with_repo) {
      config.repos.push_back(repo("a"));
      config.repos.back().paused = c.paused;
    }
    config.settings.githubAutoImport = c.auto_import;
    config.settings.githubToken = c.github;
    config.settings.gitlabToken = c.gitlab;
    TestEngine t(config);
    EXPECT_EQ(anything_to_check(*t), c.expected);
  }
}

// The rules apply in order: auto-check off gives no time, then an override wins, then the last
// check plus the interval, and with neither the check is due now. A last check in the future is
// cut to now first, so now + 100h gives now + 24h, not now + 124h.
TEST(EngineState, NextCheckTime) {
  const TimePoint now = test::test_epoch();
  struct Case {
    const char* what;
    bool auto_check;
    std::optional<TimePoint> last, override_time;
    std::optional<TimePoint> expected;
  } cases[] = {
      {"off, even with an override", false, now - 1h, now + 5min, std::nullopt},
      {"override beats a later last check", true, now + 0s, now - 2h, now - 2h},
      {"neither: due now", true, std::nullopt, std::nullopt, now},
      {"last check plus interval", true, now - 1h, std::nullopt, now + 23h},
      {"last check in the future counts as now", true, now + 100h, std::nullopt, now + 24h},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.settings.autoCheck = c.auto_check;
    config.settings.intervalHours = 24;
    config.settings.lastFullCheck = c.last;
    TestEngine t(config);
    // The override lives in the engine, not in the config, so it can be set only once the engine
    // exists.
    t->next_check_override.set(c.override_time);
    EXPECT_EQ(next_check_time(*t), c.expected) << c.what;
  }
}

TEST(EngineState, RateLimitWithoutATimePausesFifteenMinutes) {
  TestEngine t;
  set_rate_limit_until(*t, std::nullopt);
  EXPECT_EQ(t->rate_limited_until.copy(), test::test_epoch() + 15min);
  // A given time is stored as it stands and replaces the 15-minute fallback set by the call
  // before.
  set_rate_limit_until(*t, test::test_epoch() + 1h);
  EXPECT_EQ(t->rate_limited_until.copy(), test::test_epoch() + 1h);
}

TEST(EngineState, StampAndFindWorkOnTheFirstEntryOfAnId) {
  AppConfig config;
  config.repos = {repo("a"), repo("b")};
  TestEngine t(config);
  stamp_repo(*t, "b");
  // Stamping an id that is not in the list must neither fail nor touch another entry; "a" stays
  // without a download time.
  stamp_repo(*t, "unknown");
  EXPECT_FALSE(find_repo(*t, "a")->remote.lastDownloadAt);
  EXPECT_EQ(find_repo(*t, "b")->remote.lastDownloadAt, test::test_epoch());
  EXPECT_FALSE(find_repo(*t, "B"));  // ids compare exactly
}

// The index beside the list follows whatever happens to the list between look-ups.
TEST(EngineState, FindingByIdFollowsEveryChangeOfTheList) {
  AppConfig config;
  for (const char* id : {"a", "b", "c", "d"}) config.repos.push_back(repo(id));
  TestEngine t(config);
  struct Step {
    const char* what;
    std::function<void(std::vector<RepoEntry>&)> change;
  } steps[] = {
      {"as loaded", [](std::vector<RepoEntry>&) {}},
      {"the first removed", [](std::vector<RepoEntry>& l) { l.erase(l.begin()); }},
      {"one added", [](std::vector<RepoEntry>& l) { l.push_back(repo("e")); }},
      {"turned round", [](std::vector<RepoEntry>& l) { std::reverse(l.begin(), l.end()); }},
      {"one replaced by another of the same size",
       [](std::vector<RepoEntry>& l) { l.back() = repo("f"); }},
      {"replaced whole",
       [](std::vector<RepoEntry>& l) {
         // "c" moves from the third place to the first and gets a new name, so a position or a
         // name remembered from the step before would show.
         l = {repo("c"), repo("a")};
         l[0].name = "c again";
       }},
      {"emptied", [](std::vector<RepoEntry>& l) { l.clear(); }},
  };
  // The steps build on each other: a b c d, then b c d, b c d e, e d c b, e d c f, c a, and
  // finally nothing.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The change and the copy happen in one call, so the copy is the list exactly as this step
    // left it.
    const std::vector<RepoEntry> list = t->stored.with([&](AppConfig& c) {
      step.change(c.repos);
      return c.repos;
    });
    for (const char* id : {"a", "b", "c", "d", "e", "f", "x"}) {
      std::optional<std::string> expected;
      // A plain scan for the first match is the yardstick that find_repo must agree with, for
      // removed ids and for "x", which is never listed, too.
      for (const RepoEntry& r : list)
        if (r.id == id && !expected) expected = r.name;
      const std::optional<RepoEntry> found = find_repo(*t, id);
      EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, expected) << id;
    }
  }
}

TEST(EngineState, RepoFolderByIdNeedsARepositoryAndABackupFolder) {
  AppConfig config;
  config.repos = {repo("a")};
  TestEngine t(config);
  EXPECT_FALSE(repo_folder_by_id(*t, "a"));
  // The setting is changed in the running engine, and the next look-up must already use it.
  t->stored.with([&](AppConfig& c) { c.settings.backupDir = (t.dir / "backups").string(); });
  EXPECT_EQ(repo_folder_by_id(*t, "a"), t.dir / "backups" / "ana" / "a");
  EXPECT_FALSE(repo_folder_by_id(*t, "nope"));
}

TEST(EngineState, ActivityIdleRemovesTheEntryAndUnknownIdsAreReportedRemoved) {
  AppConfig config;
  config.repos = {repo("a")};
  TestEngine t(config);
  EXPECT_TRUE(repo_activity(*t, "a").is_idle());

  set_repo_activity(*t, "a", RepoActivity::checking());
  EXPECT_EQ(repo_activity(*t, "a").kind, RepoActivity::Kind::Checking);
  // Idle is stored as the absence of an entry, so the map holds no leftovers of finished work.
  set_repo_activity(*t, "a", RepoActivity::idle());
  EXPECT_EQ(t->activity_map.with([](ActivityMap& m) { return m.count("a"); }), 0u);
  EXPECT_TRUE(repo_activity(*t, "a").is_idle());

  t.sink->clear();
  // "gone" is not in the config. Its activity is still kept, but the event sent is repo-removed,
  // with the id as a JSON string, hence the quotes in the payload.
  set_repo_activity(*t, "gone", RepoActivity::queued());
  EXPECT_EQ(repo_activity(*t, "gone").kind, RepoActivity::Kind::Queued);
  ASSERT_EQ(t.sink->names(), std::vector<std::string>{"repo-removed"});
  EXPECT_EQ(t.sink->payloads("repo-removed")[0], "\"gone\"");
}

#ifndef NDEBUG
// EXPECT_DEATH runs its block in a child process, so the abort and the lock held there leave this
// engine untouched. The empty pattern accepts whatever the child prints.
TEST(EngineLocksDeathTest, TakingLocksAgainstTheOrderAborts) {
  TestEngine t;
  EXPECT_DEATH(
      {
        auto stored = t->stored.lock();
        run_active(*t);  // run_state after stored
      },
      "");
  EXPECT_DEATH(
      {
        auto ring = t->log_ring.lock();
        current_settings(*t);  // nothing under a leaf lock
      },
      "");
}
#endif

}  // namespace
}  // namespace qel
