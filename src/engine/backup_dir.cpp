#include "engine/backup_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "backup/folders.h"
#include "core/file_write.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/check_run.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/save_config.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

std::string create_error(const std::error_code& ec) {
  return tr("Ordner konnte nicht angelegt werden", "Couldn’t create the folder") + ": " +
         ec.message();
}

// Writes a probe file of its own and deletes it again; false when it could not be made or
// written. Anyone who can write into the folder may have put something under any name, so the
// probe only ever opens a file it has just created.
bool folder_takes_files(const fs::path& folder) {
  auto probe = create_new_file(folder, kWriteProbePrefix);
  if (!probe) return false;
  const bool written = ::write(probe->fd, "ok", 2) == 2;
  // Removed only while the name still holds the probe: nothing else is ever deleted here.
  struct stat opened {}, named {};
  if (::fstat(probe->fd, &opened) == 0 && ::lstat(probe->path.c_str(), &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    ::unlink(probe->path.c_str());
  }
  const bool closed = ::close(probe->fd) == 0;
  return written && closed;
}

}  // namespace

Expected<Snapshot, std::string> set_backup_dir(const std::shared_ptr<Engine>& engine,
                                               const fs::path& folder) {
  Engine& eng = *engine;
  // Stored absolute, so that it means the same folder whatever the working folder is later.
  std::error_code ec;
  const fs::path dir = fs::absolute(folder, ec);
  if (ec) return unexpected(create_error(ec));
  // The state file and the page hold the folder as UTF-8 text.
  if (!valid_utf8(dir.native()))
    return unexpected(
        tr("Dieser Ordner lässt sich nicht verwenden: sein Pfad ist kein gültiges "
           "UTF-8.",
           "This folder can’t be used: its path isn’t valid UTF-8."));

  fs::create_directories(dir, ec);
  if (ec) return unexpected(create_error(ec));
  if (!folder_takes_files(dir))
    return unexpected(
        tr("In diesen Ordner kann nicht geschrieben werden.", "Qel can’t write to this folder."));

  const bool had_folder = current_settings(eng).backupDir.has_value();
  const std::string text = dir.string();
  eng.stored.with([&](AppConfig& c) {
    c.settings.backupDir = text;
    sanitize_settings(c.settings);
  });
  save_config(eng);
  append_log(eng, "info", "Backup-Ordner: " + text);
  clean_partial_downloads(dir, 0);
  emit_snapshot(eng);
  if (!had_folder || !run_active(eng)) backup_dir_check_task(engine);
  return build_snapshot(eng);
}

void backup_dir_check_task(const std::shared_ptr<Engine>& engine) {
  engine->tasks().spawn([engine] { run_check(engine, kManualTrigger, true); });
}

}  // namespace qel
