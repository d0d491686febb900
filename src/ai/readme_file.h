// A repository's README as the classification gets it.
#pragma once

#include <cstddef>
#include <string>

namespace qel {

struct ReadmeFile {
  std::string name;  // the file name as stored, in its own case
  std::string text;  // UTF-8; invalid sequences replaced by U+FFFD

  bool operator==(const ReadmeFile&) const = default;
};

// The most a README contributes, in bytes of its content, from an archive or over HTTP.
inline constexpr std::size_t kReadmeMaxBytes = 262'144;

}  // namespace qel
