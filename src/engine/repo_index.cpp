#include "engine/repo_index.h"

namespace qel {

RepoEntry* RepoIndex::find(std::vector<RepoEntry>& repos, std::string_view id) {
  auto at = [&]() -> RepoEntry* {
    auto it = places_.find(id);
    if (it == places_.end() || it->second >= repos.size()) return nullptr;
    RepoEntry& entry = repos[it->second];
    return entry.id == id ? &entry : nullptr;
  };
  if (RepoEntry* found = at()) return found;
  // The list changed since the index was built, or the id is not stored.
  rebuild(repos);
  return at();
}

void RepoIndex::rebuild(const std::vector<RepoEntry>& repos) {
  places_.clear();
  places_.reserve(repos.size());
  for (std::size_t i = 0; i < repos.size(); ++i) places_.emplace(repos[i].id, i);
}

}  // namespace qel
