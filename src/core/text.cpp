/*
 * Handles UTF-8 text as bytes and code points: trimming, lower-casing, checking, repairing,
 * cutting and escaping. The loops that need whole code points share next_code_point, which moves
 * the position forward on every call, even over bad input, so they end. It reports a bad byte as
 * U+FFFD, which valid text may also hold; callers that must tell the two apart look at the bytes
 * it consumed.
 */
#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qel {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// `pos` must be below `s.size()`. A bad sequence costs only its first byte, so a good character
// right after it is not lost: E2 41 gives U+FFFD, then "A".
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 1) {
    ++pos;
    return b0;
  }
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // The shift leaves the lead byte's payload bits: for three bytes 0x7F >> 3 is 0x0F, so E2 gives
  // 2.
  char32_t c = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static const char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 80 would decode to 0, below the 0x80 that two bytes must reach, and is refused here.
  if (c < min_for_len[len] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return c;
}

// Does not check `c`: a surrogate would come out as three bytes that next_code_point refuses.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The result points into `s` and lives only as long as its bytes do.
std::string_view trim_ws(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t p = start;
    if (!is_unicode_space(next_code_point(s, p))) break;
    start = p;
  }
  // Scan forward and remember where the last non-space code point ended.
  std::size_t end = start, p = start;
  while (p < s.size()) {
    char32_t c = next_code_point(s, p);
    if (!is_unicode_space(c)) end = p;
  }
  return s.substr(start, end - start);
}

bool is_blank(std::string_view s) { return trim_ws(s).empty(); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lower_key(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Runs of valid UTF-8 go through ICU; a byte that is not UTF-8 is copied as it is.
  std::size_t p = 0;
  std::size_t run = 0;
  // Lower-cases the bytes from `run` up to `end` and appends them; the caller moves `run`. Whole
  // runs are passed because lower-casing can depend on neighbouring letters, as with the Greek
  // final sigma.
  auto flush = [&](std::size_t end) {
    if (end == run) return;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(s.data() + run, static_cast<std::int32_t>(end - run)));
    // The root locale keeps keys the same whatever the user's language; Turkish rules would turn
    // "I" into a dotless i.
    text.toLower(icu::Locale::getRoot());
    text.toUTF8String(out);
  };
  while (p < s.size()) {
    std::size_t start = p;
    char32_t c = next_code_point(s, p);
    if (c == 0xFFFD && s.substr(start, p - start) != "\xEF\xBF\xBD") {
      flush(start);
      out.append(s.substr(start, p - start));
      run = p;
    }
  }
  flush(s.size());
  return out;
}

// Letters outside ASCII must match byte for byte.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

namespace {

bool all_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  if (all_ascii(s)) return true;
  std::size_t p = 0;
  while (p < s.size()) {
    std::size_t start = p;
    char32_t c = next_code_point(s, p);
    if (c == 0xFFFD && s.substr(start, p - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  if (all_ascii(s)) return std::string(s);
  std::string out;
  // Only a first guess: each bad byte becomes the three bytes of U+FFFD, so the result may grow
  // larger.
  out.reserve(s.size());
  std::size_t p = 0;
  while (p < s.size()) append_utf8(out, next_code_point(s, p));
  return out;
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto it = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Inserted values are not searched for "{}" again. Once the values run out, further "{}" stay
    // as written: "{} of {}" with only "3" gives "3 of {}".
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        it != values.end()) {
      out.append(*it++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each scalar value starts at a byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts just before the character after the last wanted one, never inside one: two of "äbc"
      // ends at byte 3, giving "äb".
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

bool has_control_char(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string percent_encode_segment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Dots are escaped only when nothing else is there: ".." becomes "%2E%2E", while "a.b" stays.
  const bool only_dots = !s.empty() && s.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '~' || (c == '.' && !only_dots);
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace qel
