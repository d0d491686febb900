/*
 * Table-driven checks of how a charset name is taken from a Content-Type header and how bytes in
 * that charset become UTF-8, with U+FFFD standing in for what cannot be decoded.
 */
#include "core/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel {
namespace {

TEST(Charset, ContentTypeCharset) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"text/plain; charset=utf-8", "utf-8"},
      {"text/plain;charset=ISO-8859-1", "ISO-8859-1"},
      {"text/markdown; Charset=\"windows-1252\"", "windows-1252"},
      {"text/plain; format=flowed; charset = koi8-r ; q=1", "koi8-r"},
      {"text/plain", std::nullopt},
      {"text/plain; charset=", std::nullopt},
      {"text/plain; notcharset=x", std::nullopt},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(content_type_charset(header), want) << header;
}

TEST(Charset, DecodeToUtf8) {
  // The UTF-16LE row passes its length because a plain literal would end at the first NUL. Its 5
  // bytes are two whole units and one odd byte, which becomes a single U+FFFD.
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
      {"gr\xFC\xDF", "ISO-8859-1", "gr\xC3\xBC\xC3\x9F"},
      {"\x80 5", "windows-1252", "\xE2\x82\xAC 5"},
      {"ok\xFFok", "US-ASCII", "ok\xEF\xBF\xBDok"},               // invalid in the charset
      {std::string("a\0b\0c", 5), "UTF-16LE", "ab\xEF\xBF\xBD"},  // cut at the end
      {"caf\xC3\xA9", std::nullopt, "caf\xC3\xA9"},
      {"caf\xE9", "UTF-8", "caf\xEF\xBF\xBD"},
      {"caf\xE9", "x-no-such-charset", "caf\xEF\xBF\xBD"},  // unknown: read as UTF-8
      {"caf\xE9", "latin1//TRANSLIT", "caf\xEF\xBF\xBD"},   // no name at all
  };
  for (const auto& [bytes, charset, want] : cases) {
    EXPECT_EQ(decode_to_utf8(bytes, charset), want) << charset.value_or("none");
  }
}

TEST(Charset, Cp437) {
  // The literal is split after \xE1 because a hex escape swallows every hex digit that follows,
  // and "e" is one.
  EXPECT_EQ(cp437_to_utf8("Gr\x81\xE1"
                          "e \x9E\xFF!"),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x82\xA7\xC2\xA0!");
}

}  // namespace
}  // namespace qel
