// The classification of every repository that has none yet, two at a time.
#pragma once

#include <cstddef>
#include <memory>

namespace qel {

class Engine;

inline constexpr std::size_t kBulkAnalysesInFlight = 2;

// Takes the ids of the stored repositories without `ai` once (paused and watch-only ones
// included), analyses them in list order with at most two at a time, and ends with a "toast":
// the number of analyses that stored an answer, of kind "warn" when any analysis failed and
// "success" otherwise. Refused analyses (an id analysed elsewhere, or removed meanwhile) are
// neither counted nor failures. Blocking: run it on a task.
void analyze_missing(Engine& engine);

// Starts analyze_missing as a task holding its own reference to the engine.
void analyze_missing_task(const std::shared_ptr<Engine>& engine);

}  // namespace qel
