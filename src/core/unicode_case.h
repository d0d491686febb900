// Lower-casing by the full Unicode mapping, for comparing texts without regard to letter case
// across every script.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// Each character by its Unicode lower-case mapping: the simple mapping of the C library's
// UTF-8 locale, and "İ" (U+0130) as "i" with a combining dot above, its full mapping. Bytes
// that are no UTF-8 become U+FFFD.
std::string unicode_lower(std::string_view s);

}  // namespace qel
