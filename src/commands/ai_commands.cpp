// The AI commands of the settings dialog.
#include "ai/model_list.h"
#include "commands/handlers.h"
#include "engine/wire_json.h"

namespace qel {

CommandResult ai_list_models_command(CommandContext& ctx) {
  const Json& arg = ctx.args.at("apiKey");
  std::optional<std::string> api_key;
  // An apiKey that is not a string, such as null, leaves api_key unset; an empty string is still
  // passed on as a given key.
  if (arg.is_string()) api_key = arg.get<std::string>();
  auto snapshot = ai_list_models(*ctx.engine, api_key);
  if (!snapshot) return unexpected(std::move(snapshot).error());
  return snapshot_to_json(*snapshot);
}

}  // namespace qel
