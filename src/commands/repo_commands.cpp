/*
 * Carries out the page's actions on stored repositories: changing flags, removing entries,
 * deleting versions and starting or cancelling checks. A change to the records is made inside
 * engine.stored.with, followed by save_config and then by the events for the page. File deletions
 * work in the folder that repo_folder derives from the settings and the record, on the versions of
 * the effective branch. Checks are handed to tasks, so their commands answer before the work is
 * done; cancelling only sets a flag and updates the run state.
 */
#include "commands/repo_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/folders.h"
#include "backup/url_file.h"
#include "backup/version_delete.h"
#include "backup/version_files.h"
#include "core/lang.h"
#include "core/task_runner.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/check_repo.h"
#include "engine/check_run.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/repo_views.h"
#include "engine/save_config.h"
#include "hosting/repo_refs.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

const std::string& text_arg(const CommandContext& ctx, const char* key) {
  return ctx.args.at(key).get_ref<const std::string&>();
}

bool flag_arg(const CommandContext& ctx, const char* key) { return ctx.args.at(key).get<bool>(); }

// Writes one flag of the repository, saves and shows the result (also for an unknown id, which
// then goes from the page as "repo-removed").
CommandResult set_repo_flag(CommandContext& ctx, bool RepoEntry::*field, bool value) {
  Engine& engine = *ctx.engine;
  const std::string& id = text_arg(ctx, "id");
  engine.stored.with([&](AppConfig& c) {
    auto it = std::find_if(c.repos.begin(), c.repos.end(),
                           [&](const RepoEntry& r) { return r.id == id; });
    if (it != c.repos.end()) (*it).*field = value;
  });
  save_config(engine);
  emit_repo_updated(engine, id);
  return Json(nullptr);
}

std::string os_error_text(int err) { return std::generic_category().message(err); }

bool contains(const std::vector<std::string>& list, const std::string& key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Looks at the entry itself, so a symbolic link to a folder does not count. A missing path or
// another error gives false.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// Deletes one regular file (never a folder, never through a link's target); nothing on
// success, else the system's error text.
Expected<void, std::string> unlink_regular_file(const fs::path& file) {
  struct stat st {};
  // lstat describes a link rather than its target, so a symbolic link ends at the regular-file
  // test below with EPERM.
  if (::lstat(file.c_str(), &st) != 0) return unexpected(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return unexpected(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return unexpected(os_error_text(EPERM));
  if (::unlink(file.c_str()) != 0) return unexpected(os_error_text(errno));
  return {};
}

// Every check writes the shortcut file next to the versions; once the versions are deleted and
// it is the only entry left, it goes too, so the folder can go with the backups. Next to
// anything else (versions of another branch, files of the user) it stays.
void remove_lone_shortcut(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec || it == fs::directory_iterator()) return;
  // Copied, because advancing the iterator below replaces the entry it refers to.
  const fs::path only = it->path();
  // The order matters: the name is tested first, then the step to a second entry, then ec. A
  // failed step also yields the end iterator, so without the last test an unreadable folder could
  // pass for one with a single entry.
  if (only.filename() != kRepositoryUrlFile || it.increment(ec) != fs::directory_iterator() || ec)
    return;
  unlink_regular_file(only);
}

std::string busy_text() {
  return tr("Das Repository wird gerade bearbeitet – bitte kurz warten.",
            "The repository is busy right now – please wait a moment.");
}

}  // namespace

// Accepts a single path component with a lower-case ".zip" ending. "a-1.zip" passes; "x/a.zip",
// "a..zip" and "a.ZIP" do not.
bool valid_version_file_name(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return false;
  if (!name.ends_with(".zip") || name.find("..") != std::string_view::npos) return false;
  if (has_control_char(name)) return false;
  // C1 controls (U+0080 to U+009F) in UTF-8.
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const auto next = static_cast<unsigned char>(name[i + 1]);
    // The bytes C2 85 (U+0085) are refused, while C2 A0 (U+00A0) passes.
    if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) return false;
  }
  return true;
}

CommandResult set_paused_command(CommandContext& ctx) {
  return set_repo_flag(ctx, &RepoEntry::paused, flag_arg(ctx, "paused"));
}

CommandResult set_watch_only_command(CommandContext& ctx) {
  return set_repo_flag(ctx, &RepoEntry::watchOnly, flag_arg(ctx, "on"));
}

CommandResult mark_seen_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  const Json& id_arg = ctx.args.at("id");
  // A null id stands for all repositories; the loop below then skips none by id.
  const std::optional<std::string> id =
      id_arg.is_null() ? std::nullopt : std::optional<std::string>(id_arg.get<std::string>());
  const TimePoint now = engine.now();
  std::vector<std::string> noted;
  engine.stored.with([&](AppConfig& c) {
    for (RepoEntry& r : c.repos) {
      if (id && r.id != *id) continue;
      // Without a known remote commit there is nothing to mark as seen.
      if (!r.remote.sha) continue;
      // An entry already marked keeps its seenAt, so a repeated call neither moves the time nor
      // causes a save.
      if (r.seenSha == r.remote.sha) continue;
      r.seenSha = r.remote.sha;
      r.seenAt = now;
      noted.push_back(r.id);
    }
  });
  if (noted.empty()) return Json(nullptr);
  save_config(engine);
  for (const std::string& n : noted) emit_repo_updated(engine, n);
  update_tray_tooltip(engine);
  return Json(nullptr);
}

CommandResult remove_repo_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  const std::string& id = text_arg(ctx, "id");
  const bool delete_files = flag_arg(ctx, "deleteFiles");
  // Refused before any file or record is touched.
  if (!repo_activity(engine, id).is_idle()) return unexpected(busy_text());
  const std::optional<RepoEntry> repo = find_repo(engine, id);
  // A repository that is already gone counts as removed: the answer is null, without a log entry
  // or an event.
  if (!repo) return Json(nullptr);
  const Settings settings = current_settings(engine);

  // Stays empty without a backup folder or when repo_folder gives none. Both the deletion and the
  // test for remaining files are then skipped.
  std::optional<fs::path> folder;
  if (settings.backupDir) {
    folder = repo_folder(*settings.backupDir, engine.hosts, repo->host, repo->owner, repo->name);
  }
  std::size_t deleted = 0;
  if (delete_files && folder) {
    const fs::path backup_dir = *settings.backupDir;
    if (const std::optional<std::string> branch = effective_branch(*repo)) {
      // Lists the versions of the effective branch only, so those of other branches remain. A
      // version that cannot be deleted is not counted and does not stop the rest.
      for (const StoredVersion& v : list_folder_versions(*folder, repo->name, *branch)) {
        const std::string file = fs::path(v.path).filename();
        if (delete_listed_version(*folder, repo->name, *branch, file)) ++deleted;
      }
    }
    // Works from the inside out: the shortcut, the repository's folder, then its parent. Each
    // folder can go only once what it holds is gone.
    remove_lone_shortcut(*folder);
    remove_dir_if_empty(backup_dir, *folder);
    remove_dir_if_empty(backup_dir, folder->parent_path());
  }
  // Judged after any deletion: versions of other branches, files that could not be deleted or
  // the shortcut file keep the folder, and adoption must not bring the repository back.
  const bool left_on_disk = folder && is_folder(*folder);

  const std::string key = repo_key(*repo);
  engine.stored.with([&](AppConfig& c) {
    std::erase_if(c.repos, [&](const RepoEntry& r) { return r.id == id; });
    Settings& s = c.settings;
    // Judged after the erase, so it asks whether another entry still has the same key. If one
    // does, adoptIgnored is left alone, because the key is still in use.
    const bool key_stays = std::any_of(c.repos.begin(), c.repos.end(),
                                       [&](const RepoEntry& r) { return repo_key(r) == key; });
    if (left_on_disk && !key_stays && !contains(s.adoptIgnored, key)) s.adoptIgnored.push_back(key);
    // Independent of remaining files and other entries: while automatic import is on, the key is
    // noted, once.
    if (s.githubAutoImport && !contains(s.githubImportIgnored, key)) {
      s.githubImportIgnored.push_back(key);
    }
  });
  save_config(engine);
  append_log(engine, "info",
             delete_files ? fill("Entfernt ({} Sicherungen gelöscht)", {std::to_string(deleted)})
                          : std::string("Aus der Liste entfernt – Sicherungen bleiben erhalten"),
             repo_label(*repo));
  emit_repo_removed(engine, id);
  update_tray_tooltip(engine);
  return Json(nullptr);
}

CommandResult delete_version_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  const std::string& id = text_arg(ctx, "id");
  const std::string& file_name = text_arg(ctx, "fileName");
  if (!valid_version_file_name(file_name)) {
    return unexpected(tr("Ungültiger Dateiname.", "Invalid file name."));
  }
  const std::optional<RepoEntry> repo = find_repo(engine, id);
  if (!repo) return unexpected(tr("Unbekanntes Repository.", "Unknown repository."));
  const Settings settings = current_settings(engine);
  if (!settings.backupDir) {
    return unexpected(tr("Kein Backup-Ordner festgelegt.", "No backup folder set."));
  }
  // Only a version that the repository's view lists can go; any other name is not there.
  const std::optional<fs::path> folder =
      repo_folder(*settings.backupDir, engine.hosts, repo->host, repo->owner, repo->name);
  const std::optional<std::string> branch = effective_branch(*repo);
  // Without a folder or a branch there is no version to look up, so the name is reported as a
  // missing file, with the ENOENT text.
  const Expected<void, std::string> deleted =
      folder && branch ? delete_listed_version(*folder, repo->name, *branch, file_name)
                       : unexpected(os_error_text(ENOENT));
  if (!deleted) {
    return unexpected(tr("Konnte nicht gelöscht werden", "Couldn’t delete") + ": " +
                      deleted.error());
  }
  append_log(engine, "info", fill("Sicherung {} gelöscht", {file_name}), repo_label(*repo));
  emit_repo_updated(engine, id);
  return Json(nullptr);
}

CommandResult update_all_command(CommandContext& ctx) {
  // False tells the page that a run is already active and this call started nothing; true means
  // the task was handed over, not that it has finished.
  if (run_active(*ctx.engine)) return Json(false);
  update_all_task(ctx.engine, flag_arg(ctx, "checkOnly"));
  return Json(true);
}

void update_repo_task(const std::shared_ptr<Engine>& engine, std::string id, bool force) {
  // The task holds its own reference to the Engine and its own id, since it can outlive the
  // command and its arguments.
  engine->tasks().spawn([engine, id = std::move(id), force] {
    // Clears a cancel request left from earlier, which would otherwise still be set for this
    // check. During an active run the flag stays, because it may be a request to stop that run.
    if (!run_active(*engine)) engine->cancel_requested.store(false);
    DownloadPermits limit(1);
    const UpdateOutcome outcome =
        check_repo(engine, id, limit, force ? CheckMode::Force : CheckMode::Normal);
    // Looked up after the check, as the repository may have been removed meanwhile; the id then
    // serves as the label.
    const std::optional<RepoEntry> repo = find_repo(*engine, id);
    const std::string label = repo ? repo_label(*repo) : id;
    if (outcome == UpdateOutcome::Current) {
      emit_toast(*engine, "success",
                 fill(tr("{} ist bereits aktuell.", "{} is already up to date."), {label}));
    }
    update_tray_tooltip(*engine);
  });
}

CommandResult update_repo_command(CommandContext& ctx) {
  update_repo_task(ctx.engine, text_arg(ctx, "id"), flag_arg(ctx, "force"));
  return Json(nullptr);
}

CommandResult cancel_run_command(CommandContext& ctx) {
  Engine& engine = *ctx.engine;
  // Requests the stop and answers without waiting for running work to end. The flag is set even
  // when no run is active; update_repo_task then clears it before its check.
  engine.cancel_requested.store(true);
  engine.run_state.with([](RunState& r) { r.cancelling = true; });
  emit_run_state(engine);
  append_log(engine, "warn", "Abbruch angefordert");
  return Json(nullptr);
}

CommandResult detect_repos_command(CommandContext& ctx) {
  // This command receives no Engine: references are read with the program's hosts.
  const RefScan scan = parse_repo_refs(text_arg(ctx, "text"), Hosts{});
  Json keys = Json::array();
  for (const RepoRef& ref : scan.refs) {
    // An owner "o" on host "h" gives "@h:o", and its repository "n" gives "h:o/n". The order of
    // the scan is kept.
    keys.push_back(ref.is_owner() ? "@" + ref.host + ":" + ref.owner
                                  : ref.host + ":" + ref.owner + "/" + ref.name);
  }
  return keys;
}

}  // namespace qel
