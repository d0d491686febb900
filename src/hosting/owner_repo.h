// One repository of an account's or an owner's list, as the page receives it, and the reading of
// GitHub's repository lists into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/time.h"

namespace qel {

// Fields in the key order of the JSON form.
struct OwnerRepo {
  std::string name;
  std::optional<std::string> fullName;  // owner path, "/", name
  bool isPrivate = false;               // the key "private"
  std::optional<std::string> description;
  std::uint64_t stars = 0;
  bool fork = false;
  bool archived = false;
  std::optional<std::string> language;  // GitHub only
  std::optional<TimePoint> pushedAt;    // last push (GitHub) or last activity (GitLab)

  friend bool operator==(const OwnerRepo&, const OwnerRepo&) = default;
};

// A GitHub list answer's body: one JSON array of repository objects. Each element accepts the
// keys of the page's form and GitHub's own ("fullName"/"full_name", "stars"/"stargazers_count",
// "pushedAt"/"pushed_at"); "name" and the star count are required. Throws JsonError naming
// "struct OwnerRepo" when the body does not decode.
std::vector<OwnerRepo> read_owner_repos(std::string_view body);

Json owner_repo_to_json(const OwnerRepo& r);
// The compact JSON array of the list commands' answers; "[]" for an empty list.
std::string owner_repos_json(const std::vector<OwnerRepo>& repos);

}  // namespace qel
