#include "engine/adopt.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "backup/scan.h"
#include "core/lang.h"
#include "engine/activity_log.h"
#include "engine/add_repos.h"
#include "engine/check_repos.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/repo_views.h"
#include "engine/save_config.h"

namespace qel {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The keys of the repositories in the list, and the ignored folders that are still there.
struct ListedKeys {
  std::set<std::string> stored;
  std::vector<std::string> ignored;
};

// Forget ignored folders that are gone; what the list holds.
ListedKeys forget_gone_ignored(Engine& eng, const std::vector<FoundBackup>& found) {
  std::set<std::string> found_keys;
  for (const FoundBackup& f : found) found_keys.insert(found_backup_key(f));
  ListedKeys keys;
  eng.stored.with([&](AppConfig& c) {
    auto& list = c.settings.adoptIgnored;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& k) { return !found_keys.count(k); }),
               list.end());
    for (const RepoEntry& r : c.repos) keys.stored.insert(repo_key(r));
    keys.ignored = list;
  });
  return keys;
}

// The candidates: found backups not in the list, and, unless asked by hand, not ignored.
std::vector<const FoundBackup*> adoption_candidates(const std::vector<FoundBackup>& found,
                                                    const ListedKeys& keys, bool manual) {
  std::vector<const FoundBackup*> candidates;
  for (const FoundBackup& f : found) {
    const std::string key = found_backup_key(f);
    if (keys.stored.count(key)) continue;
    if (!manual && contains(keys.ignored, key)) continue;
    candidates.push_back(&f);
  }
  return candidates;
}

// Adopted repositories are never watch-only; the ignore list follows the list. Gives the ids
// of the added repositories still in the list.
std::vector<std::string> settle_adopted(Engine& eng, const std::vector<std::string>& added_ids,
                                        const std::vector<const FoundBackup*>& candidates) {
  std::vector<std::string> new_ids;
  eng.stored.with([&](AppConfig& c) {
    std::set<std::string> keys_now;
    for (RepoEntry& r : c.repos) {
      keys_now.insert(repo_key(r));
      if (contains(added_ids, r.id)) r.watchOnly = false;
    }
    for (const std::string& id : added_ids) {
      for (const RepoEntry& r : c.repos) {
        if (r.id == id) {
          new_ids.push_back(id);
          break;
        }
      }
    }
    auto& list = c.settings.adoptIgnored;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& k) { return keys_now.count(k) > 0; }),
               list.end());
    for (const FoundBackup* f : candidates) {
      const std::string key = found_backup_key(*f);
      if (!keys_now.count(key) && !contains(list, key)) list.push_back(key);
    }
  });
  return new_ids;
}

}  // namespace

AddResult adopt_backups(const std::shared_ptr<Engine>& engine, bool manual, bool start) {
  Engine& eng = *engine;
  // A backup folder that is a folder.
  const Settings settings = current_settings(eng);
  if (!settings.backupDir) return {};
  const std::filesystem::path backup_dir(*settings.backupDir);
  std::error_code ec;
  if (!std::filesystem::is_directory(backup_dir, ec)) return {};

  // What lies there.
  std::vector<FoundBackup> found = scan_backup_folder(backup_dir, eng.hosts);
  sort_found_backups(found);
  const ListedKeys keys = forget_gone_ignored(eng, found);
  const std::vector<const FoundBackup*> candidates = adoption_candidates(found, keys, manual);
  if (candidates.empty()) return {};

  // Add them like typed links.
  std::string text;
  for (const FoundBackup* f : candidates) {
    if (!text.empty()) text += '\n';
    text += f->url;
  }
  AddOutcome added = add_from_text(engine, text, false);
  const std::vector<std::string> new_ids = settle_adopted(eng, added.added_ids, candidates);

  // Save, log, tell the page, check.
  save_config(eng);
  for (const ImportFailure& f : added.result.failed)
    append_log(eng, "warn", "Sicherung im Ordner erkannt, aber nicht aufgenommen: " + f.message,
               f.input);
  if (!new_ids.empty()) {
    append_log(eng, "info",
               repo_count_text(new_ids.size()) + " aus dem Backup-Ordner wieder aufgenommen");
    for (const std::string& id : new_ids) emit_repo_updated(eng, id);
    if (start) adopt_check_task(engine, new_ids);
  }
  return added.result;
}

}  // namespace qel
