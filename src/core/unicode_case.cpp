#include "core/unicode_case.h"

#include <locale.h>
#include <wctype.h>

#include "core/text.h"

namespace qel {

namespace {

// The C library's UTF-8 character classes, opened once; null when the locale is missing.
locale_t utf8_locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
  const locale_t loc = utf8_locale();
  if (!loc) return lower_key(utf8_lossy(s));
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = next_code_point(s, pos);
    if (c == U'\u0130') {
      out += 'i';
      append_utf8(out, U'\u0307');
    } else if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    } else {
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)));
    }
  }
  return out;
}

}  // namespace qel
