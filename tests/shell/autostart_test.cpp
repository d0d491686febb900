/*
 * Checks the desktop entry that starts the program at login, first as pure text and then as a
 * file. The text tests cover where the file belongs, how arguments are quoted and when an entry
 * counts as switched off. XdgAutostart combines these: enable writes the entry, disable removes
 * it, and is_enabled reads the file afresh, so changes made from outside are noticed. Its answer
 * has a third state, nullopt, for when the entry can't be determined.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "shell/autostart.h"
#include "support/outcome.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The first argument is used only when it is an absolute path; null, empty and relative values
// fall back to .config below the second. If that is unusable too, there is no path at all.
TEST(AutostartEntry, FilePathFromTheEnvironment) {
  EXPECT_EQ(autostart_file_path("/cfg", "/home/u"), fs::path("/cfg/autostart/qel.desktop"));
  EXPECT_EQ(autostart_file_path(nullptr, "/home/u"),
            fs::path("/home/u/.config/autostart/qel.desktop"));
  EXPECT_EQ(autostart_file_path("", "/home/u"), fs::path("/home/u/.config/autostart/qel.desktop"));
  EXPECT_EQ(autostart_file_path("rel", "/home/u"),
            fs::path("/home/u/.config/autostart/qel.desktop"));
  EXPECT_FALSE(autostart_file_path(nullptr, nullptr));
  EXPECT_FALSE(autostart_file_path("", "relative"));
}

// Every argument is put in quotes, even one that needs none. A percent sign is doubled because a
// single one introduces a field code in an Exec line.
TEST(AutostartEntry, ExecArgumentsAreQuotedForTheDesktopEntryFormat) {
  const struct {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"/usr/bin/qel", R"("/usr/bin/qel")"},
      {"/opt/My Apps/qel", R"("/opt/My Apps/qel")"},
      {"/opt/a\"b", R"("/opt/a\"b")"},
      {"/opt/$HOME/`x`", R"("/opt/\$HOME/\`x\`")"},
      {"/opt/100%/qel", R"("/opt/100%%/qel")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
      {"--minimized", R"("--minimized")"},
  };
  for (const auto& c : cases) {
    auto q = quote_exec_arg(c.arg);
    ASSERT_TRUE(q) << c.arg;
    EXPECT_EQ(*q, c.quoted) << c.arg;
  }
  // Control characters give no result rather than an escaped one: a line break would end the Exec
  // line early.
  EXPECT_FALSE(quote_exec_arg("/opt/new\nline"));
  EXPECT_FALSE(quote_exec_arg("/opt/tab\t"));
}

// The searched texts begin with a line break, so each key must stand at the start of a line. The
// last check passes a path with a line break, which would add a second Exec line; the whole entry
// is refused.
TEST(AutostartEntry, EntryStartsTheProgramHidden) {
  auto text = autostart_desktop_entry("/opt/qel/qel", {"--minimized"});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text->find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text->find("\nName=Qel\n"), std::string::npos);
  EXPECT_NE(text->find("\nExec=\"/opt/qel/qel\" \"--minimized\"\n"), std::string::npos);
  EXPECT_FALSE(desktop_entry_disabled(*text));
  EXPECT_FALSE(autostart_desktop_entry("/opt/q\nExec=evil", {}));
}

// The second text has no final line break, so the last line must count without one. In the fourth,
// "Hidden=true" is part of a name's value and must not be taken for the key.
TEST(AutostartEntry, EntriesSwitchedOffByTheDesktopCountAsOff) {
  EXPECT_TRUE(desktop_entry_disabled("[Desktop Entry]\nHidden=true\n"));
  EXPECT_TRUE(desktop_entry_disabled("[Desktop Entry]\nX-GNOME-Autostart-enabled=false"));
  EXPECT_FALSE(desktop_entry_disabled("[Desktop Entry]\nHidden=false\n"));
  EXPECT_FALSE(desktop_entry_disabled("[Desktop Entry]\nName=Hidden=true\n"));
}

TEST(XdgAutostart, EnableDisableAndAsk) {
  test::TempDir tmp;
  fs::path file = tmp / "cfg/autostart/qel.desktop";
  XdgAutostart a(file, "/opt/qel/qel", {"--minimized"});
  EXPECT_EQ(a.is_enabled(), false);
  EXPECT_EQ(test::outcome(a.disable()), "ok");  // nothing to remove is no failure

  EXPECT_EQ(test::outcome(a.enable()), "ok");
  EXPECT_EQ(a.is_enabled(), true);
  EXPECT_EQ(test::read_file(file), *autostart_desktop_entry("/opt/qel/qel", {"--minimized"}));
  EXPECT_FALSE(fs::exists(tmp / "cfg/autostart/qel.desktop.tmp"));

  // The file still exists here, so its presence alone can't mean enabled; the content decides.
  test::write_file(file, "[Desktop Entry]\nHidden=true\n");
  EXPECT_EQ(a.is_enabled(), false);
  EXPECT_EQ(test::outcome(a.enable()), "ok");  // written again in full
  EXPECT_EQ(a.is_enabled(), true);

  EXPECT_EQ(test::outcome(a.disable()), "ok");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(a.is_enabled(), false);
}

// Separates "off" from "unknown": without a file path, or with an entry that can't be read,
// is_enabled gives nullopt and not false. enable and disable report failure through their result.
TEST(XdgAutostart, FailuresComeBackAsTexts) {
  test::TempDir tmp;
  XdgAutostart no_home(std::nullopt, "/opt/qel/qel", {});
  EXPECT_EQ(no_home.is_enabled(), std::nullopt);
  EXPECT_FALSE(no_home.enable());
  EXPECT_FALSE(no_home.disable());

  // A relative program path is refused before anything is written, so no entry file is left
  // behind.
  XdgAutostart relative(tmp / "autostart/qel.desktop", "qel", {});
  EXPECT_FALSE(relative.enable());
  EXPECT_FALSE(fs::exists(tmp / "autostart/qel.desktop"));

  // An entry that opens but cannot be read: unknown, not an exception.
  for (const fs::path& unreadable : {tmp / "folder.desktop", tmp / "eio.desktop"}) {
    // Opening a folder for reading succeeds on Linux and only the read fails, so this case gets
    // past a check of the open alone.
    if (unreadable.filename() == "folder.desktop") fs::create_directories(unreadable);
    else fs::create_symlink("/proc/self/mem", unreadable);  // reading offset 0 fails with EIO
    XdgAutostart a(unreadable, "/opt/qel/qel", {});
    EXPECT_EQ(a.is_enabled(), std::nullopt) << unreadable;
  }

  // The autostart folder's place is taken by a file.
  test::write_file(tmp / "blocked", "x");
  // The parent of the entry is a regular file, so no folder can be made there. The error must name
  // the path, to let the user find the cause.
  XdgAutostart blocked(tmp / "blocked/qel.desktop", "/opt/qel/qel", {});
  auto why = blocked.enable();
  ASSERT_FALSE(why);
  EXPECT_NE(why.error().find("blocked"), std::string::npos) << why.error();
}

TEST(XdgAutostart, OwnProgramPathIsAbsolute) {
  std::string p = own_program_path();
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(fs::path(p).is_absolute());
  EXPECT_TRUE(fs::exists(p));
}

}  // namespace
}  // namespace qel
