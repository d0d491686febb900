// What a metadata request gives, and the field rules both services' answers share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hosting/repo_meta.h"

namespace qel {

// The outcome of a metadata request that did not fail.
struct MetaAnswer {
  bool unchanged = false;  // GitHub 304: what is stored stays, only fetchedAt moves
  RepoMeta meta;           // the fresh metadata (fetchedAt unset) when not unchanged
};

// A description is kept exactly as received when it holds anything but white space.
std::optional<std::string> kept_description(const std::optional<std::string>& text);

// The first line of a commit message (up to the first line feed, a carriage return right before
// it dropped), trimmed of white space at both ends.
std::string first_line(std::string_view message);

// An etag header value worth sending back: only tabs and visible ASCII (0x20 to 0x7E).
std::optional<std::string> usable_etag(const std::optional<std::string>& header);

// A commit id: 40 (SHA-1) or 64 (SHA-256) hexadecimal digits.
bool is_commit_id(std::string_view sha);

}  // namespace qel
