// Secrets never travel to the page: in their place it receives a fixed mask, and hands the
// mask back to mean "keep what is stored".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace qel {

// Eight bullets (U+2022).
inline constexpr const char* kSecretMask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

// The mask when a secret is stored (a non-empty text), else none.
inline std::optional<std::string> masked_secret(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return std::nullopt;
  return std::string(kSecretMask);
}

// What a command argument for a secret means: the mask keeps the stored value unchanged;
// anything else (an empty text that clears it, null, a new value) stands as it is.
inline std::optional<std::string> resolve_secret_input(const std::optional<std::string>& input,
                                                       const std::optional<std::string>& stored) {
  if (input && *input == kSecretMask) return stored;
  return input;
}

// A secret as it is used: the text without blanks around it, none when nothing is left.
inline std::optional<std::string> trimmed_secret(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  const std::string_view t = trim_ws(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace qel
