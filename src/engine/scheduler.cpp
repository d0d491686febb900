#include "engine/scheduler.h"

#include "engine/adopt.h"
#include "engine/check_run.h"
#include "engine/engine.h"

namespace qel {

bool automatic_run_due(const DueInputs& in) {
  return in.auto_check && in.backup_dir_set && !in.run_going && in.anything_to_check &&
         in.next_check && in.now >= *in.next_check;
}

namespace {

void start_up_step(const std::shared_ptr<Engine>& engine) {
  const Settings settings = current_settings(*engine);
  if (!settings.backupDir) return;
  // With the start-up check off the adoption checks what it adopted; with it on, the run does.
  if (settings.autoAdopt) adopt_backups(engine, false, !settings.checkOnStartup);
  if (settings.checkOnStartup && anything_to_check(*engine))
    run_check(engine, kAutoTrigger, settings.autoDownload);
}

void tick(const std::shared_ptr<Engine>& engine) {
  Engine& eng = *engine;
  const Settings settings = current_settings(eng);
  DueInputs in;
  in.auto_check = settings.autoCheck;
  in.backup_dir_set = settings.backupDir.has_value();
  in.run_going = run_active(eng);
  in.anything_to_check = anything_to_check(eng);
  in.next_check = next_check_time(eng);
  in.now = eng.now();
  if (automatic_run_due(in)) run_check(engine, kAutoTrigger, settings.autoDownload);
}

}  // namespace

void run_scheduler(const std::shared_ptr<Engine>& engine) {
  TaskRunner& tasks = engine->tasks();
  if (!tasks.sleep_for(kSchedulerStartDelay)) return;
  start_up_step(engine);
  // The next wait begins only after this tick's run has ended.
  while (tasks.sleep_for(kSchedulerTick)) tick(engine);
}

}  // namespace qel
