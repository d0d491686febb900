// Adding repositories from free text: every repository reference is verified on its host, a
// branch named in a web address is resolved against the real branch names, and each new
// repository is stored with the head it was seen at. Owner references are handed back.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hosts.h"
#include "engine/add_result.h"
#include "hosting/remote_heads.h"

namespace qel {

class Engine;

// What one call did: the page's report and the ids of the repositories it stored, in the
// order of adding (the labels in `result.added` belong to them one by one).
struct AddOutcome {
  AddResult result;
  std::vector<std::string> added_ids;
};

// At most this many references are verified at once.
inline constexpr std::size_t kMaxVerificationsInFlight = 8;

// Finds the references in `text`, verifies each repository reference on its host (at most 8 at
// a time), and stores the new ones; a repository already in the list is a duplicate, and one
// whose versions would share files with a stored repository's (same folder, same branch in the
// file-name form, letter case ignored) is refused. Saves and tells the page once when anything
// was added; with `start` and a backup folder set, starts add_check_task for the new ids.
// Never fails as a whole: every problem is an entry of `failed`. Blocking.
AddOutcome add_from_text(const std::shared_ptr<Engine>& engine, std::string_view text, bool start);

// The repository id: lower-cased owner "/" name, behind the lower-cased host and ":" for any
// host but the GitHub web host, then "#" and the kept branch as written.
std::string make_repo_id(const Hosts& hosts, std::string_view host, std::string_view owner,
                         std::string_view name, const std::optional<std::string>& kept_branch);
// owner "/" name as written, then " (branch)" when a branch is kept.
std::string make_repo_label(std::string_view owner, std::string_view name,
                            const std::optional<std::string>& kept_branch);

// The head a branch text names: one whose name equals it, or whose name and "/" begin it (a
// folder inside the branch); the longest such name wins. None when no head qualifies.
std::optional<BranchHead> resolve_branch(const std::vector<BranchHead>& heads,
                                         std::string_view branch);

// The single failure of a text without any reference.
std::string nothing_recognised_text(const Hosts& hosts);

}  // namespace qel
