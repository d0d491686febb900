// Turning bytes in some character set into UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The bytes read as IBM PC code page 437 (the old ZIP file-name encoding), as UTF-8. Bytes below
// 0x80 are ASCII.
std::string cp437_to_utf8(std::string_view bytes);

// The `charset` parameter of a Content-Type header value, trimmed and without quotes; none when
// the header names none.
std::optional<std::string> content_type_charset(std::string_view content_type);

// The bytes decoded from `charset` into UTF-8; every sequence that is not valid in it becomes
// U+FFFD. No charset, UTF-8 itself, or a name the system cannot convert: the bytes are read
// as UTF-8.
std::string decode_to_utf8(std::string_view bytes, const std::optional<std::string>& charset);

}  // namespace qel
