/*
 * Converts bytes to UTF-8 along two separate paths. Code page 437 goes through a fixed lookup
 * table. Other text goes through decode_to_utf8, whose charset name can come from
 * content_type_charset: a well-formed name other than UTF-8 is tried with iconv, and whatever
 * iconv does not take on falls back to utf8_lossy.
 */
#include "core/charset.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "core/text.h"

namespace qel {

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Charset names are tokens of letters, digits and "-", "_", ".", ":" (IANA names and aliases).
bool is_charset_name(std::string_view label) {
  // The allowed characters leave out "/", so a suffix such as "//IGNORE" cannot reach iconv_open
  // and change how invalid bytes are treated.
  if (label.empty() || label.size() > 64) return false;
  for (const char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

bool is_utf8_label(std::string_view label) {
  const std::string l = ascii_lower(label);
  return l == "utf-8" || l == "utf8";
}

// iconv with every invalid or cut sequence replaced; none when the charset is unknown here.
std::optional<std::string> iconv_to_utf8(std::string_view bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::array<char, 16 * 1024> buf{};
  while (in_left > 0) {
    char* dst = buf.data();
    std::size_t dst_left = buf.size();
    // iconv moves `in` and `in_left` past what it consumed, so each pass resumes where the last
    // one stopped. Output written before an error counts as well, hence the append ahead of the
    // check.
    const std::size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buf.data(), buf.size() - dst_left);
    if (r != static_cast<std::size_t>(-1)) continue;
    // The 16 KiB buffer was full; the next pass goes on with an empty one.
    if (errno == E2BIG) continue;
    out.append(kReplacement);
    if (errno == EILSEQ) {
      // Skips a single byte, so a valid character starting right after it is kept. It also shrinks
      // `in_left`, without which the loop would meet the same byte forever.
      ++in;
      --in_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    } else {
      // The leftover bytes, say the first half of a two-byte character, are covered by the one
      // replacement already appended.
      break;  // EINVAL: a sequence cut at the end of the input
    }
  }
  char* dst = buf.data();
  std::size_t dst_left = buf.size();
  iconv(cd, nullptr, nullptr, &dst, &dst_left);  // the closing shift sequence, if any
  out.append(buf.data(), buf.size() - dst_left);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      // The table starts at 0x80: byte 0x81 reads entry 1, U+00FC, and is appended as the two
      // bytes C3 BC.
      append_utf8(out, kCp437High[b - 0x80]);
    }
  }
  return out;
}

std::optional<std::string> content_type_charset(std::string_view content_type) {
  // Starting at the first ";" skips the media type. For `text/html; charset="ISO-8859-1"` the
  // first parameter is ` charset="ISO-8859-1"`, and the result is ISO-8859-1.
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    const std::size_t next = content_type.find(';', pos + 1);
    std::string_view param = content_type.substr(
        pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
    // Advanced before the `continue`s below, or a parameter that does not match would be looked at
    // again without end.
    pos = next;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (ascii_lower(trim_ws(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trim_ws(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = trim_ws(value.substr(1, value.size() - 2));
    }
    // An empty charset ends the search; later parameters are not consulted.
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::string decode_to_utf8(std::string_view bytes, const std::optional<std::string>& charset) {
  if (charset && !is_utf8_label(*charset) && is_charset_name(*charset)) {
    if (auto text = iconv_to_utf8(bytes, *charset)) return std::move(*text);
  }
  return utf8_lossy(bytes);
}

}  // namespace qel
