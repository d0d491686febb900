/*
 * Sets up repositories that are already backed up, keeping the git folder, the GitHub fake, the
 * list and the backup files in step on one head commit.
 */
#include "support/current_repos.h"

#include <filesystem>

#include "backup/version_files.h"

namespace qel::test {

std::vector<std::string> add_current_repos(BackupWorld& w, int count) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  if (count <= 0) return names;
  names.reserve(count);
  // One repository made with git; the others are links to it, so thousands cost no time.
  GitRepo& first = w.peer.repo("ana", "repo0");
  const std::string head = first.commit("main", {{"README.md", "current"}});
  const Json commit = {{"message", "change"},
                       {"author", {{"name", "Ana"}, {"date", "2025-03-01T12:00:00Z"}}}};
  for (int i = 0; i < count; ++i) {
    std::string name = "repo" + std::to_string(i);
    // The links start at 1 because repo0 is the real folder; they lie beside it, where the peer
    // serves "<name>.git".
    if (i > 0) fs::create_directory_symlink(first.path(), first.path().parent_path() / (name + ".git"));
    w.github.add_repo("ana", name);
    w.github.add_commit("ana", name, head, commit);
    w.add_repo("ana", name);
    const std::string file = version_file_name(name, "main", w.clock->now(), head);
    write_file(w.backups() / "ana" / name / file, "PK");
    // Moved from last, since the steps above still read the name.
    names.push_back(std::move(name));
  }
  // The quota resets one hour after the world's own clock.
  w.github.set_rate_limit(1000000, unix_seconds(w.clock->now()) + 3600);
  return names;
}

}  // namespace qel::test
