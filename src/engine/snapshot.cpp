#include "engine/snapshot.h"

#include <optional>
#include <vector>

#include "core/text.h"
#include "core/version.h"
#include "engine/engine.h"
#include "engine/secret_mask.h"
#include "engine/secrets.h"
#include "engine/wire_json.h"

namespace qel {

DataPaths data_paths(const Engine& engine) {
  DataPaths p;
  p.dataDir = utf8_lossy(engine.data_dir.string());
  p.configFile = utf8_lossy(engine.config_file.string());
  p.portable = engine.portable;
  p.suggestedBackupDir = utf8_lossy((engine.program_dir / "Backups").string());
  return p;
}

namespace {

// Everything but the views, before and after them: the settings first, the run state and the
// paths once the views are built.
template <class Views>
Snapshot build_snapshot_with(Engine& engine, Views&& views) {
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
  views(snap);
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

}  // namespace

Snapshot build_snapshot(Engine& engine) {
  return build_snapshot_with(engine, [&](Snapshot& snap) { snap.repos = repo_views(engine); });
}

std::string build_snapshot_text(Engine& engine) {
  // One writer per run of the list; a run's first view follows the runs before it.
  std::vector<std::optional<JsonWriter>> runs(kViewRuns);
  const Snapshot frame = build_snapshot_with(engine, [&](Snapshot&) {
    runs.resize(visit_repo_views(engine, nullptr,
                                 [&](std::size_t run, std::size_t, RepoView&& view) {
                                   std::optional<JsonWriter>& w = runs[run];
                                   if (!w)
                                     w = JsonWriter::elements(JsonWriter::Form::Compact,
                                                              kSnapshotRepoDepth, run > 0);
                                   write_repo_view(*w, view);
                                 }));
  });
  std::vector<std::string> pieces;
  pieces.reserve(runs.size());
  for (std::optional<JsonWriter>& w : runs)
    if (w) pieces.push_back(std::move(*w).text());
  return snapshot_text_with(frame, pieces);
}

}  // namespace qel
