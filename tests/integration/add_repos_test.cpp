// Adding repositories from text, verified against a real git peer.
#include "engine/add_repos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/lang.h"
#include "engine/activity_log.h"
#include "support/backup_world.h"
#include "support/gitlab_fake.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::BackupWorld;

// Feeds text to add_from_text in a world with a real git peer and compares the returned outcome
// with what the engine kept. The fixture commits to one repository and gives it five more
// branches, so the addresses in the tests meet real heads. Each reference in the text ends up as
// added, duplicate, owner or failed, and the tests then look at the stored entries, the config
// file, the log and the sent events. Several tests also count the peer's requests, because a text
// that can be judged by itself must not reach the network. Branch matching is tested apart on a
// hand-made list of heads.
std::vector<std::string> stored_ids(BackupWorld& w) {
  std::vector<std::string> ids;
  for (const RepoEntry& r : w.engine->stored.copy().repos) ids.push_back(r.id);
  return ids;
}

// For comparisons where the order of the entries is not part of the rule. A set also folds
// repeats, so a count needs its own check.
std::set<std::string> as_set(std::vector<std::string> v) { return {v.begin(), v.end()}; }

class AddRepos : public ::testing::Test {
 protected:
  // The expected messages in these tests are the German ones.
  AddRepos() { set_lang_english(false); }
  void SetUp() override {
    head = git().commit("main", {{"a.txt", "1"}});
    // The names come in pairs on purpose: "Dev" and "dev" differ in letter case only, "feature/x"
    // and "feature+x" in one character that file names do not keep apart.
    for (const char* b : {"dev", "release/2.0", "Dev", "feature/x", "feature+x"})
      git().branch(b, "main");
  }
  test::GitRepo& git() { return w.peer.repo("ana", "tool"); }
  // start is off unless a test asks for it, so that adding is seen alone, without a backup check
  // running beside it.
  AddOutcome add(const std::string& text, bool start = false) {
    return add_from_text(w.engine, text, start);
  }

  BackupWorld w;
  std::string head;
};

TEST_F(AddRepos, SameRepositoryWithAndWithoutItsDefaultBranchIsAddedOnce) {
  // Both lines lead to one entry: "main" is the default branch the peer reports, so "/tree/main"
  // counts as no branch and gives the id "ana/tool" again.
  const AddOutcome out = add("https://github.com/ana/tool\nhttps://github.com/ana/tool/tree/main");
  ASSERT_EQ(out.result.added.size(), 1u);
  ASSERT_EQ(out.result.duplicates.size(), 1u);
  EXPECT_EQ(out.result.added[0], "ana/tool");
  EXPECT_EQ(out.result.duplicates[0], "ana/tool");
  EXPECT_EQ(out.added_ids, (std::vector<std::string>{"ana/tool"}));
  EXPECT_TRUE(out.result.failed.empty());

  const RepoEntry r = *w.repo("ana/tool");
  // The default branch is kept as "no branch"; its name stands in remote.defaultBranch alone.
  EXPECT_FALSE(r.branch);
  EXPECT_EQ(r.addedAt, w.clock->now());
  EXPECT_EQ(r.remote.defaultBranch, "main");
  EXPECT_EQ(r.remote.sha, head);
  EXPECT_EQ(r.remote.checkedAt, w.clock->now());
  // The commit found while adding is recorded as the remote state and as the seen one, both with
  // the same time. The equal times hold because the test clock does not move by itself.
  EXPECT_EQ(r.seenSha, head);
  EXPECT_EQ(r.seenAt, w.clock->now());
  EXPECT_FALSE(r.watchOnly);

  EXPECT_EQ(log_entries(*w.engine).front().message, "Hinzugefügt");
  EXPECT_EQ(log_entries(*w.engine).front().repo, out.result.added[0]);
  EXPECT_TRUE(fs::exists(w.engine->config_file));
  // One event for two references: the duplicate sends none.
  EXPECT_EQ(w.sink->payloads("repo-updated").size(), 1u);
  EXPECT_TRUE(w.tray->tooltip().has_value());

  // Adding it again changes nothing.
  const std::string saved = test::read_file(w.engine->config_file);
  const AddOutcome again = add("ana/tool");
  EXPECT_EQ(again.result.duplicates, (std::vector<std::string>{"ana/tool"}));
  EXPECT_TRUE(again.added_ids.empty());
  // The file is compared as text, so even a changed timestamp in the stored entry would show.
  EXPECT_EQ(test::read_file(w.engine->config_file), saved);
}

TEST_F(AddRepos, ABranchInAnAddressResolvesToTheLongestMatchingHead) {
  // A branch name may contain slashes, so the address does not tell where the branch ends.
  // "release/2.0/docs" matches the head "release/2.0" and the rest, "docs", is dropped; "nope/x"
  // matches no head and fails alone, while the other two are still added.
  const AddOutcome out =
      add("https://github.com/ana/tool/tree/release/2.0/docs "
          "https://github.com/ana/tool/tree/dev "
          "https://github.com/ana/tool/tree/nope/x");
  EXPECT_EQ(as_set(out.result.added),
            (std::set<std::string>{"ana/tool (release/2.0)", "ana/tool (dev)"}));
  // An entry has two spellings: the outcome shows "ana/tool (dev)", the stored id is
  // "ana/tool#dev".
  EXPECT_EQ(as_set(stored_ids(w)), (std::set<std::string>{"ana/tool#release/2.0", "ana/tool#dev"}));
  EXPECT_EQ(w.repo("ana/tool#release/2.0")->branch, "release/2.0");
  ASSERT_EQ(out.result.failed.size(), 1u);
  EXPECT_EQ(out.result.failed[0].input, "ana/tool");
  EXPECT_EQ(out.result.failed[0].message, "Der Branch „nope/x“ existiert nicht (mehr).");
}

TEST(ResolveBranch, TheLongestHeadThatEqualsOrBeginsTheBranchWins) {
  // git itself cannot hold "release" and "release/2.0" at once; other servers may list both.
  const std::vector<BranchHead> heads = {
      {"release", "1"}, {"release/2.0", "2"}, {"rel", "3"}, {"release/2.0", "4"}};
  struct Case {
    const char* branch;
    std::optional<std::string> sha;
  } cases[] = {
      {"release/2.0/docs", "2"}, {"release/2.0", "2"}, {"release/3", "1"},
      {"release", "1"},          {"rel/x", "3"},       {"releases", std::nullopt},
      {"", std::nullopt},
  };
  // "releases" begins with "release" but no slash follows, so it matches nothing. "release/2.0" is
  // listed twice and the first, sha "2", wins; the sha is compared because the name could not tell
  // the two apart.
  for (const auto& c : cases) {
    auto head = resolve_branch(heads, c.branch);
    EXPECT_EQ(head ? std::optional(head->sha) : std::nullopt, c.sha) << c.branch;
  }
}

TEST_F(AddRepos, BranchesWhoseVersionFilesWouldMixAreRefused) {
  struct Case {
    const char* first;
    const char* second;
    const char* other;  // the stored repository the refusal names
  } cases[] = {
      {"Dev", "dev", "ana/tool (Dev)"},                    // letter case only
      {"feature/x", "feature+x", "ana/tool (feature/x)"},  // the same in file names
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const std::string base = "https://github.com/ana/tool/tree/";
    // Nothing is reset between the cases: the second runs with "Dev" already stored, and
    // "feature/x" must not collide with it.
    ASSERT_EQ(add(base + c.first).result.added.size(), 1u);
    const AddOutcome out = add(base + c.second);
    EXPECT_TRUE(out.result.added.empty());
    ASSERT_EQ(out.result.failed.size(), 1u);
    EXPECT_EQ(out.result.failed[0].message,
              std::string("Die Sicherungen würden sich mit denen von „") + c.other +
                  "“ vermischen – gleicher Ordner und gleicher Branch-Name.");
  }
  // One stored entry per case, the first branch of each pair; the refused ones left nothing
  // behind.
  EXPECT_EQ(stored_ids(w).size(), 2u);
}

TEST_F(AddRepos, TextWithoutAnyReference) {
  // 102 characters in two rejected tokens. The first 80 are the 70 x, the space and 9 y.
  const std::string long_text = std::string(70, 'x') + " " + std::string(30, 'y') + " ";
  struct Case {
    std::string text;
    std::string input;
  } cases[] = {
      {"  hello  ", "hello"},                // one rejected token: itself
      {"  hello there ", "hello there"},     // more: the trimmed text
      {long_text, long_text.substr(0, 80)},  // cut to 80 characters
      {"", ""},
  };
  for (const Case& c : cases) {
    const AddOutcome out = add(c.text);
    // Even an empty text gives one failure, so the user gets an answer to every input.
    ASSERT_EQ(out.result.failed.size(), 1u);
    EXPECT_EQ(out.result.failed[0].input, c.input);
    EXPECT_EQ(
        out.result.failed[0].message,
        "Das sieht nicht nach einem Repository aus. Erwartet wird z. B. github.com/owner/repo "
        "oder gitlab.com/gruppe/projekt.");
  }
  // No text above held a reference, so the peer was never asked.
  EXPECT_TRUE(w.peer.server().requests().empty());
}

TEST_F(AddRepos, OwnersComeBackUnverifiedAndUnknownRepositoriesFail) {
  // A github.com address with one path part names an owner. It is handed back without a request,
  // and nothing is saved or sent.
  const AddOutcome owners = add("https://github.com/ana");
  EXPECT_EQ(owners.result.owners.size(), 1u);
  EXPECT_EQ(owners.result.owners[0].host, "github.com");
  EXPECT_EQ(owners.result.owners[0].owner, "ana");
  EXPECT_TRUE(w.peer.server().requests().empty());
  EXPECT_FALSE(fs::exists(w.engine->config_file));
  EXPECT_TRUE(w.sink->events().empty());

  const AddOutcome missing = add("ana/missing");
  ASSERT_EQ(missing.result.failed.size(), 1u);
  EXPECT_EQ(missing.result.failed[0].input, "ana/missing");
  // rfind with position 0 tests the beginning only; what follows in the message is left open.
  EXPECT_EQ(missing.result.failed[0].message.rfind("Repository nicht gefunden", 0), 0u);
}

TEST_F(AddRepos, WatchByDefaultAndIdsOnOtherHosts) {
  // With this setting a newly added repository becomes watch-only; the first test shows the
  // opposite without it.
  w.set_settings([](Settings& s) { s.watchByDefault = true; });
  w.peer.repo("Grp/Sub", "Tool").commit("main", {{"a", "1"}});
  const AddOutcome out = add("https://gitlab.example.org/Grp/Sub/Tool");
  ASSERT_EQ(out.result.added, (std::vector<std::string>{"Grp/Sub/Tool"}))
      << (out.result.failed.empty() ? "" : out.result.failed[0].message);
  // On a host other than github.com the id carries the host and a lower-case path, while owner and
  // the shown name keep the letter case of the address.
  const RepoEntry r = *w.repo("gitlab.example.org:grp/sub/tool");
  EXPECT_EQ(r.host, "gitlab.example.org");
  EXPECT_EQ(r.owner, "Grp/Sub");
  EXPECT_TRUE(r.watchOnly);
}

TEST_F(AddRepos, TheStartFlagChecksNewRepositoriesOnlyWithABackupFolder) {
  const fs::path folder = w.backups() / "ana" / "tool";
  add("ana/tool", false);
  // The checks run as background tasks. Without this wait a missing folder would prove nothing,
  // since a task might still be about to create it.
  w.engine->tasks().wait_idle();
  EXPECT_FALSE(fs::exists(folder));

  // Both branches share the folder "ana/tool", so its appearance now comes from the entry added
  // with the flag.
  add("https://github.com/ana/tool/tree/dev", true);
  w.engine->tasks().wait_idle();
  EXPECT_TRUE(fs::exists(folder));

  // The second argument leaves this world without a backup folder, so the start flag has nowhere
  // to save to.
  BackupWorld nofolder(AppConfig{}, false);
  nofolder.peer.repo("ana", "tool").commit("main", {{"a", "1"}});
  add_from_text(nofolder.engine, "ana/tool", true);
  nofolder.engine->tasks().wait_idle();
  EXPECT_EQ(nofolder.peer.server().requests().size(), 1u);  // the verification only
}

TEST(AddReposGitlab, APathThatNamesAGroupWithProjectsIsAnOwner) {
  set_lang_english(false);
  BackupWorld w;
  test::GitlabFake gitlab;  // this GitLab server has no git peer: every refs request is 404
  gitlab.route(*w.client, "gitlab.example.org");
  // The project makes "grp/sub" a group that holds something, while "grp/empty" holds none. Both
  // addresses look like a project first; only after the refs request fails can the first turn out
  // to be an owner, and the second stays a failure.
  gitlab.add_project("grp/sub/tool");
  gitlab.add_group("grp/empty");

  const AddOutcome out = add_from_text(
      w.engine, "https://gitlab.example.org/grp/sub https://gitlab.example.org/grp/empty", false);
  ASSERT_EQ(out.result.owners.size(), 1u);
  EXPECT_EQ(out.result.owners[0].host, "gitlab.example.org");
  EXPECT_EQ(out.result.owners[0].owner, "grp/sub");
  ASSERT_EQ(out.result.failed.size(), 1u);
  EXPECT_EQ(out.result.failed[0].input, "grp/empty");
  EXPECT_TRUE(out.result.added.empty());
}

}  // namespace
}  // namespace qel
