#include "ai/analyze.h"

#include <mutex>
#include <utility>

#include "engine/engine.h"

namespace qel {

namespace {

std::mutex g_fn_mutex;
AnalyzeRepoFn g_fn;

AnalyzeRepoFn current_fn() {
  std::lock_guard lk(g_fn_mutex);
  return g_fn;
}

}  // namespace

void set_analyze_repo_fn(AnalyzeRepoFn fn) {
  std::lock_guard lk(g_fn_mutex);
  g_fn = std::move(fn);
}

void analyze_repo_task(const std::shared_ptr<Engine>& engine, const std::string& id) {
  AnalyzeRepoFn fn = current_fn();
  if (!fn) return;
  engine->tasks().spawn([engine, id, fn = std::move(fn)] { fn(engine, id); });
}

}  // namespace qel
