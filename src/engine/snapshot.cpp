#include "engine/snapshot.h"

#include "core/text.h"
#include "core/version.h"
#include "engine/engine.h"
#include "engine/secret_mask.h"
#include "engine/secrets.h"

namespace qel {

DataPaths data_paths(const Engine& engine) {
  DataPaths p;
  p.dataDir = utf8_lossy(engine.data_dir.string());
  p.configFile = utf8_lossy(engine.config_file.string());
  p.portable = engine.portable;
  p.suggestedBackupDir = utf8_lossy((engine.program_dir / "Backups").string());
  return p;
}

Snapshot build_snapshot(Engine& engine) {
  // The autostart service is asked before any lock is taken: it is platform work that may be
  // slow, and nothing it answers depends on the engine's state.
  bool autostart_active = false;
  if (engine.ports.autostart)
    autostart_active = engine.ports.autostart->is_enabled().value_or(false);

  Snapshot snap;
  snap.settings = current_settings(engine);
  snap.settings.window.reset();
  for (const SecretSlot& slot : kSecretSlots)
    snap.settings.*slot.field = masked_secret(snap.settings.*slot.field);
  snap.repos = repo_views(engine);
  {
    auto run = engine.run_state.lock();
    snap.run = *run;
    snap.nextCheckAt = next_check_time(engine);
    snap.paths = data_paths(engine);
  }
  snap.version = kAppVersion;
  snap.autostartActive = autostart_active;
  return snap;
}

}  // namespace qel
