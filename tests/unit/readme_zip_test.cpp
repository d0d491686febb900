/*
 * Checks what is read out of a ZIP archive: the names listed for its top level, which readme is
 * chosen, and how its text is cut and decoded. Most tests describe an archive as a list of Entry
 * values, which make_zip writes with libzip and ReadmeZip::read passes on to readme_from_zip. The
 * order of the entries is part of the test data, since it settles ties between readmes and which
 * names are collected. Damage is done to the finished file, between writing and reading.
 */
#include "ai/readme_zip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qel {

// GoogleTest finds this through the namespace of its argument, so it has to stay outside the
// unnamed namespace. The text is cut to 60 bytes because one test compares readmes of about 256
// KiB.
inline void PrintTo(const ReadmeFile& f, std::ostream* os) {
  *os << "{" << f.name << ", " << f.text.substr(0, 60) << "}";
}

namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// For a folder entry data is ignored.
struct Entry {
  std::string name;  // raw bytes; a trailing "/" makes a folder entry
  std::string data;
  bool encrypt = false;
};

// The name must already end in "/"; without it make_zip would write an empty file.
Entry dir(std::string name) { return {std::move(name), "", false}; }
Entry file(std::string name, std::string data = "x") { return {std::move(name), std::move(data)}; }

// Writes a ZIP whose central directory holds the entries in the given order. Names that are not
// UTF-8 are stored as they are, without the UTF-8 flag.
fs::path make_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int err = 0;
  // Truncating matters when one test builds several archives at the same path: entries of the
  // earlier one would otherwise remain.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) throw std::runtime_error("zip_open");
  for (const Entry& e : entries) {
    zip_int64_t idx;
    if (!e.name.empty() && e.name.back() == '/') {
      idx = zip_dir_add(z, e.name.c_str(), 0);
    } else {
      // libzip does not copy these bytes and reads them only in zip_close, so entries must stay
      // alive and unchanged until then.
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      idx = zip_file_add(z, e.name.c_str(), src, 0);
    }
    // Adding a name twice also ends here, because no overwrite flag is given.
    if (idx < 0) throw std::runtime_error(zip_strerror(z));
    if (e.encrypt && zip_file_set_encryption(z, idx, ZIP_EM_TRAD_PKWARE, "secret") != 0) {
      throw std::runtime_error(zip_strerror(z));
    }
  }
  // The archive is written at this point, so errors in reading the sources or writing the file
  // first appear here.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  return path;
}

// Points the central directory's record of the entry named `name` at a local header beyond the
// end of the file.
void lose_local_header(const fs::path& path, const std::string& name) {
  std::string bytes = read_file(path);
  // The last occurrence counts, so the name must not be the beginning of a later entry's name: the
  // wrong record would be changed and the signature check would still pass.
  const std::size_t at = bytes.rfind(name);  // the central directory comes last
  ASSERT_NE(at, std::string::npos);
  ASSERT_GE(at, 46u);
  ASSERT_EQ(bytes.substr(at - 46, 4), std::string("PK\x01\x02", 4));
  // A central record has 46 fixed bytes before the name, and the offset of the local header is the
  // four bytes at 42. The new value is little-endian 0x0FFFFFF0, about 268 million, far beyond
  // these small files.
  bytes.replace(at - 46 + 42, 4, std::string("\xF0\xFF\xFF\x0F", 4));
  write_file(path, bytes);
}

using Names = std::vector<std::string>;

class ReadmeZip : public ::testing::Test {
 protected:
  std::optional<ArchiveSummary> read(const std::vector<Entry>& entries) {
    return readme_from_zip(make_zip(dir_ / "v.zip", entries));
  }
  TempDir dir_;
};

// The outer folder is stripped from the names, and proj-1a2b/src/main.c counts only as the folder
// src/.
TEST_F(ReadmeZip, ListsTopLevelInByteOrderAndReadsTheReadme) {
  auto s = read({dir("proj-1a2b/"), file("proj-1a2b/src/main.c", "int main;"),
                 file("proj-1a2b/README.md", "# Hello\n"), file("proj-1a2b/a.txt")});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->listing, (Names{"README.md", "a.txt", "src/"}));
  ASSERT_TRUE(s->readme);
  EXPECT_EQ(*s->readme, (ReadmeFile{"README.md", "# Hello\n"}));
}

// The entry r//odd has an empty name below r/ and adds nothing to the listing.
TEST_F(ReadmeZip, RootEntriesAreIgnoredAndAFolderNamedReadmeIsNoReadme) {
  // Upper case sorts before lower case, "." before "/".
  auto s = read({file("README.md", "root"), file("r/a/x"), file("r/a.txt"), file("r/B.txt"),
                 file("r/readme/notes.md"), dir("r/readme.md/"), file("r//odd")});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->listing, (Names{"B.txt", "a.txt", "a/", "readme.md/", "readme/"}));
  EXPECT_FALSE(s->readme);
}

TEST_F(ReadmeZip, ReadmeRank) {
  // A smaller rank is better, and no value means the name is no readme. Letter case does not
  // matter, but the name must begin with "readme". An unusual name still gains from the .md
  // ending: README_de.md gets 4, README.html 5.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"README.md", 0},          {"README.MD", 0},
      {"Readme.markdown", 1},    {"readme", 2},
      {"README.txt", 2},         {"README.rst", 3},
      {"readme.org", 3},         {"Readme.adoc", 3},
      {"README_de.md", 4},       {"README.html", 5},
      {"readme-old", 5},         {"readm", std::nullopt},
      {"read.me", std::nullopt}, {"MY_README.md", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [name, rank] : cases) EXPECT_EQ(readme_rank(name), rank) << name;
}

TEST_F(ReadmeZip, LowerRankWinsAndTiesKeepTheEarlierEntry) {
  const std::vector<std::pair<Names, std::string>> cases = {
      {{"README.txt", "Readme.md"}, "Readme.md"},
      {{"README", "readme.txt"}, "README"},
      {{"readme.txt", "README"}, "readme.txt"},
      {{"README.html", "README_de.md", "README.rst"}, "README.rst"},
      {{"Readme.md", "README.MD"}, "Readme.md"},
  };
  for (const auto& [order, chosen] : cases) {
    std::vector<Entry> entries;
    // Each text holds its own entry's name, so the comparison also proves that the text was read
    // from the chosen entry.
    for (const std::string& n : order) entries.push_back(file("p/" + n, "text of " + n));
    auto s = read(entries);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->readme) << chosen;
    EXPECT_EQ(*s->readme, (ReadmeFile{chosen, "text of " + chosen}));
  }
}

TEST_F(ReadmeZip, CollectsTheFirst120NamesListsSixtyAndStillFindsALateReadme) {
  // Archive order is the reverse of byte order, so "the first 120 of the archive" and "the
  // first 60 of all names" give different listings.
  std::vector<Entry> entries;
  for (int i = 199; i >= 0; --i) {
    char n[16];
    // Padding to three digits makes byte order the same as number order.
    std::snprintf(n, sizeof n, "f%03d", i);
    entries.push_back(file(std::string("p/") + n));
    if (i == 150) entries.push_back(file("p/sub/x"));  // a folder among the first 120, twice
    if (i == 140) entries.push_back(file("p/sub/y"));
  }
  entries.push_back(file("p/README.md", "late"));
  auto s = read(entries);
  ASSERT_TRUE(s);
  // The folder takes one of the 120 places although it occurs twice; counting it again would make
  // the listing start at f082. It sorts after the f names and so falls outside the 60. README.md
  // comes too late to be collected, yet is still found as the readme.
  Names expected;  // 119 files (f081..f199) and sub/ were collected: f081..f140 come first
  for (int i = 81; i <= 140; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "f%03d", i);
    expected.push_back(n);
  }
  EXPECT_EQ(s->listing, expected);
  ASSERT_TRUE(s->readme);
  EXPECT_EQ(*s->readme, (ReadmeFile{"README.md", "late"}));
}

// In CP437 the byte 0x84 is ä and 0x99 is Ö. The name with C3 BC is valid UTF-8 already and must
// stay ü instead of becoming two CP437 characters.
TEST_F(ReadmeZip, NamesThatAreNotUtf8AreReadAsCp437) {
  auto s = read({file("p/\x84pfel.txt"),
                 file("p/\xC3\xBC"
                      "ber.txt"),
                 file("p/README\x99.md", "cp")});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->listing, (Names{"README\xC3\x96.md", "\xC3\xA4pfel.txt",
                               "\xC3\xBC"
                               "ber.txt"}));
  ASSERT_TRUE(s->readme);
  EXPECT_EQ(s->readme->name, "README\xC3\x96.md");
}

// ZIP encryption of this kind covers the data and not the names, so the listing stays complete.
TEST_F(ReadmeZip, AnEncryptedReadmeGivesTheListingOnly) {
  std::vector<Entry> entries = {file("p/README.md", "hidden"), file("p/a.txt")};
  entries[0].encrypt = true;
  auto s = read(entries);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->listing, (Names{"README.md", "a.txt"}));
  EXPECT_FALSE(s->readme);
}

// The broken README.md would win with rank 0. Since it is skipped, readme.txt with rank 2 is
// chosen, and neither broken name is listed.
TEST_F(ReadmeZip, EntriesWithAnUnreadableLocalHeaderAreSkipped) {
  const fs::path zip = make_zip(dir_ / "v.zip", {file("p/README.md", "broken"), file("p/gone.c"),
                                                 file("p/readme.txt", "fine"), file("p/kept.c")});
  lose_local_header(zip, "p/README.md");
  lose_local_header(zip, "p/gone.c");
  auto s = readme_from_zip(zip);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->listing, (Names{"kept.c", "readme.txt"}));
  ASSERT_TRUE(s->readme);
  EXPECT_EQ(*s->readme, (ReadmeFile{"readme.txt", "fine"}));
}

// The limit is 262,144 bytes, so only the first byte of "ä" is kept and becomes U+FFFD. That takes
// three bytes, which makes the result slightly longer than the limit.
TEST_F(ReadmeZip, ALargeReadmeIsCutAndACutCharacterBecomesReplacement) {
  // 262,143 ASCII bytes, then "ä" (2 bytes) across the limit, then the rest of 1 MiB.
  std::string text(262'143, 'a');
  text += "\xC3\xA4";
  text += std::string(1024 * 1024 - text.size(), 'b');
  auto s = read({file("p/README.md", text)});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->readme);
  EXPECT_EQ(s->readme->text, std::string(262'143, 'a') + "\xEF\xBF\xBD");
}

// Only the invalid byte is replaced; the space and letters after it are kept.
TEST_F(ReadmeZip, InvalidUtf8InTheReadmeIsReplaced) {
  auto s = read({file("p/README", "caf\xE9 ok")});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->readme);
  EXPECT_EQ(s->readme->text, "caf\xEF\xBF\xBD ok");
}

// A file of another kind and a missing file both give an empty result, not an exception.
TEST_F(ReadmeZip, AFileThatIsNoZipGivesNoSummary) {
  write_file(dir_ / "not.zip", "<html>this is not an archive</html>");
  EXPECT_FALSE(readme_from_zip(dir_ / "not.zip"));
  EXPECT_FALSE(readme_from_zip(dir_ / "missing.zip"));
}

}  // namespace
}  // namespace qel
