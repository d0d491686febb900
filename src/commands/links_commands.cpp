// The commands that hand links and folders to the desktop: a web link to the browser, the data
// folder, the backup folder or a repository's folder to the file manager, and one stored backup
// shown selected in its folder. Only folders are ever opened, and a backup file is only shown,
// never opened, so nothing from the backup folder can start a program.
#include "commands/links_commands.h"

#include <filesystem>
#include <system_error>

#include "commands/link_policy.h"
#include "commands/repo_commands.h"
#include "core/lang.h"
#include "engine/engine.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

std::string no_backup_dir_text() {
  return tr("Kein Backup-Ordner festgelegt.", "No backup folder set.");
}

std::string file_not_found_text() { return tr("Datei nicht gefunden.", "File not found."); }

const std::string& text_arg(const CommandContext& ctx, const char* key) {
  return ctx.args.at(key).get_ref<const std::string&>();
}

// The opener's answer as the command's: null, or the opener's own text.
CommandResult opened(const Expected<void, std::string>& done) {
  if (!done) return unexpected(done.error());
  return Json(nullptr);
}

OpenerPort* opener_of(const CommandContext& ctx) { return ctx.app->opener(); }

std::string no_opener_text() { return "no program is available to open this"; }

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

CommandResult open_url_command(CommandContext& ctx) {
  // The command does not receive the Engine; the service hosts are the program's own.
  static const Hosts hosts;
  const std::string& url = text_arg(ctx, "url");
  if (!link_allowed(hosts, url)) {
    return unexpected(std::string(tr("Dieser Link wird aus Sicherheitsgründen nicht geöffnet.",
                                     "For security reasons, this link won’t be opened.")));
  }
  OpenerPort* opener = opener_of(ctx);
  if (!opener) return unexpected(no_opener_text());
  return opened(opener->open_url(url));
}

CommandResult open_data_dir_command(CommandContext& ctx) {
  OpenerPort* opener = opener_of(ctx);
  if (!opener) return unexpected(no_opener_text());
  return opened(opener->open_path(ctx.engine->data_dir));
}

CommandResult open_backup_dir_command(CommandContext& ctx) {
  const std::optional<std::string> dir = current_settings(*ctx.engine).backupDir;
  if (!dir || dir->empty()) return unexpected(no_backup_dir_text());
  const fs::path folder(*dir);
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows in the folder test below
  // Only a folder goes to the opener: a file would be started by its default program.
  if (!is_folder(folder)) return unexpected(no_backup_dir_text());
  OpenerPort* opener = opener_of(ctx);
  if (!opener) return unexpected(no_opener_text());
  return opened(opener->open_path(folder));
}

CommandResult open_repo_folder_command(CommandContext& ctx) {
  const std::optional<fs::path> folder = repo_folder_by_id(*ctx.engine, text_arg(ctx, "id"));
  if (!folder) return unexpected(no_backup_dir_text());
  if (!is_folder(*folder)) {
    return unexpected(std::string(tr("Für dieses Repository gibt es noch keine Sicherung.",
                                     "There’s no backup of this repository yet.")));
  }
  OpenerPort* opener = opener_of(ctx);
  if (!opener) return unexpected(no_opener_text());
  return opened(opener->open_path(*folder));
}

CommandResult reveal_version_command(CommandContext& ctx) {
  const std::string& name = text_arg(ctx, "fileName");
  // Checked before anything else, so a name that could leave the folder touches nothing.
  if (!valid_version_file_name(name)) return unexpected(file_not_found_text());
  const std::optional<fs::path> folder = repo_folder_by_id(*ctx.engine, text_arg(ctx, "id"));
  if (!folder) return unexpected(file_not_found_text());
  const fs::path file = *folder / name;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(file, ec);
  if (ec || !fs::exists(st)) {
    return unexpected(
        std::string(tr("Die Datei existiert nicht mehr.", "The file no longer exists.")));
  }
  if (!fs::is_regular_file(st)) return unexpected(file_not_found_text());
  OpenerPort* opener = opener_of(ctx);
  if (!opener) return unexpected(no_opener_text());
  return opened(opener->reveal(file));
}

}  // namespace qel
