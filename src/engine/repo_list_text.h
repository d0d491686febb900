// The state file's repository list as text, kept from one write to the next. An entry equal to
// the one written at the same place last time keeps its text, so a write compares the list under
// the lock, copies only the entries that changed, and turns only those into text after the lock
// is released.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/records.h"

namespace qel {

class RepoListText {
 public:
  // Under the lock that guards `repos`: takes the list as it is now.
  void take(const std::vector<RepoEntry>& repos);
  // After it: the text of the elements of the list last taken (what repo_entries_text gives).
  std::string text();

 private:
  struct Item {
    RepoEntry value;
    std::string text;  // its element text at its place in the list
  };
  std::vector<Item> items_;
  std::size_t size_ = 0;
  std::vector<std::pair<std::size_t, RepoEntry>> changed_;
};

}  // namespace qel
