// Lower-casing by the full Unicode mapping, for comparing texts without regard to letter case
// across every script.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// Each character by its full Unicode lower-case mapping (ICU in the root locale, as lower_key):
// "İ" (U+0130) becomes "i" with a combining dot above. Bytes that are no UTF-8 become U+FFFD.
std::string unicode_lower(std::string_view s);

}  // namespace qel
