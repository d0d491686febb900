// Many repositories whose newest stored version already holds their head, for benchmarks of
// runs that find nothing new.
#pragma once

#include <string>
#include <vector>

#include "support/backup_world.h"

namespace qel::test {

// Adds `count` repositories "ana/repo0".. to the git peer (all with the same history), the
// GitHub fake (with their head commit) and the list, each with a version file of its head;
// returns their names. Sets a GitHub quota that a few runs cannot use up.
std::vector<std::string> add_current_repos(BackupWorld& w, int count);

}  // namespace qel::test
