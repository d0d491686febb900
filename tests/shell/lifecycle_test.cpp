/*
 * Drives the handlers for closing, quitting, the tray and a second start against fakes, and checks
 * what they do to the window and what reaches config.json. Each test prepares the fake window,
 * tray or settings, calls one handler with ports(), then reads the recorded calls and exit codes.
 * set() changes the settings in memory only, while saved() reads them back from disk, so a test
 * can tell a stored change from one that was merely made. Handlers take a null Engine for the time
 * before it exists.
 */
#include <gtest/gtest.h>

#include "core/lang.h"
#include "engine/records.h"
#include "shell/lifecycle.h"
#include "support/shell_fakes.h"
#include "support/test_engine.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class Lifecycle : public ::testing::Test {
 protected:
  // The language is state shared by the whole process, and the hint is compared with its German
  // text, so an earlier test must not leave English switched on.
  void SetUp() override { set_lang_english(false); }

  // The ports point into the fixture, so a fake changed later is seen by the next call.
  // exit_program only records the code; the handler returns and the test can go on to check what
  // was saved.
  LifecyclePorts ports() {
    LifecyclePorts p;
    p.window = &window;
    p.tray = &tray;
    p.opener = &opener;
    p.notifier = te.notifier.get();
    p.exit_program = [this](int code) { exits.push_back(code); };
    return p;
  }
  // The lock ends with this function, so the handler called next can take it. Nothing is written
  // to disk here.
  void set(const std::function<void(Settings&)>& change) {
    auto s = te->stored.lock();
    change(s->settings);
  }
  // The settings as config.json holds them now.
  Settings saved() {
    return app_config_from_text(test::read_file(te->config_file), "github.com").settings;
  }

  test::TestEngine te;
  test::FakeWindow window;
  test::FakeTrayIcon tray;
  test::FakeOpener opener;
  std::vector<int> exits;
};

// The order is part of the expectation: the window is restored and shown before it is asked to
// take the focus.
const std::vector<std::string> kShown = {"unminimize", "show", "focus"};

TEST_F(Lifecycle, FirstCloseToTrayHidesAndTellsOnce) {
  window.visible = true;
  set([](Settings& s) { s.notifications = false; });  // the hint comes all the same
  on_close_request(te.engine.get(), ports());
  EXPECT_EQ(window.calls(), std::vector<std::string>{"hide"});
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(saved().trayHintShown);
  ASSERT_EQ(te.notifier->shown().size(), 1u);
  EXPECT_EQ(te.notifier->shown()[0],
            "Qel läuft im Hintergrund weiter\nDeine Repositories werden weiterhin automatisch "
            "gesichert. Über das Symbol im Infobereich kommst du jederzeit zurück.");
  // Stops the test here if no geometry was saved, since the next line dereferences it.
  ASSERT_TRUE(saved().window);
  EXPECT_EQ(saved().window->width, 1120);

  // The second close must hide the window without another message, because trayHintShown is now
  // set. The size is changed first to prove that the geometry is not stored just once along with
  // the hint.
  window.clear_calls();
  window.size = std::make_pair(1300.0, 900.0);
  on_close_request(te.engine.get(), ports());
  EXPECT_EQ(window.calls(), std::vector<std::string>{"hide"});
  EXPECT_EQ(te.notifier->shown().size(), 1u);
  EXPECT_EQ(saved().window->width, 1300);  // stored again on every close
}

// Without a tray to come back from, a hidden window would be lost until the next start.
TEST_F(Lifecycle, CloseToTrayWithoutATrayMinimisesAndKeepsTheHint) {
  window.visible = true;
  // A tray port that shows no icon and a missing port must end alike. The hint stays unsaved in
  // both rounds, since it would promise an icon that isn't there; that is why it can still appear
  // further down.
  for (const bool have_tray_port : {true, false}) {
    SCOPED_TRACE(have_tray_port ? "no tray shows the icon" : "no tray icon at all");
    window.clear_calls();
    tray.is_shown = false;
    LifecyclePorts p = ports();
    if (!have_tray_port) p.tray = nullptr;
    on_close_request(te.engine.get(), p);
    EXPECT_EQ(window.calls(), std::vector<std::string>{"minimize"});
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(te.notifier->shown().empty());
    EXPECT_FALSE(saved().trayHintShown);
  }

  // Once a tray shows the icon (a panel that started late), closing hides and tells.
  window.clear_calls();
  tray.is_shown = true;
  on_close_request(te.engine.get(), ports());
  EXPECT_EQ(window.calls(), std::vector<std::string>{"hide"});
  EXPECT_EQ(te.notifier->shown().size(), 1u);
  EXPECT_TRUE(saved().trayHintShown);
}

// A hidden window reports the place it was first put at; the position stored at close stays.
TEST_F(Lifecycle, QuitWhileHiddenKeepsTheStoredPosition) {
  window.visible = true;
  window.position = std::make_pair(640.0, 320.0);
  on_close_request(te.engine.get(), ports());  // to the tray
  // Confirms that the close stored 640 before the window reports 0, so the later check shows a
  // value that was kept.
  ASSERT_EQ(saved().window->x, 640);

  window.visible = false;
  window.position = std::make_pair(0.0, 0.0);  // what the toolkit says of a hidden window
  // Size and position are treated differently: the new width of 1200 replaces the old one, while
  // the reported 0, 0 must not overwrite 640, 320.
  window.size = std::make_pair(1200.0, 800.0);
  on_tray_menu_event(te.engine, ports(), "quit");
  EXPECT_EQ(exits, std::vector<int>{0});
  ASSERT_TRUE(saved().window);
  EXPECT_EQ(saved().window->x, 640);
  EXPECT_EQ(saved().window->y, 320);
  EXPECT_EQ(saved().window->width, 1200);  // the size rule as where no position can be read
}

// With closeToTray off, the geometry must be saved before exit_program is called, because a real
// exit wouldn't come back. The window is neither hidden nor minimised, and the hint is not used
// up.
TEST_F(Lifecycle, CloseWithoutCloseToTrayEndsTheProgram) {
  window.visible = true;
  set([](Settings& s) { s.closeToTray = false; });
  window.position = std::make_pair(12.5, 30.0);
  on_close_request(te.engine.get(), ports());
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(window.calls().empty());
  EXPECT_TRUE(te.notifier->shown().empty());
  ASSERT_TRUE(saved().window);
  EXPECT_EQ(saved().window->x, 12.5);
  EXPECT_FALSE(saved().trayHintShown);
}

// Without an Engine there are no settings to ask about closeToTray and nothing to save, so closing
// simply ends the program with code 0.
TEST_F(Lifecycle, CloseBeforeTheEngineExistsEndsTheProgram) {
  on_close_request(nullptr, ports());
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(Lifecycle, QuitKeepsTheGeometryOfAMinimisedWindow) {
  WindowGeom before;
  before.width = 1000;
  before.height = 700;
  before.x = 5;
  before.y = 6;
  set([&](Settings& s) { s.window = before; });
  window.minimized = true;
  on_tray_menu_event(te.engine, ports(), "quit");
  EXPECT_EQ(exits, std::vector<int>{0});
  // The geometry was set in memory only, so a missing file proves that quitting skipped the save;
  // the next line shows that the value in memory was left alone as well.
  EXPECT_FALSE(fs::exists(te->config_file));  // nothing to store, nothing saved
  EXPECT_EQ(current_settings(*te.engine).window->width, 1000);
}

// The 1920 by 1050 of the maximised window must not become its normal size. No geometry was stored
// beforehand in this test, so width and height stay 0 and x stays unset, and only the maximized
// flag is new.
TEST_F(Lifecycle, QuitWhileMaximisedKeepsTheSizeFromBefore) {
  window.maximized = true;
  window.size = std::make_pair(1920.0, 1050.0);
  on_tray_menu_event(te.engine, ports(), "quit");
  EXPECT_EQ(exits, std::vector<int>{0});
  ASSERT_TRUE(saved().window);
  EXPECT_EQ(saved().window->width, 0);
  EXPECT_EQ(saved().window->height, 0);
  EXPECT_FALSE(saved().window->x);
  EXPECT_TRUE(saved().window->maximized);
}

// Both values lie under the smallest allowed size and are raised separately: 800 becomes 820 and
// 500 becomes 540. Unlike the quit item, this handler is checked for what it stores, not for an
// exit code.
TEST_F(Lifecycle, ExitRequestStoresTheGeometry) {
  window.size = std::make_pair(800.0, 500.0);  // below the minimum after rounding
  on_exit_request(te.engine.get(), ports());
  ASSERT_TRUE(saved().window);
  EXPECT_EQ(saved().window->width, 820);
  EXPECT_EQ(saved().window->height, 540);
}

TEST_F(Lifecycle, TrayOpenClickAndSecondStartShowTheWindow) {
  on_tray_menu_event(te.engine, ports(), "open");
  EXPECT_EQ(window.calls(), kShown);
  window.clear_calls();
  on_tray_icon_click(ports());
  EXPECT_EQ(window.calls(), kShown);
  window.clear_calls();
  on_second_instance(ports(), {{"qel", "--lang", "en"}, "/"});
  EXPECT_EQ(window.calls(), kShown);
  EXPECT_FALSE(lang_is_english());  // the second start's arguments change nothing
  window.clear_calls();
  // "open" needs no Engine.
  on_tray_menu_event(nullptr, ports(), "open");
  EXPECT_EQ(window.calls(), kShown);
}

// At first no backup folder is set, so the window comes up instead. Once one is set, its path goes
// to the opener even though the folder doesn't exist, and the opener's failure neither brings up
// the window nor creates the folder.
TEST_F(Lifecycle, TrayFolderOpensTheBackupFolderOrShowsTheWindow) {
  on_tray_menu_event(te.engine, ports(), "folder");
  EXPECT_EQ(window.calls(), kShown);
  EXPECT_TRUE(opener.calls().empty());

  window.clear_calls();
  fs::path gone = te.dir / "backups-gone";
  set([&](Settings& s) { s.backupDir = gone.string(); });
  opener.failure = "no file manager";
  on_tray_menu_event(te.engine, ports(), "folder");
  EXPECT_EQ(opener.calls(), std::vector<std::string>{"path " + gone.string()});
  EXPECT_TRUE(window.calls().empty());
  EXPECT_FALSE(fs::exists(gone));  // not created
}

// "check" and "folder" need the Engine; "nope" and the empty id are unknown. "Open" is tried with
// an Engine present to show that ids are matched by exact case.
TEST_F(Lifecycle, ItemsThatNeedTheEngineDoNothingWithoutIt) {
  for (const char* id : {"check", "folder", "nope", ""}) {
    on_tray_menu_event(nullptr, ports(), id);
  }
  on_tray_menu_event(te.engine, ports(), "Open");
  EXPECT_TRUE(window.calls().empty());
  EXPECT_TRUE(opener.calls().empty());
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(te->tasks().running(), 0u);
}

// The run is only marked as running; no task stands behind it. Waiting until idle comes before
// looking at the events, so that a wrongly started run would have had time to report "run-state".
// The flag must remain set, as it belongs to the run already under way.
TEST_F(Lifecycle, TrayCheckDuringARunStartsNothingNew) {
  te->run_state.with([](RunState& r) {
    r.running = true;
    r.trigger = "auto";
  });
  on_tray_menu_event(te.engine, ports(), "check");
  te->tasks().wait_idle();
  for (const auto& name : te.sink->names()) EXPECT_NE(name, "run-state");
  EXPECT_TRUE(te->run_state.copy().running);
}

}  // namespace
}  // namespace qel
