/*
 * Starts from the stored model and effort with a structured answer, then narrows both by what the
 * model's entry in the fetched list supports.
 */
#include "ai/model_choice.h"

#include <algorithm>

namespace qel {

ModelChoice choose_model(const Settings& settings) {
  ModelChoice c{settings.aiModel, settings.aiEffort, true};
  const auto& models = settings.aiModels;
  const auto it = std::find_if(models.begin(), models.end(),
                               [&](const AiModel& m) { return m.id == settings.aiModel; });
  // With no list stored yet, every model ends here.
  if (it == models.end()) return c;
  const auto& efforts = it->efforts;
  if (std::find(efforts.begin(), efforts.end(), settings.aiEffort) == efforts.end()) {
    c.effort.reset();
  }
  c.structured = it->structuredOutputs;
  return c;
}

}  // namespace qel
