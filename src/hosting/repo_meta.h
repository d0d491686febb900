// What a hosting service tells about a repository beyond its heads: its metadata and the
// details of one commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time.h"

namespace qel {

struct RepoMeta {
  std::optional<std::string> description;
  std::optional<std::uint64_t> stars;
  std::optional<std::string> language;
  bool archived = false;
  bool isPrivate = false;
  std::optional<std::string> etag;
  std::optional<TimePoint> fetchedAt;
  std::optional<std::string> avatarUrl;
  friend bool operator==(const RepoMeta&, const RepoMeta&) = default;
};

struct CommitInfo {
  std::string sha;
  std::string message;
  std::optional<std::string> author;
  std::optional<TimePoint> date;
  friend bool operator==(const CommitInfo&, const CommitInfo&) = default;
};

}  // namespace qel
