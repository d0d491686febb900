// What a classification learns of a repository's files: its newest stored backup first, the
// host's raw-file address for the README only when the backup gives none.
#include "ai/repo_contents.h"

#include <gtest/gtest.h>

#include "core/lang.h"
#include "engine/check_repo.h"
#include "support/backup_world.h"
#include "support/raw_file_host.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Each test stores a real backup through check_repo and then gathers from it. The raw-file fake
// records its requests, which shows whether the README came from the archive or from the host.
class RepoContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_lang_english(false);
    raw.route(*w.client, w.engine->hosts.github_raw);
  }
  // Stores a backup of the branch's head and returns the head commit.
  std::string backup(const std::string& branch, const std::map<std::string, std::string>& files,
                     std::optional<std::string> repo_branch = std::nullopt) {
    const std::string c = w.peer.repo("ana", "tool").commit(branch, files);
    id = w.add_repo("ana", "tool", repo_branch);
    // The check downloads the commit and records the head, which the raw-file address needs later.
    // It is an EXPECT because the ASSERT macros only work in functions returning void.
    EXPECT_EQ(check_repo(w.engine, id, permits, CheckMode::Normal), UpdateOutcome::Updated);
    return c;
  }
  // Settings and entry are read at the time of the call, so a test changes them before gathering.
  // backup() must have run first, as it sets the id.
  RepoContents gather(const std::string& branch) {
    return gather_repo_contents(*w.engine, current_settings(*w.engine), *w.repo(id), branch);
  }
  std::string raw_path(const std::string& sha, const std::string& file) const {
    return "/ana/tool/" + sha + "/" + file;
  }

  test::BackupWorld w;
  test::RawFileHost raw;
  DownloadPermits permits{1};
  std::string id;
};

TEST_F(RepoContentsTest, TheNewestBackupGivesListingAndReadmeWithoutAnyRequest) {
  const std::string c =
      backup("main", {{"README.md", "# Tool\n"}, {"src/a.c", "x"}, {"b.txt", "b"}});
  const RepoContents got = gather("main");
  // Only the top level is listed: "src/a.c" appears as its folder, with a trailing slash.
  EXPECT_EQ(got.listing, (Names{"README.md", "b.txt", "src/"}));
  ASSERT_TRUE(got.readme);
  EXPECT_EQ(got.readme->name, "README.md");
  EXPECT_EQ(got.readme->text, "# Tool\n");
  EXPECT_EQ(got.version_sha, c.substr(0, 7));
  EXPECT_TRUE(raw.requests().empty());
}

TEST_F(RepoContentsTest, ABackupWithoutReadmeKeepsItsListingAndAsksTheHost) {
  const std::string c = backup("main", {{"main.c", "int main;"}});
  raw.put(raw_path(c, "readme.md"), "from the host");
  // With a token configured, the missing headers below show that it is withheld from the raw-file
  // host.
  w.set_settings([](Settings& s) { s.githubToken = "ghp_secret"; });
  const RepoContents got = gather("main");
  EXPECT_EQ(got.listing, (Names{"main.c"}));
  ASSERT_TRUE(got.readme);
  EXPECT_EQ(got.readme->name, "readme.md");
  EXPECT_EQ(got.readme->text, "from the host");
  for (const auto& req : raw.requests()) {
    EXPECT_FALSE(req.has_header("Authorization"));
    EXPECT_FALSE(req.has_header("PRIVATE-TOKEN"));
  }
  // One request is the hit on "readme.md", the other a spelling the fake does not have.
  EXPECT_EQ(raw.requests().size(), 2u);
}

TEST_F(RepoContentsTest, TheRepositorysBranchPicksTheVersions) {
  // This commit exists on the host but is never backed up, since the entry follows "dev".
  w.peer.repo("ana", "tool").commit("main", {{"README.md", "main readme"}});
  const std::string dev = backup("dev", {{"README.md", "dev readme"}, {"dev.c", ""}}, "dev");
  EXPECT_EQ(gather("dev").readme->text, "dev readme");
  const RepoContents main = gather("main");  // no version of main is stored
  EXPECT_TRUE(main.listing.empty());
  EXPECT_FALSE(main.version_sha);
}

TEST_F(RepoContentsTest, WithoutBackupFolderOnlyTheHostIsAsked) {
  const std::string c = backup("main", {{"README.md", "stored"}});
  // The two texts differ, so the result tells which source was used.
  raw.put(raw_path(c, "README.md"), "fetched");
  w.set_settings([](Settings& s) { s.backupDir.reset(); });
  const RepoContents got = gather("main");
  EXPECT_TRUE(got.listing.empty());
  EXPECT_FALSE(got.version_sha);
  ASSERT_TRUE(got.readme);
  EXPECT_EQ(got.readme->text, "fetched");
}

TEST_F(RepoContentsTest, AnUnreadableBackupStillGivesItsCommitAndNoHeadMeansNoRequest) {
  const std::string c = backup("main", {{"README.md", "x"}});
  // The archives keep their names and only their content is spoilt, so the version is still found
  // but cannot be opened.
  for (const auto& e : fs::directory_iterator(w.backups() / "ana" / "tool")) {
    if (e.path().extension() == ".zip") test::write_file(e.path(), "not a zip any more");
  }
  // The raw-file address contains the head commit. Without one there is nothing to ask for, even
  // though the backup gave no README.
  w.engine->stored.with([](AppConfig& cfg) { cfg.repos[0].remote.sha.reset(); });
  const RepoContents got = gather("main");
  // The commit id must therefore come from somewhere other than the archive's content.
  EXPECT_EQ(got.version_sha, c.substr(0, 7));
  EXPECT_TRUE(got.listing.empty());
  EXPECT_FALSE(got.readme);
  EXPECT_TRUE(raw.requests().empty());
}

}  // namespace
}  // namespace qel
