/*
 * Tests the functions that keep a backup folder in order, on real files in a temporary folder.
 * Host, owner and name lead to a repository's folder; each version's file name carries repository,
 * branch, local time and short commit, and a listing reads them back from there. Pruning takes
 * such a listing, yet leaves alone entries that do not fit it. The remaining tests cover the
 * shortcut file, the removal of empty folders and the clearing of partial downloads, with links
 * and FIFOs in their way. Since names hold local time, the results depend on the time zone that
 * the fixture sets.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "backup/folders.h"
#include "backup/prune.h"
#include "backup/url_file.h"
#include "backup/version_files.h"
#include "core/text.h"
#include "core/time.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Meant for well-formed literals only, as the parse result is used without a check.
TimePoint utc(const char* text) { return *parse_rfc3339(text); }

// Every test here runs in a zone with daylight saving time and a fresh backup folder.
class BackupStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied to old_tz_ before setenv, which may invalidate the pointer from getenv.
    // had_tz_ tells a variable that was not set from an empty one.
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read TZ again; without it, local times could still follow the old zone.
    tzset();
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", old_tz_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

  // Creates the missing parents too, so a test can name a deep folder in one step.
  fs::path folder(const std::string& rel) {
    fs::path p = dir_.path() / rel;
    fs::create_directories(p);
    return p;
  }

  Hosts hosts_;
  TempDir dir_;
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(BackupStore, RepoFolderLayoutAndHostilePieces) {
  using namespace std::string_literals;
  struct Case {
    std::string host, owner, name;
    std::optional<std::string> rel;  // below the backup folder; none: no folder
  };
  // Bad pieces of an owner are dropped, not resolved: "a/../b" gives a/b/r and not b/r. If no
  // piece is left, there is no folder. A bad host or name is refused outright. The s suffix keeps
  // the bytes after an embedded NUL, which a plain literal would lose.
  const std::vector<Case> cases = {
      {"gitlab.example.org", "group/sub", "tool", "gitlab.example.org/group/sub/tool"},
      {"GitHub.COM", "group/sub", "tool", "group/sub/tool"},
      {"github.com", "a/../b", "r", "a/b/r"},
      {"github.com", "a/c:d/e\\f/./g", "r", "a/g/r"},
      {"github.com", "/x//", "r", "x/r"},
      {"github.com", "a\0b/p"s, "r", "p/r"},
      {"github.com", "..", "r", std::nullopt},
      {"github.com", "C:", "r", std::nullopt},
      {"github.com", "", "r", std::nullopt},
      {"github.com", "o", "..", std::nullopt},
      {"github.com", "o", ".", std::nullopt},
      {"github.com", "o", "", std::nullopt},
      {"github.com", "o", "a/b", std::nullopt},
      {"github.com", "o", "/x", std::nullopt},
      {"github.com", "o", "C:", std::nullopt},
      {"github.com", "o", "a\\b", std::nullopt},
      {"github.com", "o", "r\0x"s, std::nullopt},
      {"..", "o", "r", std::nullopt},
      {"../etc", "o", "r", std::nullopt},
      {"/tmp", "o", "r", std::nullopt},
      {"a/b.org", "o", "r", std::nullopt},
      {"C:", "o", "r", std::nullopt},
      {"", "o", "r", std::nullopt},
      {"git\0lab.org"s, "o", "r", std::nullopt},
      {"gitlab.example.org:8443", "o", "r", std::nullopt},  // ":" cannot name a folder
  };
  for (const Case& c : cases) {
    auto got = repo_folder(dir_.path(), hosts_, c.host, c.owner, c.name);
    SCOPED_TRACE(c.host + " | " + c.owner + " | " + c.name);
    ASSERT_EQ(got.has_value(), c.rel.has_value());
    if (!got) continue;
    EXPECT_EQ(*got, dir_.path() / *c.rel);
    // Works on the text alone, since none of these folders exists. A first piece of ".." would
    // mean that the path leaves the backup folder.
    fs::path rel = got->lexically_normal().lexically_relative(dir_.path());
    EXPECT_NE(*rel.begin(), "..");
  }
}

TEST_F(BackupStore, VersionNamesRoundTrip) {
  struct Case {
    const char* name;
    const char* branch;
    const char* time;
    const char* commit;
    const char* file;
    const char* branch_part;
  };
  // In the branch, each of the nine characters such as "/" and ":" becomes "+" and a control
  // character becomes "-", while the no-break space U+00A0 stays. Times are local: 07:30:15Z in
  // April is 093015, and 11:00:00Z in January is 120000.
  const Case cases[] = {
      {"my_repo", "dev_2", "2025-04-01T07:30:15Z", "ABCDEF1234567890",
       "my_repo_dev_2_2025-04-01_093015_ABCDEF1.zip", "dev_2"},
      {"tool", "feature/x", "2025-01-15T11:00:00Z", "0123456",
       "tool_feature+x_2025-01-15_120000_0123456.zip", "feature+x"},
      {"t", "\"*/:<>?\\|", "2025-01-15T11:00:00Z", "abc",
       "t_+++++++++_2025-01-15_120000_abc.zip", "+++++++++"},
      {"t", "a\tb\u0085c\u007Fd\u00A0e", "2025-01-15T11:00:00Z", "abcdef1",
       "t_a-b-c-d\u00A0e_2025-01-15_120000_abcdef1.zip", "a-b-c-d\u00A0e"},
      // The first instant of the repeated hour reads back as itself.
      {"r", "main", "2025-10-26T00:30:00Z", "fedcba9", "r_main_2025-10-26_023000_fedcba9.zip",
       "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = version_file_name(c.name, c.branch, utc(c.time), c.commit);
    EXPECT_EQ(file, c.file);
    auto parsed = parse_version_file_name(c.name, file);
    // "abc" is shorter than the seven digits a version name needs, so the name can be written but
    // not read back.
    if (std::string(c.commit).size() < 7) {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->branch, c.branch_part);
    // The file name keeps the commit's capitals, cut to seven digits; reading it turns ABCDEF1
    // into abcdef1.
    EXPECT_EQ(parsed->sha, ascii_lower(std::string(c.commit).substr(0, 7)));
    EXPECT_EQ(parsed->created, utc(c.time));
  }
  // The later instant of the repeated hour names the same file and reads as the earlier one.
  auto later = parse_version_file_name(
      "r", version_file_name("r", "main", utc("2025-10-26T01:30:00Z"), "fedcba9"));
  ASSERT_TRUE(later);
  // On that day both 00:30Z and 01:30Z are 02:30 in Berlin. The name has no room for the offset,
  // so the earlier instant has to stand for both.
  EXPECT_EQ(later->created, utc("2025-10-26T00:30:00Z"));
}

TEST_F(BackupStore, NamesThatAreNoVersion) {
  // These are variations on the valid repo_main_2025-04-01_093015_abcdef1.zip: commits of six and
  // eight digits or with a "g", an empty or missing branch, another repository name, month 13 and
  // times or dates short of a digit.
  for (const char* file : {
           "repo_main_2025-04-01_093015_abcdef1.ZIP",
           "repo_main_2025-04-01_093015_abcdef.zip",
           "repo_main_2025-04-01_093015_abcdef12.zip",
           "repo_main_2025-04-01_093015_abcdefg.zip",
           "repo__2025-04-01_093015_abcdef1.zip",
           "repo_2025-04-01_093015_abcdef1.zip",
           "Repo_main_2025-04-01_093015_abcdef1.zip",
           "repox_main_2025-04-01_093015_abcdef1.zip",
           "repo_main_2025-13-01_093015_abcdef1.zip",
           "repo_main_2025-4-01_093015_abcdef1.zip",
           "repo_main_2025-04-01_93015_abcdef1.zip",
           "repo_main_2025-03-30_023000_abcdef1.zip",  // inside the clock-forward gap
           ".repo_main_2025-04-01_093015_abcdef1.zip.part",
           "Repository.url",
       }) {
    EXPECT_FALSE(parse_version_file_name("repo", file)) << file;
  }
}

TEST_F(BackupStore, ListingKeepsToVersionsOfTheBranch) {
  const fs::path repo = folder("alice/repo");
  const fs::path elsewhere = folder("outside");
  // The oldest version, with five bytes and a commit in capitals, so that size and lower-casing
  // can be checked below.
  write_file(repo / "repo_main_2025-04-01_093015_ABCDEF1.zip", "12345");
  write_file(repo / "repo_MAIN_2025-04-02_093015_bbbbbbb.zip", "1");
  write_file(repo / "repo_main_2025-04-02_093015_ccccccc.zip", "1");  // same time: name decides
  write_file(repo / "repo_main_2025-10-26_023000_ddddddd.zip", "1");  // repeated hour
  write_file(repo / "repo_dev_2025-04-03_093015_eeeeeee.zip", "1");
  const std::vector<std::string> strangers = {
      "repo_main_2025-04-04_093015_abcdef1.ZIP", ".repo_main_2025-04-04_093015_abcdef1.zip.part",
      "repo_main_2025-03-30_023000_abcdef1.zip", "other_main_2025-04-04_093015_abcdef1.zip",
      "Repository.url", "notes.txt"};
  for (const auto& s : strangers) write_file(repo / s, "x");
  // A folder with a perfect version name must be neither listed nor pruned.
  fs::create_directory(repo / "repo_main_2025-04-05_093015_1111111.zip");
  write_file(elsewhere / "keep.zip", "precious");
  // A link with a version's name is skipped as well, so its target outside the repository cannot
  // be deleted through it.
  fs::create_symlink(elsewhere / "keep.zip", repo / "repo_main_2025-04-06_093015_2222222.zip");

  auto versions = list_versions(dir_.path(), hosts_, "github.com", "alice", "repo", "main");
  std::vector<std::string> names;
  for (const auto& v : versions) names.push_back(v.fileName);
  // Newest first. The two of 2 April share their time, and there the greater name comes first.
  // MAIN is listed under main, because branches match in any letter case.
  EXPECT_EQ(names, (std::vector<std::string>{"repo_main_2025-10-26_023000_ddddddd.zip",
                                             "repo_main_2025-04-02_093015_ccccccc.zip",
                                             "repo_MAIN_2025-04-02_093015_bbbbbbb.zip",
                                             "repo_main_2025-04-01_093015_ABCDEF1.zip"}));
  ASSERT_EQ(versions.size(), 4u);
  EXPECT_EQ(versions[3].sha, "abcdef1");
  EXPECT_EQ(versions[3].size, 5u);
  EXPECT_EQ(versions[3].path, repo / "repo_main_2025-04-01_093015_ABCDEF1.zip");
  EXPECT_EQ(versions[0].created, utc("2025-10-26T00:30:00Z"));

  // Pruning to one, with the oldest protected as the file just stored.
  EXPECT_EQ(prune_versions(versions, 1, "repo_main_2025-04-01_093015_ABCDEF1.zip"), 2u);
  for (const auto& s : strangers) EXPECT_TRUE(fs::exists(repo / s)) << s;
  EXPECT_TRUE(fs::exists(repo / "repo_dev_2025-04-03_093015_eeeeeee.zip"));
  EXPECT_TRUE(fs::is_directory(repo / "repo_main_2025-04-05_093015_1111111.zip"));
  EXPECT_EQ(read_file(elsewhere / "keep.zip"), "precious");
  names.clear();
  for (const auto& v : list_versions(dir_.path(), hosts_, "github.com", "alice", "repo", "main"))
    names.push_back(v.fileName);
  EXPECT_EQ(names, (std::vector<std::string>{"repo_main_2025-10-26_023000_ddddddd.zip",
                                             "repo_main_2025-04-01_093015_ABCDEF1.zip"}));
}

TEST_F(BackupStore, BranchesMatchInSanitisedFormIgnoringCase) {
  const fs::path repo = folder("gitlab.example.org/group/sub/tool");
  // Both "/" and ":" turn into "+", so "feature/x" and "feature:x" mean this same file. The one
  // with "-" belongs to another branch and must not show up.
  write_file(repo / "tool_feature+x_2025-04-01_093015_abcdef1.zip", "z");
  write_file(repo / "tool_feature-x_2025-04-01_093015_abcdef1.zip", "z");
  for (const char* branch : {"feature/x", "feature:x", "FEATURE/X", "Feature+X"}) {
    auto v = list_versions(dir_.path(), hosts_, "gitlab.example.org", "group/sub", "tool", branch);
    ASSERT_EQ(v.size(), 1u) << branch;
    EXPECT_EQ(v[0].branch, "feature+x");
  }
  // The owner "group" without "/sub" leads to another folder, which does not exist here; that
  // gives an empty list and no error.
  EXPECT_TRUE(list_versions(dir_.path(), hosts_, "gitlab.example.org", "group", "tool", "feature/x")
                  .empty());
  // For the name ".." there is no folder at all, and the listing is empty again.
  EXPECT_TRUE(list_versions(dir_.path(), hosts_, "github.com", "o", "..", "main").empty());
}

TEST_F(BackupStore, PruneCountsAndRefusesStrayEntries) {
  const fs::path repo = folder("o/r");
  const fs::path other = folder("o/q");
  std::vector<std::string> files;
  for (int day = 1; day <= 4; ++day) {
    // Each name ends in a commit with the day as its last digit, from
    // r_main_2025-04-01_120000_abcdef1.zip to the one of 4 April.
    files.push_back("r_main_2025-04-0" + std::to_string(day) + "_120000_abcdef" +
                    std::to_string(day) + ".zip");
    write_file(repo / files.back(), "z");
  }
  auto versions = list_versions(dir_.path(), hosts_, "github.com", "o", "r", "main");
  ASSERT_EQ(versions.size(), 4u);
  EXPECT_EQ(prune_versions(versions, 5), 0u);
  EXPECT_EQ(prune_versions(versions, 4), 0u);

  // A file gone since the listing is not counted; keep 0 counts as 1.
  fs::remove(versions[1].path);
  // 4 April is kept as the one version that always stays. Of the three others, 3 April is already
  // gone, so only the 2nd and the 1st are counted.
  EXPECT_EQ(prune_versions(versions, 0), 2u);
  EXPECT_EQ(list_versions(dir_.path(), hosts_, "github.com", "o", "r", "main").size(), 1u);

  // Entries that do not belong to the list's folder, branch or name pattern are left alone.
  write_file(repo / "r_main_2025-03-01_120000_1111111.zip", "z");
  write_file(repo / "r_dev_2025-03-01_120000_2222222.zip", "z");
  write_file(repo / "notes.txt", "z");
  write_file(other / "r_main_2025-03-01_120000_3333333.zip", "z");
  auto list = list_versions(dir_.path(), hosts_, "github.com", "o", "r", "main");
  ASSERT_EQ(list.size(), 2u);
  // list[1] is the version of 1 March. The helper below copies it with another path and branch, so
  // the strays keep its time and commit and rank as old enough to go.
  StoredVersion stray = list[1];
  auto with = [&](fs::path path, std::string branch) {
    StoredVersion v = stray;
    v.fileName = path.filename().string();
    v.path = path.native();
    v.branch = std::move(branch);
    return v;
  };
  // Here the entry's branch says main while its file name says dev; the next one is consistent but
  // belongs to another branch than the list.
  list.push_back(with(repo / "r_dev_2025-03-01_120000_2222222.zip", "main"));
  list.push_back(with(repo / "r_dev_2025-03-01_120000_2222222.zip", "dev"));
  list.push_back(with(repo / "notes.txt", "main"));
  list.push_back(with(other / "r_main_2025-03-01_120000_3333333.zip", "main"));
  // The detour through sub/.. ends in the right folder, but notes.txt is still no version name.
  list.push_back(with(repo / "sub/../notes.txt", "main"));
  // Keeping one spares 4 April. Of the six entries behind it, only the real version of 1 March may
  // go.
  EXPECT_EQ(prune_versions(list, 1), 1u);
  EXPECT_TRUE(fs::exists(repo / "r_dev_2025-03-01_120000_2222222.zip"));
  EXPECT_TRUE(fs::exists(repo / "notes.txt"));
  EXPECT_TRUE(fs::exists(other / "r_main_2025-03-01_120000_3333333.zip"));
  EXPECT_FALSE(fs::exists(repo / "r_main_2025-03-01_120000_1111111.zip"));
}

TEST_F(BackupStore, NamesOverTheSystemLimitFailCleanly) {
  const std::string long_name(250, 'n');
  // The name comes to 285 bytes: 250 for the repository, 5 for "_main", 18 for date and time, 8
  // for the commit and 4 for ".zip".
  const std::string file = version_file_name(long_name, "main", utc("2025-04-01T07:30:15Z"),
                                            "abcdef1234");
  EXPECT_FALSE(fits_file_name(file));
  // A name of exactly the limit still fits.
  EXPECT_TRUE(fits_file_name(std::string(kMaxFileNameBytes, 'x')));
  // Reading a name is work on text alone, so its length does not matter there.
  EXPECT_TRUE(parse_version_file_name(long_name, file));

  // The file system refuses such a name with an error, and no store function throws on it.
  const fs::path repo = folder("o/r");
  std::error_code ec;
  fs::create_directory(repo / std::string(300, 'd'), ec);
  EXPECT_EQ(ec, std::errc::filename_too_long);
  std::ofstream out(repo / file);
  EXPECT_FALSE(out.is_open());

  // Gathered in one function, so that a single EXPECT_NO_THROW covers all the calls.
  auto touch_everything = [&] {
    EXPECT_TRUE(list_versions(dir_.path(), hosts_, "github.com", "o", std::string(300, 'r'), "m")
                    .empty());
    // Here the folder exists and only the branch is too long, so the listing finds no match.
    EXPECT_TRUE(list_versions(dir_.path(), hosts_, "github.com", "o", "r", std::string(300, 'b'))
                    .empty());
    write_repository_url(repo / std::string(300, 'd'), "https://github.com/o/r");
    remove_dir_if_empty(dir_.path(), repo / std::string(300, 'd'));
    // A list whose file name is too long reaches the file system and deletes nothing.
    const fs::path long_folder = folder("o/" + long_name);
    // The folder's name of 250 bytes can still be created, while the file inside it cannot exist.
    StoredVersion v{file, (long_folder / file).native(), "main", "abcdef1",
                    utc("2025-04-01T07:30:15Z"), 1};
    // Keeping one of three copies leaves two to delete. Both removals fail, and a failure is not
    // counted.
    EXPECT_EQ(prune_versions({v, v, v}, 1), 0u);
  };
  EXPECT_NO_THROW(touch_everything());
}

TEST_F(BackupStore, ShortcutFile) {
  const std::string expected = "[InternetShortcut]\r\nURL=https://github.com/o/r\r\n";
  // A missing folder is not created just to hold a shortcut.
  write_repository_url(dir_.path() / "missing", "https://github.com/o/r");
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));

  const fs::path repo = folder("o/r");
  const fs::path file = repo / kRepositoryUrlFile;
  write_repository_url(repo, "https://github.com/o/r");
  EXPECT_EQ(read_file(file), expected);

  // Equal content leaves the file untouched; a trailing blank makes it differ.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(48);
  // Set 48 hours back, so that even a rewrite with the same bytes would show in the time.
  fs::last_write_time(file, stamp);
  write_repository_url(repo, "https://github.com/o/r");
  EXPECT_EQ(fs::last_write_time(file), stamp);
  write_file(file, expected + " ");
  write_repository_url(repo, "https://github.com/o/r");
  EXPECT_EQ(read_file(file), expected);

  // A link never adds lines of its own.
  write_repository_url(repo, "https://github.com/o/r/tree/a\r\nIconFile=x\x7F");
  // The carriage return, line feed and 0x7F are percent-encoded. Written raw, the line break would
  // have made "IconFile=x" an entry of its own.
  EXPECT_EQ(read_file(file),
            "[InternetShortcut]\r\nURL=https://github.com/o/r/tree/a%0D%0AIconFile=x%7F\r\n");
  // Reading gives back the encoded form; nothing is decoded.
  EXPECT_EQ(read_repository_url(repo), "https://github.com/o/r/tree/a%0D%0AIconFile=x%7F");
}

// Whatever else bears the file's name is replaced, never opened: a FIFO would block the check
// for good, a link would have it write outside the backup folder.
TEST_F(BackupStore, ShortcutFileReplacesLinksAndFifosWithoutWritingThroughThem) {
  const std::string expected = "[InternetShortcut]\r\nURL=https://github.com/o/r\r\n";
  const TempDir outside;
  const fs::path target = outside.path() / "notes.txt";
  write_file(target, "mine");

  // One folder for each obstacle: a link that leads out of the backup folder, and a FIFO.
  const fs::path linked = folder("o/linked");
  fs::create_symlink(target, linked / kRepositoryUrlFile);
  const fs::path piped = folder("o/piped");
  ASSERT_EQ(::mkfifo((piped / kRepositoryUrlFile).c_str(), 0644), 0);
  // A reader, so that a writer opening the FIFO does not block this test but leaves its bytes.
  const int reader = ::open((piped / kRepositoryUrlFile).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  for (const fs::path& repo : {linked, piped}) {
    SCOPED_TRACE(repo.filename().string());
    write_repository_url(repo, "https://github.com/o/r");
    const fs::path file = repo / kRepositoryUrlFile;
    // symlink_status does not follow links, so this shows that the entry itself is now a regular
    // file, and not that a link points to one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(read_file(file), expected);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(repo)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{kRepositoryUrlFile});  // no temporary file left
  }
  EXPECT_EQ(read_file(target), "mine");
  char buf[64];
  // The descriptor still belongs to the old FIFO, although its name now stands for a file. With no
  // writer read gives 0, and with a silent one -1, so only real bytes would be above 0.
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);  // nothing went into the FIFO
  ::close(reader);
}

TEST_F(BackupStore, RemoveDirIfEmptyStaysInsideTheBackupFolder) {
  const fs::path owner = folder("o");
  const fs::path repo = folder("o/r");
  folder("o/full/inner");
  const TempDir outside;

  remove_dir_if_empty(dir_.path(), owner / "full");  // holds an empty folder
  EXPECT_TRUE(fs::exists(owner / "full"));
  // The link leads to an empty folder, which would itself qualify; the link must stay all the
  // same.
  fs::create_directory_symlink(repo, owner / "link");
  remove_dir_if_empty(dir_.path(), owner / "link");
  EXPECT_TRUE(fs::is_symlink(owner / "link"));
  // Has to go, or the owner folder would never become empty further down.
  fs::remove(owner / "link");

  // Four spellings of the backup folder itself and one folder outside it. The backup folder still
  // holds "o" here, so its case while empty is tried at the end.
  for (const fs::path& p : {dir_.path(), dir_.path() / ".", dir_.path() / "o/..",
                            dir_.path() / "", outside.path()}) {
    remove_dir_if_empty(dir_.path(), p);
  }
  EXPECT_TRUE(fs::exists(outside.path()));

  remove_dir_if_empty(dir_.path(), repo);
  EXPECT_FALSE(fs::exists(repo));
  // Works from the inside out, because each folder becomes empty only once the one inside it is
  // gone.
  remove_dir_if_empty(dir_.path(), owner / "full/inner");
  remove_dir_if_empty(dir_.path(), owner / "full");
  remove_dir_if_empty(dir_.path(), owner);
  EXPECT_FALSE(fs::exists(owner));

  // An empty backup folder stays, whichever way it is named.
  for (const fs::path& p : {dir_.path(), dir_.path() / ".", dir_.path() / ""}) {
    // The two calls vary the spelling of the target alone and then of both arguments, so that the
    // comparison cannot depend on equal text.
    remove_dir_if_empty(dir_.path(), p);
    remove_dir_if_empty(p, p);
  }
  EXPECT_TRUE(fs::is_directory(dir_.path()));
}

TEST_F(BackupStore, CleanPartialDownloadsTwoLevelsDown) {
  const std::string part = ".r_main_2025-04-01_093015_abcdef1.zip.part";
  // Partial files are cleared in the backup folder itself and one and two levels below it.
  const std::vector<std::string> removed = {part, "o/" + part, "o/r/" + part};
  // h.org/g/r is three levels down. The others lie within reach, but their names do not end in
  // ".zip.part" in lower case.
  const std::vector<std::string> kept = {"h.org/g/r/" + part, "o/r/x.ZIP.PART", "o/r/x.zip",
                                         "o/r/x.part"};
  for (const auto& f : removed) write_file(dir_.path() / f, "z");
  for (const auto& f : kept) write_file(dir_.path() / f, "z");
  clean_partial_downloads(dir_.path(), 0);
  for (const auto& f : removed) EXPECT_FALSE(fs::exists(dir_.path() / f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(dir_.path() / f)) << f;
}

TEST_F(BackupStore, CleanPartialDownloadsFollowsNoLinks) {
  const std::string part = ".r_main_2025-04-01_093015_abcdef1.zip.part";
  const TempDir outside;
  // Two files, so that following a link would delete something at either level: through
  // linked-owner both could be reached, through linked-repo the first.
  write_file(outside.path() / part, "theirs");
  write_file(outside.path() / "r" / part, "theirs");
  // Linked folders at each level that is walked, and a link named like a partial file.
  fs::create_directory_symlink(outside.path(), dir_.path() / "linked-owner");
  fs::create_directory_symlink(outside.path(), folder("o") / "linked-repo");
  fs::create_symlink(outside.path() / part, folder("o/r") / part);

  clean_partial_downloads(dir_.path(), 0);
  EXPECT_EQ(read_file(outside.path() / part), "theirs");
  EXPECT_EQ(read_file(outside.path() / "r" / part), "theirs");
  // The link carries a partial file's name, yet not even the link itself is removed.
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "o/r" / part));
}

}  // namespace
}  // namespace qel
