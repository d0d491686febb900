/*
 * Builds a fresh list with the texts of the current language, so a language change needs another
 * call.
 */
#include "shell/tray_menu.h"

#include "core/lang.h"

namespace qel {

std::vector<TrayMenuItem> build_tray_menu() {
  return {
      {"open", tr("Qel öffnen", "Open Qel")},
      {"check", tr("Jetzt alle prüfen & aktualisieren", "Check & update all now")},
      {"folder", tr("Backup-Ordner öffnen", "Open backup folder")},
      {"", ""},
      {"quit", tr("Beenden", "Quit")},
  };
}

}  // namespace qel
