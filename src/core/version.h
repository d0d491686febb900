// The product's name and version, as the program shows and sends them.
#pragma once

namespace qel {

inline constexpr const char* kProductName = "Qel";
inline constexpr const char* kAppVersion = "1.4.0";

}  // namespace qel
