// The places of the stored repositories by id, kept beside the list so that finding one costs
// the same however long the list is. The list itself stays a plain vector that anything may
// change (adding, removing, loading): a look-up checks the place it finds against the list, and
// a place that no longer holds the id, or an id the index does not know, has the index built
// again from the list. Ids are unique in the stored list; the index keeps each id's first place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/records.h"

namespace qel {

class RepoIndex {
 public:
  // The entry of `repos` with that id, or null. `repos` is the one list this index serves,
  // under the lock that guards it.
  RepoEntry* find(std::vector<RepoEntry>& repos, std::string_view id);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void rebuild(const std::vector<RepoEntry>& repos);

  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> places_;
};

}  // namespace qel
