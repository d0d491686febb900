// Reading a repository list file strictly, and the lower-casing its links are compared by.
#include <gtest/gtest.h>

#include "commands/list_file.h"
#include "core/unicode_case.h"

namespace qel {
namespace {

// Each entry as "url|watchOnly|paused" with 1/0, or "no list".
std::string read(const std::string& text) {
  const auto items = read_list_file(text);
  if (!items) return "no list";
  std::string out;
  for (const ListItem& i : *items) {
    if (!out.empty()) out += " ";
    out += i.url + "|" + (i.watchOnly ? "1" : "0") + "|" + (i.paused ? "1" : "0");
  }
  return out;
}

TEST(ListFileReading, TheTwoShapesAndWhatMakesTextNoList) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"repos":[{"url":"u","paused":true,"x":{"url":5}}]})", "u|0|1"},
      {R"({"qel":1,"version":"2","repos":[]})", ""},
      {R"( [ [ ["u", true], ["v", false, true], {"url":"w"} ] ] )", "u|1|0 v|0|1 w|0|0"},
      {" \t\r\n{\"repos\":[[\"u\"]]}\n", "u|0|0"},
      {R"({"repos":[["u", true, false, true]]})", "no list"},  // too many flags
      {R"({"repos":[[]]})", "no list"},
      {R"({"repos":[{"paused":true}]})", "no list"},            // no url
      {R"({"repos":[{"url":null}]})", "no list"},
      {R"({"repos":[{"url":"u","paused":null}]})", "no list"},
      {R"({"repos":[{"url":"u","url":"v"}]})", "no list"},      // a key twice
      {R"({"repos":[{"url":"u","paused":true,"paused":true}]})", "no list"},
      {R"({"repos":[{"watchOnly":true,"url":"u","watchOnly":false}]})", "no list"},
      {R"({"repos":[["u"]],"repos":[["u"]]})", "no list"},
      // Keys the list does not read may repeat, at any depth of what they hold.
      {R"({"title":"a","repos":[{"url":"u","title":null,"title":"t","watchOnly":true}],"title":1})",
       "u|1|0"},
      {R"({"qel":"liste","qel":"liste","x":{"a":1,"a":[{"b":0,"b":0}]},"repos":[["v",false,true]]})",
       "v|0|1"},
      {R"([[{"url":"w","host":"h","host":"h"}]])", "w|0|0"},
      {R"({"title":"a","title":"b","repos":[{"url":"u","url":"v"}]})", "no list"},
      {R"({"repos":["u"]})", "no list"},
      {R"({"repos":{}})", "no list"},
      {R"({"list":[]})", "no list"},
      {R"([])", "no list"},
      {R"([[],[]])", "no list"},
      {R"("u")", "no list"},
      {"", "no list"},
      {"\xEF\xBB\xBF{\"repos\":[]}", "no list"},
      {R"({"repos":[]},)", "no list"},
      {"{\"repos\":[]}\f", "no list"},  // only space, tab, line feed, carriage return around it
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(ListFileReading, LinksAreComparedByTheFullUnicodeLowerCase) {
  EXPECT_EQ(unicode_lower("HTTPS://GitLab.Example.org/ÄÖÜ/Ñame"),
            "https://gitlab.example.org/äöü/ñame");
  EXPECT_EQ(unicode_lower("ΣΟΦΙΑ/ДОМ/ǅ/Ａ"), "σοφια/дом/ǆ/ａ");
  EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");  // one letter, two characters
  EXPECT_EQ(unicode_lower("ß/ǈ"), "ß/ǉ");
  EXPECT_EQ(unicode_lower("a\xff"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qel
