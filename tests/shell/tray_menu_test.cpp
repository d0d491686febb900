/*
 * Checks the tray menu's ids, labels and order in German and English by switching the global
 * language flag between two builds of the menu.
 */
#include <gtest/gtest.h>

#include "core/lang.h"
#include "shell/tray_menu.h"

namespace qel {
namespace {

// Plain pairs let one comparison cover ids, labels and order; the separator shows up as two empty
// strings.
std::vector<std::pair<std::string, std::string>> items() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& i : build_tray_menu()) out.emplace_back(i.id, i.label);
  return out;
}

TEST(TrayMenu, FourItemsAndASeparatorInTheCurrentLanguage) {
  // The flag outlives this test, so it is put back at the end. EXPECT does not return on failure,
  // so that line is still reached.
  bool was_english = lang_is_english();
  set_lang_english(false);
  EXPECT_EQ(items(), (std::vector<std::pair<std::string, std::string>>{
                         {"open", "Qel öffnen"},
                         {"check", "Jetzt alle prüfen & aktualisieren"},
                         {"folder", "Backup-Ordner öffnen"},
                         {"", ""},
                         {"quit", "Beenden"}}));
  set_lang_english(true);
  EXPECT_EQ(items(), (std::vector<std::pair<std::string, std::string>>{
                         {"open", "Open Qel"},
                         {"check", "Check & update all now"},
                         {"folder", "Open backup folder"},
                         {"", ""},
                         {"quit", "Quit"}}));
  EXPECT_TRUE(build_tray_menu()[3].separator());
  set_lang_english(was_english);
}

}  // namespace
}  // namespace qel
