// Starts the GTK port tests on a desktop of their own: XDG folders in a temporary folder whose
// only program, "qel-recorder", is the default for web links, folders and ZIP files and only
// writes down what it was asked to open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "shell/gtk/main_thread.h"
#include "gtk_env.h"

namespace qel::test {

namespace fs = std::filesystem;

const fs::path& gtk_test_home() {
  static const fs::path home = [] {
    std::string pattern = (fs::temp_directory_path() / "qel-gtk-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  return home;
}

fs::path opened_log() { return gtk_test_home() / "opened.log"; }

std::string opened_lines() {
  std::ifstream in(opened_log());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool turn_main_loop_until(const std::function<bool()>& done) {
  bool given_up = false;
  const guint guard = g_timeout_add_seconds(
      20, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; },
      &given_up);
  // Wakes the loop now and then so that `done` is looked at again (a file another process
  // writes brings no event of its own).
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && !given_up) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (!given_up) g_source_remove(guard);
  return done();
}

bool private_session_bus() { return getenv("QEL_PRIVATE_BUS") != nullptr; }

namespace {

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void set_up_desktop() {
  const fs::path home = gtk_test_home();
  const fs::path recorder = home / "recorder";
  write(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                      opened_log().string() + "'; done\n");
  fs::permissions(recorder, fs::perms::owner_all);
  write(home / "data" / "applications" / "qel-recorder.desktop",
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
            " %u\nMimeType=x-scheme-handler/https;inode/directory;application/zip;\n");
  write(home / "config" / "mimeapps.list",
        "[Default Applications]\nx-scheme-handler/https=qel-recorder.desktop\n"
        "inode/directory=qel-recorder.desktop\napplication/zip=qel-recorder.desktop\n");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (home / "config").c_str(), 1);
  setenv("XDG_CURRENT_DESKTOP", "", 1);
  setenv("GIO_USE_VFS", "local", 1);
}

}  // namespace
}  // namespace qel::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qel::test::set_up_desktop();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  qel::mark_main_thread();
  const int status = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(qel::test::gtk_test_home(), ec);
  return status;
}
