/*
 * Checks text helpers, the language choice and the reading of start arguments against fixed inputs
 * and results. Table rows and loops print their input on failure, so the failing case can be told
 * apart. The chosen language is shared state: set_lang_from_code decides what later tr and
 * repo_count_text calls return, so the order of calls in that test matters.
 */
#include <gtest/gtest.h>

#include "core/lang.h"
#include "core/start_args.h"
#include "core/text.h"

namespace qel {
namespace {

TEST(Text, UnicodeWhiteSpaceTrim) {
  EXPECT_EQ(trim_ws(" \t\n x y \r"), "x y");
  EXPECT_EQ(trim_ws("\u00A0\u2003token\u3000\u2028"), "token");
  EXPECT_EQ(trim_ws("\u200Bzero-width\u200B"), "\u200Bzero-width\u200B");  // not White_Space
  EXPECT_TRUE(is_blank("   \u00A0"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" a "));
}

TEST(Text, LowerCasingAndUtf8) {
  // Only A to Z change here; lower_key in the next line also maps letters outside ASCII.
  EXPECT_EQ(ascii_lower("AbC-ÄÖ"), "abc-ÄÖ");
  EXPECT_EQ(lower_key("OctoCat/Hello-ÄÖÜ-ΣΑ-ДОМ"), "octocat/hello-äöü-σα-дом");
  // Unicode's own case mapping, in every script and whatever the user's language.
  const struct {
    const char* in;
    const char* out;
  } keys[] = {
      {"\u0178", "\u00FF"},                    // Ÿ is ÿ, not Ź
      {"\u0130", "i\u0307"},                   // İ: full mapping, two code points
      {"\u0531\u0532", "\u0561\u0562"},        // Armenian
      {"\u1C90", "\u10D0"},                    // Georgian Mtavruli
      {"\uFF21\uFF22", "\uFF41\uFF42"},        // full-width Latin
      {"\U00010400", "\U00010428"},            // Deseret, beyond the basic plane
      {"\u01C5", "\u01C6"},                    // title-case digraph Dž
      {"ΟΔΟΣ", "οδος"},                         // final sigma
      {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},     // bytes that are no UTF-8 stay
      {"\uFFFD", "\uFFFD"},
  };
  for (const auto& k : keys) EXPECT_EQ(lower_key(k.in), k.out) << k.in;
  EXPECT_TRUE(valid_utf8("plain ä \uFFFD"));
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
  EXPECT_FALSE(valid_utf8("\xC3\x28"));
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(valid_utf8("\xC0\xAF"));      // overlong
  // The literal is split because a hex escape swallows all hex digits after it, and b is one.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\uFFFD" "b");
  EXPECT_TRUE(has_control_char("a\r\nb"));
  // Umlauts are bytes above 0x7F, negative where char is signed, and must not pass for values
  // below 0x20.
  EXPECT_FALSE(has_control_char("tab-free äöü"));
}

TEST(Text, Filler) {
  EXPECT_EQ(fill("{} von {} aktualisiert", {"3", "7"}), "3 von 7 aktualisiert");
  // Marks without a value stay as written; in the next case a value without a mark is dropped.
  EXPECT_EQ(fill("{} and {}", {"only"}), "only and {}");
  EXPECT_EQ(fill("no marks", {"x"}), "no marks");
}

TEST(Lang, PickerAndCount) {
  set_lang_from_code("en");
  EXPECT_EQ(tr("Hallo", "Hello"), "Hello");
  // Codes are matched by exact case: "EN" yields German, as do the empty and the unknown code.
  for (const char* code : {"de", "EN", "", "fr"}) {
    set_lang_from_code(code);
    EXPECT_EQ(tr("Hallo", "Hello"), "Hallo") << code;
  }
  // Relies on German still being set by the loop above.
  EXPECT_EQ(repo_count_text(1), "1 Repository");
  EXPECT_EQ(repo_count_text(0), "0 Repositories");
  EXPECT_EQ(repo_count_text(2), "2 Repositories");
}

TEST(StartArgs, HiddenStartAndLanguage) {
  struct Case {
    ArgList args;
    // Set by --minimized or --hidden in exact spelling, even where --hidden stands in the place of
    // the --lang value.
    bool hidden;
    // The value is lowered, so "De" gives "de". The first --lang decides: "fr" followed by a
    // second --lang "en" still gives none.
    std::optional<std::string> lang;
  } cases[] = {
      {{"qel"}, false, std::nullopt},
      {{"qel", "--lang", "en", "--minimized"}, true, "en"},
      {{"qel", "--hidden", "--lang", "EN"}, true, "en"},
      {{"qel", "--lang", "De"}, false, "de"},
      {{"qel", "--Hidden"}, false, std::nullopt},
      {{"qel", "--minimized=1"}, false, std::nullopt},
      {{"qel", "--lang", "fr"}, false, std::nullopt},
      {{"qel", "--lang=en"}, false, std::nullopt},
      {{"qel", "--lang"}, false, std::nullopt},
      {{"qel", "--lang", "fr", "--lang", "en"}, false, std::nullopt},
      {{"qel", "--lang", "--hidden"}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    EXPECT_EQ(start_hidden(c.args), c.hidden) << label;
    EXPECT_EQ(lang_from_args(c.args), c.lang) << label;
  }
}

}  // namespace
}  // namespace qel
