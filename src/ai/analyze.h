// The automatic AI classification that the check of a repository starts after a new backup.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qel {

class Engine;

// Runs the classification of one repository once and ignores its result.
using AnalyzeRepoFn = std::function<void(const std::shared_ptr<Engine>&, const std::string& id)>;

// Starts the classification of `id` as a task of its own, which holds its own reference to the
// engine, and returns at once; nobody waits for it.
void analyze_repo_task(const std::shared_ptr<Engine>& engine, const std::string& id);

// Replaces what the task runs. Until the classification exists the task does nothing; tests put
// a recorder here. Not meant to be changed while tasks run.
void set_analyze_repo_fn(AnalyzeRepoFn fn);

}  // namespace qel
