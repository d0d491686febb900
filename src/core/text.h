// Text helpers shared by every part: Unicode white space, case folding of keys, UTF-8, `{}` filler.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qel {

// Unicode White_Space at the edges removed.
std::string_view trim_ws(std::string_view s);
// Empty or nothing but Unicode white space.
bool is_blank(std::string_view s);
// Code point of Unicode White_Space?
bool is_unicode_space(char32_t c);

// "A".."Z" to "a".."z"; other bytes unchanged.
std::string ascii_lower(std::string_view s);
// Lower-casing of keys and ids by Unicode's full case mapping (ICU, root locale, so the result
// never depends on the user's language). Bytes that are not UTF-8 stay as they are.
std::string lower_key(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ci(std::string_view s, std::string_view prefix);

bool valid_utf8(std::string_view s);
// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view s);
// Decodes the next code point at `pos` (advancing it); invalid bytes give U+FFFD and advance one.
char32_t next_code_point(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// The first `count` Unicode scalar values of a UTF-8 text (all of it when it is shorter).
std::string first_chars(const std::string& text, std::size_t count);

// Replaces each "{}" in `pattern` by the next value, in order. Extra marks stay as "{}".
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// True when the text holds a control character (below U+0020, or DEL).
bool has_control_char(std::string_view s);

// `s` as one URL path segment: ASCII letters, digits, "-", ".", "_" and "~" stay, every other
// byte becomes "%XX" (upper-case hex). A segment of only dots ("." or "..") has its dots encoded
// too, so it can never step up a level in the path.
std::string percent_encode_segment(std::string_view s);

}  // namespace qel
