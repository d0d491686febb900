// The repository list file: the exported form (pretty JSON, keys in byte order) and the strict
// reading of it for an import.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hosts.h"
#include "core/time.h"
#include "engine/records.h"

namespace qel {

// The largest file an import reads: 5 MiB.
inline constexpr std::size_t kMaxListFileBytes = 5 * 1024 * 1024;

// "qel-liste-<local date %Y-%m-%d>.json".
std::string list_file_default_name(TimePoint now);

// The whole file for `repos`, in their order: two-space indent, no byte-order mark, no line
// feed at the end, characters outside ASCII as they are.
std::string list_file_text(const Hosts& hosts, const std::vector<RepoEntry>& repos,
                           TimePoint exported_at);

// One entry of a list file as an import reads it.
struct ListItem {
  std::string url;
  bool watchOnly = false;
  bool paused = false;
};

// The entries of a list file: an object with exactly one "repos" array (other keys skipped,
// also when they repeat), or an array holding only that array. Each entry is an object with
// one "url" and at most one each of the flags "paused" and "watchOnly" (other keys skipped),
// or an array [url, watchOnly?, paused?].
// None when the text is not such a file (the import then reads it as free text).
std::optional<std::vector<ListItem>> read_list_file(std::string_view text);

}  // namespace qel
