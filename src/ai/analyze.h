// The AI classification of one watched repository: refusals, the facts, the request, storing
// the answer, the log entry and the two "repo-updated" of each analysis.
#pragma once

#include <memory>
#include <string>

#include "core/expected.h"
#include "engine/records.h"

namespace qel {

class Engine;

struct AnalysisError {
  std::string text;  // in the current language
  // True when the analysis never started (no key, an unknown id, the same id already under
  // analysis): nothing was logged or sent. False for a classification that failed.
  bool refused = false;
};

// Classifies the repository and stores the answer as its `ai`. Refuses without a stored key,
// for an id that is not stored, and while the same id is being analysed. Otherwise the id is in
// `analyzing_ids` while the classifier works ("repo-updated" before and after), the outcome is
// logged, and a success is stored (unless the repository went away meanwhile) and saved.
// Blocking: run it on a task.
Expected<AiInfo, AnalysisError> analyze_repo(Engine& engine, const std::string& id);

// The automatic classification after a new backup: analyze_repo with its result dropped. The
// program hands it to the engine as its classification port, which the engine runs as a task of
// its own holding its own reference to the engine; the check does not wait for it.
void analyze_repo_task(const std::shared_ptr<Engine>& engine, const std::string& id);

}  // namespace qel
