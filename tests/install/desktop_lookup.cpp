// The install test's look-up (tests/install/desktop.sh): finds the desktop entry "qel.desktop"
// the way menus do, through GIO, and its icon through the GTK icon theme, and does the same for
// the start-at-login entry that the program writes, which it writes to AUTOSTART_FILE first.
// Prints what it found; exits 1 when something is missing or lies outside DATA_HOME.
//
//   qel_desktop_lookup PROGRAM DATA_HOME AUTOSTART_FILE
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "shell/autostart.h"

namespace {

int failures = 0;

void fail(const std::string& text) {
  std::printf("FAIL: %s\n", text.c_str());
  ++failures;
}

bool inside(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The entry's program, and its icon at the sizes menus and panels ask for, from DATA_HOME.
void check_entry(GDesktopAppInfo* info, const char* what, const std::string& program,
                 const std::string& data_home) {
  // GIO splits Exec by the shell's quoting rules when it launches the entry.
  const char* command = g_app_info_get_commandline(G_APP_INFO(info));
  std::printf("%s: Exec %s\n", what, command ? command : "(none)");
  gchar** argv = nullptr;
  if (!command || !g_shell_parse_argv(command, nullptr, &argv, nullptr) || program != argv[0]) {
    fail(std::string(what) + " does not start " + program);
  }
  g_strfreev(argv);

  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
  gchar* name = icon ? g_icon_to_string(icon) : nullptr;
  std::printf("%s: Icon %s\n", what, name ? name : "(none)");
  g_free(name);
  if (!icon) {
    fail(std::string(what) + " has no icon");
    return;
  }
  GtkIconTheme* theme = gtk_icon_theme_new();
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(theme, icon, size, GTK_ICON_LOOKUP_NO_SVG);
    const char* file = found ? gtk_icon_info_get_filename(found) : nullptr;
    std::printf("%s: icon at %d px: %s\n", what, size, file ? file : "(not found)");
    if (!file || !inside(file, data_home + "/icons/hicolor")) {
      fail(std::string(what) + ": no icon of " + std::to_string(size) + " px from " + data_home);
    }
    if (found) g_object_unref(found);
  }
  g_object_unref(theme);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROGRAM DATA_HOME AUTOSTART_FILE\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1];
  const std::string data_home = argv[2];
  const std::string autostart = argv[3];

  GDesktopAppInfo* menu = g_desktop_app_info_new("qel.desktop");
  if (!menu) {
    fail("g_desktop_app_info_new(\"qel.desktop\") finds nothing");
  } else {
    const char* file = g_desktop_app_info_get_filename(menu);
    std::printf("qel.desktop: %s\n", file ? file : "(no file)");
    if (!file || !inside(file, data_home + "/applications")) {
      fail("the entry found is not the one in " + data_home + "/applications");
    }
    std::printf("qel.desktop: Name %s\n", g_app_info_get_name(G_APP_INFO(menu)));
    check_entry(menu, "qel.desktop", program, data_home);
    g_object_unref(menu);
  }

  const auto text = qel::autostart_desktop_entry(program, {"--minimized"});
  if (!text) {
    fail("no autostart entry for " + program);
  } else {
    std::ofstream(autostart) << *text;
    GDesktopAppInfo* login = g_desktop_app_info_new_from_filename(autostart.c_str());
    if (!login) {
      fail("GIO cannot read the autostart entry " + autostart);
    } else {
      std::printf("autostart: %s\n", autostart.c_str());
      check_entry(login, "autostart", program, data_home);
      g_object_unref(login);
    }
  }
  if (failures) {
    std::printf("FAIL (%d)\n", failures);
    return 1;
  }
  std::printf("PASS\n");
  return 0;
}
