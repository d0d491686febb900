// Adoption of backups found in the backup folder: repository folders whose repositories the list
// does not hold are added again from their shortcut files' links, and the ones that could not be
// added are remembered so that automatic adoption does not try them at every start.
#pragma once

#include <memory>

#include "engine/add_result.h"

namespace qel {

class Engine;

// Scans the backup folder and adds every found repository whose key no stored repository has
// (and, unless `manual`, that is not in adoptIgnored) through add_from_text. Adopted
// repositories are never watch-only. Keeps adoptIgnored to the keys of found folders that are
// still not in the list. With `start`, checks the adopted repositories (adopt_check_task).
// Without a backup folder that is a folder, returns an empty result and changes nothing.
// Blocking.
AddResult adopt_backups(const std::shared_ptr<Engine>& engine, bool manual, bool start);

}  // namespace qel
