#include "engine/repo_list_text.h"

#include "core/json_writer.h"
#include "core/task_runner.h"

namespace qel {

void RepoListText::take(const std::vector<RepoEntry>& repos) {
  size_ = repos.size();
  changed_.clear();
  for (std::size_t i = 0; i < repos.size(); ++i)
    if (i >= items_.size() || !(items_[i].value == repos[i])) changed_.emplace_back(i, repos[i]);
}

std::string RepoListText::text() {
  items_.resize(size_);
  // A long run of changes (the first write) is written in a few pieces at once.
  constexpr std::size_t kPiecesFrom = 64, kPieces = 4;
  try {
    for_each_piece(changed_.size(), kPiecesFrom, kPieces,
                   [&](std::size_t, std::size_t begin, std::size_t end) {
                     for (std::size_t c = begin; c < end; ++c) {
                       auto& [index, entry] = changed_[c];
                       JsonWriter w = JsonWriter::elements(JsonWriter::Form::Pretty, 2, index > 0);
                       write_repo_entry(w, entry);
                       items_[index] = {std::move(entry), std::move(w).text()};
                     }
                   });
  } catch (...) {
    items_.clear();  // an item left without its text must never pass for a written one
    changed_.clear();
    throw;
  }
  changed_.clear();

  std::size_t bytes = 0;
  for (const Item& item : items_) bytes += item.text.size();
  std::string out;
  out.reserve(bytes);
  for (const Item& item : items_) out += item.text;
  return out;
}

}  // namespace qel
