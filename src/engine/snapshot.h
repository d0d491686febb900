// Everything the page shows at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/time.h"
#include "engine/live_state.h"
#include "engine/repo_views.h"
#include "engine/settings.h"

namespace qel {

class Engine;

struct DataPaths {
  std::string dataDir;
  std::string configFile;
  bool portable = false;
  std::string suggestedBackupDir;  // program_dir / "Backups"
};

struct Snapshot {
  // The stored settings without `window`; each stored secret replaced by kSecretMask.
  Settings settings;
  std::vector<RepoView> repos;
  RunState run;
  std::optional<TimePoint> nextCheckAt;
  DataPaths paths;
  std::string version;
  bool autostartActive = false;
};

// Paths as text; parts that are not UTF-8 become U+FFFD.
DataPaths data_paths(const Engine& engine);

Snapshot build_snapshot(Engine& engine);
// snapshot_text(build_snapshot(engine)) in one pass: each repository's view is written by the
// reader that built it and never kept. Throws as snapshot_text does.
std::string build_snapshot_text(Engine& engine);

}  // namespace qel
