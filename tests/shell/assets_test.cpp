/*
 * Compares the built-in page files and icons with the source tree and checks how a request path
 * becomes a reply. page_sources lists what the table should hold, and the first test compares
 * keys, recorded sizes and decoded bytes with it in both directions. The AssetPaths fixture builds
 * a small table from the page's own streams, so path lookup can be tried on folders, spaces and
 * .html names. The serving tests then check status, headers, content type and body, down to a
 * table with nothing in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "shell/asset_server.h"
#include "shell/asset_table.h"
#include "shell/shell_config.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
// The path is fixed when the test is compiled, yet the files below it are read when it runs, so
// the source tree and its node_modules must still be there.
const fs::path kSource = QEL_SOURCE_DIR;

// The files the build adds from the installed font packages, by key.
const std::map<std::string, fs::path> kFontFiles = {
    {"/schrift/inter-latin-opsz-normal.woff2",
     "node_modules/@fontsource-variable/inter/files/inter-latin-opsz-normal.woff2"},
    {"/schrift/inter-latin-ext-opsz-normal.woff2",
     "node_modules/@fontsource-variable/inter/files/inter-latin-ext-opsz-normal.woff2"},
    {"/schrift/OFL-inter.txt", "node_modules/@fontsource-variable/inter/LICENSE"},
    {"/schrift/jost-latin-600-normal.woff2",
     "node_modules/@fontsource/jost/files/jost-latin-600-normal.woff2"},
    {"/schrift/OFL-jost.txt", "node_modules/@fontsource/jost/LICENSE"},
};

// Every file below ui/ (hidden ones left out) and the fonts, as table keys and source files.
std::map<std::string, fs::path> page_sources() {
  std::map<std::string, fs::path> keys;
  for (const auto& e : fs::recursive_directory_iterator(kSource / "ui")) {
    if (!e.is_regular_file()) continue;
    std::string rel = e.path().lexically_relative(kSource / "ui").generic_string();
    // The path is relative to ui/, so a hidden top-level entry starts with a dot and a deeper one
    // contains "/.": both ".x" and "a/.b" are skipped.
    if (rel.front() == '.' || rel.find("/.") != std::string::npos) continue;
    keys.emplace("/" + rel, e.path());
  }
  // emplace keeps what is already there, so a file of the same key below ui/ would win over the
  // font package's file.
  for (const auto& [key, file] : kFontFiles) keys.emplace(key, kSource / file);
  return keys;
}

TEST(PageAssets, TableHoldsEveryPageFileAndDecodesToItsBytes) {
  const auto sources = page_sources();
  std::set<std::string> in_table, expected;
  for (const auto& [key, file] : sources) expected.insert(key);
  for (const AssetEntry* e : page_assets().entries()) {
    in_table.insert(e->key);
    auto bytes = page_assets().read(e->key);
    ASSERT_TRUE(bytes) << e->key;
    EXPECT_EQ(bytes->size(), e->decoded_size) << e->key;
    // This has to stop the test before sources.at below, which throws for a key that has no source
    // file.
    ASSERT_TRUE(sources.count(e->key)) << e->key;
    EXPECT_EQ(*bytes, test::read_file(sources.at(e->key))) << e->key;
  }
  // The loop finds table entries without a source; comparing the sets also finds sources missing
  // from the table. Being a set, in_table doesn't show a key that is listed twice.
  EXPECT_EQ(in_table, expected);
  EXPECT_TRUE(in_table.count("/index.html"));
}

TEST(PageAssets, BridgeScriptIsTheSourceFile) {
  EXPECT_EQ(page_bridge_script(), test::read_file(kSource / "src/shell/page_bridge.js"));
}

// Damages one good stream in several ways, so each refusal comes from the changed size or length
// and not from the data itself. The last two checks cover unknown keys: find matches case exactly,
// and read gives an empty result instead of failing hard.
TEST(PageAssets, BrokenStreamsDecodeToNothing) {
  const AssetEntry* index = page_assets().find("/index.html");
  ASSERT_NE(index, nullptr);
  // The recorded size must match exactly, in both directions.
  EXPECT_FALSE(brotli_decode(index->data, index->size, index->decoded_size - 1));
  EXPECT_FALSE(brotli_decode(index->data, index->size, index->decoded_size + 1));
  // A stream cut short.
  EXPECT_FALSE(brotli_decode(index->data, index->size / 2, index->decoded_size));
  EXPECT_EQ(page_assets().find("/INDEX.HTML"), nullptr);
  EXPECT_FALSE(page_assets().read("/nope.js"));
}

// Reads width and height from a PNG's header.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
  // PNG stores its numbers with the highest byte first. The cast to unsigned char comes before the
  // shift because a plain char may be signed, and a byte from 0x80 up would then fill the upper
  // bits with ones. The bytes 0, 0, 1, 0 give 256.
  auto be32 = [&](std::size_t at) {
    return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
           (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
           unsigned(static_cast<unsigned char>(png[at + 3]));
  };
  // The height occupies bytes 20 to 23, so 24 bytes are the least that can be read. Anything
  // shorter, or without the PNG letters after the first byte, yields 0 by 0, which matches no
  // expected size.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

TEST(ProgramIcons, EverySizeIsASquarePngOfThatSize) {
  std::set<unsigned> sizes;
  for (const AssetEntry* e : program_icons().entries()) {
    std::string key = e->key;
    ASSERT_EQ(key.rfind("/qel-", 0), 0u) << key;
    // "/qel-" is five characters long, and stoul stops at the first character that is no digit, so
    // a key starting with "/qel-48" gives 48. A key without a number there would throw.
    unsigned n = std::stoul(key.substr(5));
    auto png = program_icons().read(key);
    ASSERT_TRUE(png) << key;
    EXPECT_EQ(png_size(*png), std::make_pair(n, n)) << key;
    sizes.insert(n);
  }
  // These sizes must be present; a further size in the table is accepted as long as its picture
  // matches its name.
  for (unsigned n : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) EXPECT_TRUE(sizes.count(n)) << n;
  auto page_icon = page_assets().read("/icon.png");
  ASSERT_TRUE(page_icon);
  EXPECT_EQ(png_size(*page_icon), std::make_pair(256u, 256u));
}

// A table with more shapes of paths than the page has, made of the page's own streams.
class AssetPaths : public ::testing::Test {
 protected:
  // Only two streams are used under five keys. The path tests compare keys and not contents, so
  // "/about.html" may carry the start page's bytes. The vector belongs to the fixture and so
  // outlives the table that a test builds over it.
  void SetUp() override {
    const AssetEntry* index = page_assets().find("/index.html");
    const AssetEntry* script = page_assets().find("/app.js");
    ASSERT_TRUE(index && script);
    entries_ = {
        {"/index.html", index->data, index->size, index->decoded_size},
        {"/app.js", script->data, script->size, script->decoded_size},
        {"/about.html", index->data, index->size, index->decoded_size},
        {"/docs/index.html", index->data, index->size, index->decoded_size},
        {"/schrift/a b.txt", script->data, script->size, script->decoded_size},
    };
  }
  std::vector<AssetEntry> entries_;
};

// Shows the order of preference by example: "/docs" has no entry of its own and ends at
// "/docs/index.html", "/about" gains ".html", and a query, fragment or closing slash doesn't
// hinder the match. What matches nothing, such as "/App.js" with its capital or the cut-off escape
// in "a%2", gets the start page, so an unknown path never yields an empty key here.
TEST_F(AssetPaths, RequestPathsFindTheirFileOrTheStartPage) {
  AssetTable table(entries_.data(), entries_.size());
  const struct {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/app.js", "/app.js"},
      {"/app.js?v=2", "/app.js"},
      {"/app.js#top", "/app.js"},
      {"/app.js/", "/app.js"},
      {"/App.js", "/index.html"},
      {"/missing.js", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/settings", "/index.html"},
      {"/schrift/a%20b.txt", "/schrift/a b.txt"},
      {"/schrift/a%2", "/index.html"},
      {"/%2e%2e/app.js", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_key_for_path(table, c.path), c.key) << "path " << c.path;
  }
}

TEST(AssetServing, OnlyHtmlCarriesThePolicy) {
  std::string csp = content_security_policy();
  AssetReply html = serve_asset(page_assets(), "/", csp);
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.key, "/index.html");
  EXPECT_EQ(html.content_type, "text/html");
  ASSERT_EQ(html.headers.size(), 1u);
  EXPECT_EQ(html.headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(html.headers[0].second, csp);
  EXPECT_EQ(html.body, *page_assets().read("/index.html"));

  // The policy is passed in for these files too; it is the reply's type that decides whether the
  // header is sent.
  for (const char* path : {"/app.js", "/styles.css", "/icon.png"}) {
    AssetReply r = serve_asset(page_assets(), path, csp);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_TRUE(r.headers.empty()) << path;
  }
}

// The extension is matched without regard to case and taken from the last path part only: the dot
// in "/dir.d/noext" belongs to the folder, so that key gets the general binary type.
TEST(AssetServing, ContentTypeFollowsTheExtension) {
  const struct {
    const char* key;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},      {"/app.js", "text/javascript"},
      {"/styles.css", "text/css"},       {"/icon.png", "image/png"},
      {"/schrift/x.woff2", "font/woff2"}, {"/schrift/OFL-inter.txt", "text/plain"},
      {"/X.PNG", "image/png"},           {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

// Unknown paths normally fall back to the start page, so not found can be seen only when that page
// is missing as well.
TEST(AssetServing, AnEmptyTableAnswersNotFound) {
  AssetTable empty(nullptr, 0);
  AssetReply r = serve_asset(empty, "/", content_security_policy());
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
}  // namespace qel
