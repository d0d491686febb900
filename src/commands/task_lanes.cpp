#include "commands/task_lanes.h"

#include <string_view>

#include "core/text.h"

namespace qel {

namespace {

constexpr std::size_t kDialogTasks = 2;   // a dialog is open, and one more asked for
constexpr std::size_t kServiceTasks = 4;  // requests to one service at once
constexpr std::size_t kAddingTasks = 2;   // each checks up to a few repositories at once

TaskLane service_lane(std::string_view host) {
  return {"service " + std::string(host), kServiceTasks};
}

// The lane of a listing: that of the server named by the `host` argument (letter case
// ignored), the GitHub site when there is none.
TaskLane listing_lane(const CommandArgs& args, const Hosts& hosts) {
  const Json* host = args.find("host");
  if (!host || !host->is_string()) return service_lane(hosts.github_web);
  return service_lane(ascii_lower(host->get_ref<const std::string&>()));
}

}  // namespace

TaskLane task_lane(const CommandSpec& shape, const CommandArgs& args, const Hosts& hosts) {
  const std::string_view name = shape.name;
  if (name == "import_list" || name == "export_list" || name == "choose_backup_dir")
    return {"dialogs", kDialogTasks};
  if (name == "list_my_repos" || name == "list_owner_repos") return listing_lane(args, hosts);
  if (name == "github_connect") return service_lane(hosts.github_web);
  if (name == "gitlab_connect") return service_lane(hosts.gitlab);
  if (name == "ai_list_models" || name == "ai_analyze") return service_lane(hosts.anthropic_api);
  return {"adding", kAddingTasks};  // add_repos, scan_backup_dir
}

}  // namespace qel
