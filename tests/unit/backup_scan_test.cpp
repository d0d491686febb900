/*
 * Builds folder trees and checks what a scan of a backup folder reads from them: which folders are
 * repositories, and their host, owner, name and address. A folder counts by its depth and by
 * holding a version file that bears its own name; a usable Repository.url gives the address, which
 * is otherwise put together from host, owner and name. Found entries are compared through their
 * keys, which ignore letter case, so the order of the scan plays no part. The zips hold two bytes
 * or none, so names alone decide.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "backup/scan.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// A version file of the repository folder `rel` (its last name is the repository name); the
// time is far from any clock change, so the zone does not matter.
void add_version(const fs::path& root, const std::string& rel) {
  // For "alice/tools" this writes alice/tools/tools_main_2025-01-15_120000_abcdef1.zip.
  const std::string name = fs::path(rel).filename().string();
  write_file(root / rel / (name + "_main_2025-01-15_120000_abcdef1.zip"), "PK");
}

std::string shortcut(const std::string& body) { return "[InternetShortcut]\r\n" + body; }

TEST(BackupScan, FindsRepositoryFoldersByTheirPlace) {
  TempDir dir;
  const fs::path root = dir.path();
  // Found: GitHub two deep, host folders three to seven deep.
  add_version(root, "alice/tools");
  write_file(root / "alice/tools/Repository.url",
             shortcut("URL=https://github.com/alice/tools/tree/dev\r\n"));
  // The host comes back in lower case, while the name keeps its capital: the key says "team/app",
  // the name "App".
  add_version(root, "GitLab.Example.ORG/team/App");
  add_version(root, "gitlab.example.org/team/core/lib");
  // The blanks before "URL=" and around the address must not end up in the result.
  write_file(root / "gitlab.example.org/team/core/lib/Repository.url",
             shortcut("  URL= https://gitlab.example.org/team/core/lib/-/tree/x \r\n"));
  add_version(root, "h.org/grp/b/inner");
  // This zip is named after "other" and not after its folder b, so b is no repository and the scan
  // goes on down to inner.
  write_file(root / "h.org/grp/b/other_main_2025-01-15_120000_abcdef1.zip", "PK");
  add_version(root, "h.org/1/2/3/4/5/seven");
  // Neither the http address as written nor the second URL line is used; the expected address is
  // the https one that follows from the folder's place.
  write_file(root / "h.org/1/2/3/4/5/seven/Repository.url",
             shortcut("URL=http://h.org/1/2/3/4/5/seven\r\nURL=https://h.org/later\r\n"));
  add_version(root, "bob/notutf");
  write_file(root / "bob/notutf/Repository.url", shortcut("URL=https://h.org/\xFF\r\n"));

  // Not found: wrong places, hidden or non-UTF-8 folders, too deep, below a repository folder.
  add_version(root, "h.org/direct");
  // Four deep would be a valid place, as grp/b/inner shows, but h.org/direct above it holds
  // versions of its own.
  add_version(root, "h.org/direct/x/y");
  add_version(root, "a/b/c");
  add_version(root, "a/b/c/d/e");
  add_version(root, "alice/tools/nested/deeper");
  add_version(root, "h.org/1/2/3/4/5/6/eight");
  add_version(root, ".hidden/x");
  add_version(root, "alice/.git");
  add_version(root, "h.org/.cache/r");
  add_version(root, "\xFF\xFE/r");
  // 0xC3 opens a two-byte character that "(" cannot complete, so this name is not UTF-8 either.
  add_version(root, "h.org/\xC3(/r");
  write_file(root / "carol/notes/notes_main_2025-01-15_120000_abcdef.zip", "PK");  // no version
  write_file(root / "carol/part/.part_main_2025-01-15_120000_abcdef1.zip.part", "PK");
  // Links to folders are followed.
  TempDir elsewhere;
  add_version(elsewhere.path(), "linked");
  fs::create_directories(root / "dave");
  fs::create_directory_symlink(elsewhere / "linked", root / "dave/linked");

  std::map<std::string, FoundBackup> found;
  const Hosts hosts;
  for (FoundBackup& f : scan_backup_folder(root, hosts)) {
    // The key is taken before the entry is moved into the map. A failed emplace means that two
    // folders gave the same key.
    const std::string key = found_backup_key(f);
    EXPECT_TRUE(found.emplace(key, std::move(f)).second) << key;
  }
  struct Want {
    const char* key;
    const char* host;
    const char* owner;
    const char* name;
    const char* url;
  };
  const Want wants[] = {
      {"github.com:alice/tools", "github.com", "alice", "tools",
       "https://github.com/alice/tools/tree/dev"},
      {"gitlab.example.org:team/app", "gitlab.example.org", "team", "App",
       "https://gitlab.example.org/team/App"},
      {"gitlab.example.org:team/core/lib", "gitlab.example.org", "team/core", "lib",
       "https://gitlab.example.org/team/core/lib/-/tree/x"},
      {"h.org:grp/b/inner", "h.org", "grp/b", "inner", "https://h.org/grp/b/inner"},
      {"h.org:1/2/3/4/5/seven", "h.org", "1/2/3/4/5", "seven", "https://h.org/1/2/3/4/5/seven"},
      {"github.com:bob/notutf", "github.com", "bob", "notutf", "https://github.com/bob/notutf"},
      {"github.com:dave/linked", "github.com", "dave", "linked",
       "https://github.com/dave/linked"},
  };
  // With equal counts and every wanted key present, none of the folders from the second group can
  // have slipped in.
  EXPECT_EQ(found.size(), std::size(wants));
  for (const Want& w : wants) {
    auto it = found.find(w.key);
    ASSERT_NE(it, found.end()) << w.key;
    EXPECT_EQ(it->second.host, w.host);
    EXPECT_EQ(it->second.owner, w.owner);
    EXPECT_EQ(it->second.name, w.name);
    EXPECT_EQ(it->second.url, w.url);
  }
}

TEST(BackupScan, VersionFilesOfTheFolderName) {
  TempDir dir;
  // An underscore in the branch and a commit in capitals are both fine. In q the file bears
  // another name than the folder, and in p the extension is in capitals, so neither counts.
  write_file(dir / "r/r_dev_x_2025-01-15_120000_ABCDEF1.zip", "");
  write_file(dir / "q/r_main_2025-01-15_120000_abcdef1.zip", "");
  write_file(dir / "p/p_main_2025-01-15_120000_abcdef1.ZIP", "");
  fs::create_directories(dir / "s/s_main_2025-01-15_120000_abcdef1.zip");  // a folder counts too
  EXPECT_TRUE(has_version_files(dir / "r", "r"));
  EXPECT_FALSE(has_version_files(dir / "q", "q"));
  EXPECT_FALSE(has_version_files(dir / "p", "p"));
  EXPECT_TRUE(has_version_files(dir / "s", "s"));
  // A folder that does not exist gives false and no error.
  EXPECT_FALSE(has_version_files(dir / "missing", "missing"));
}

TEST(BackupScan, KeysAndSortOrder) {
  std::vector<FoundBackup> list = {
      {"h.org", "Team", "App", "1"},
      {"github.com", "Zed", "x", "2"},
      {"h.org", "team", "app", "3"},
      {"github.com", "alice", "Tools", "4"},
      {"h.org", "TEAM", "APP", "5"},
  };
  EXPECT_EQ(found_backup_key(list[0]), "h.org:team/app");
  // Letter case is folded beyond ASCII as well: "ÄÖ" becomes "äö".
  EXPECT_EQ(found_backup_key(FoundBackup{"h.org", "Grüße", "ÄÖ", ""}), "h.org:grüße/äö");
  sort_found_backups(list);
  std::string order;
  for (const auto& f : list) order += f.url;
  // The url field only labels the entries. "alice" comes before "Zed", which plain byte order
  // would reverse, and the three entries with equal keys keep their order 1, 3, 5.
  EXPECT_EQ(order, "42135");
}

}  // namespace
}  // namespace qel
