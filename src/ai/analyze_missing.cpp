/*
 * Runs analyze_repo over the repositories that lack a classification and sums up the outcome in
 * one toast. The ids are copied out first, so no config access spans the requests, and an entry
 * added during the run is not picked up.
 */
#include "ai/analyze_missing.h"

#include <atomic>
#include <string>
#include <vector>

#include "ai/analyze.h"
#include "core/lang.h"
#include "core/task_runner.h"
#include "core/text.h"
#include "engine/engine.h"
#include "engine/events.h"

namespace qel {

void analyze_missing(Engine& engine) {
  const std::vector<std::string> ids = engine.stored.with([](const AppConfig& cfg) {
    std::vector<std::string> out;
    for (const RepoEntry& r : cfg.repos)
      if (!r.ai) out.push_back(r.id);
    return out;
  });
  // Atomic because the callback can run for two ids at the same time.
  std::atomic<std::size_t> done{0};
  std::atomic<bool> any_failed{false};
  for_each_bounded(ids, kBulkAnalysesInFlight, [&](const std::string& id) {
    auto result = analyze_repo(engine, id);
    if (result) {
      ++done;
    } else if (!result.error().refused) {
      any_failed = true;
    }
  });
  // With one success, one refusal and one failure the count is 1 and the toast is a "warn".
  const std::string count = std::to_string(done.load());
  emit_toast(engine, any_failed ? "warn" : "success",
             tr(fill("KI-Einordnung abgeschlossen: {} Repositories", {count}),
                fill("AI classification done: {} repositories", {count})));
}

void analyze_missing_task(const std::shared_ptr<Engine>& engine) {
  engine->tasks().spawn([engine] { analyze_missing(*engine); });
}

}  // namespace qel
