// The commands of the AI classification that act on repositories.
#include "ai/analyze.h"
#include "ai/analyze_missing.h"
#include "commands/handlers.h"
#include "core/lang.h"
#include "engine/engine.h"
#include "engine/records.h"

namespace qel {

CommandResult ai_analyze_command(CommandContext& ctx) {
  auto result = analyze_repo(*ctx.engine, ctx.args.at("id").get<std::string>());
  // Only the error's text goes into the answer; the rest of the error is dropped.
  if (!result) return unexpected(std::move(result.error().text));
  return ai_info_to_json(result.value());
}

CommandResult ai_analyze_missing_command(CommandContext& ctx) {
  // Tested before the task starts, so a missing key comes back as this command's error. Otherwise
  // the answer is null and carries no results.
  if (!stored_ai_api_key(current_settings(*ctx.engine))) {
    return unexpected(
        tr("Bitte zuerst einen Claude-API-Key hinterlegen.", "Please add a Claude API key first."));
  }
  analyze_missing_task(ctx.engine);
  return Json(nullptr);
}

}  // namespace qel
