/*
 * Replaces invalid bytes first, since lower_key would leave them unchanged.
 */
#include "core/unicode_case.h"

#include "core/text.h"

namespace qel {

std::string unicode_lower(std::string_view s) { return lower_key(utf8_lossy(s)); }

}  // namespace qel
