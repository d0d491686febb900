/*
 * Sets the backup folder and adds repositories, turning each engine outcome into a reply. Both
 * ways of setting the folder end in backup_dir_result, which answers with a snapshot or the error
 * text. The dialog way blocks its thread until the user answers, so it must not run on the main
 * thread, where that answer is delivered.
 */
#include "commands/backup_dir_commands.h"

#include <memory>
#include <utility>

#include "commands/dialog_wait.h"
#include "core/lang.h"
#include "engine/add_repos.h"
#include "engine/adopt.h"
#include "engine/backup_dir.h"
#include "engine/engine.h"
#include "engine/wire_json.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

CommandResult backup_dir_result(const std::shared_ptr<Engine>& engine, const fs::path& folder) {
  auto snap = set_backup_dir(engine, folder);
  if (!snap) return unexpected(std::move(snap.error()));
  return snapshot_to_json(snap.value());
}

}  // namespace

DialogOptions backup_dir_dialog(const std::optional<std::string>& backup_dir,
                                const fs::path& program_dir) {
  DialogOptions o;
  o.title = tr("Backup-Ordner wählen", "Choose backup folder");
  o.start_folder = backup_dir ? fs::path(*backup_dir) : program_dir;
  return o;
}

CommandResult choose_backup_dir_command(CommandContext& ctx) {
  const Settings settings = current_settings(*ctx.engine);
  DialogAnswer picked =
      wait_for_dialog(*ctx.app, DialogKind::Folder,
                      backup_dir_dialog(settings.backupDir, ctx.engine->program_dir));
  if (!picked) return unexpected(std::move(picked.error()));
  // Cancelling is no error: the reply is null and the folder stays as it was.
  if (!picked.value()) return Json(nullptr);
  return backup_dir_result(ctx.engine, *picked.value());
}

CommandResult use_suggested_backup_dir_command(CommandContext& ctx) {
  return backup_dir_result(ctx.engine, ctx.engine->program_dir / "Backups");
}

CommandResult scan_backup_dir_command(CommandContext& ctx) {
  if (!current_settings(*ctx.engine).backupDir) {
    return unexpected(tr("Kein Backup-Ordner festgelegt.", "No backup folder set."));
  }
  return add_result_to_json(adopt_backups(ctx.engine, true, true));
}

CommandResult add_repos_command(CommandContext& ctx) {
  // The command table declares `input` as required text, so the key exists and holds a string;
  // another type would make get_ref throw.
  const std::string& input = ctx.args.at("input").get_ref<const std::string&>();
  return add_result_to_json(add_from_text(ctx.engine, input, true).result);
}

}  // namespace qel
