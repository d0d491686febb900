// A result that carries nothing on success, as a text a test compares: "ok", or the error text.
#pragma once

#include <string>

#include "core/expected.h"

namespace qel::test {

inline std::string outcome(const Expected<void, std::string>& result) {
  return result ? "ok" : result.error();
}

}  // namespace qel::test
