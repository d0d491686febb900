// Which lane of the task runner a task command runs in, and how many of its tasks run at once.
//
// Task commands wait: on a file dialog, on one service or server, or on the checks of adding.
// Each kind of wait has a lane of its own, and so has each server (the GitHub site, the GitLab
// service, a self-hosted GitLab server, the Claude API), so a dialog left open or a server that
// never answers holds only the few threads of its lane: the other lanes go on, and a burst of
// calls waits in its lane's queue instead of taking a thread each.
#pragma once

#include <cstddef>
#include <string>

#include "commands/args.h"
#include "commands/command_table.h"
#include "core/hosts.h"

namespace qel {

struct TaskLane {
  std::string name;
  std::size_t limit;  // tasks of the lane running at once
};

// The lane of a task command called with `args`. Reads nothing it could reject: arguments that
// the command will refuse put it in the lane of its default host.
TaskLane task_lane(const CommandSpec& shape, const CommandArgs& args, const Hosts& hosts);

}  // namespace qel
