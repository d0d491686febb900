// The opener commands against GIO's real default-program launcher and the file manager's D-Bus
// interface, on a desktop whose only program records what it is asked to open: a web link and a
// folder reach it as they are, and a backup file is only ever shown, never opened.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "gtk_env.h"
#include "shell/gtk/opener.h"
#include "support/recording_app_handle.h"
#include "support/test_engine.h"

namespace qel {
namespace {

namespace fs = std::filesystem;


std::string file_uri(const fs::path& p) {
  // GLib returns null for a path that is not absolute, which becomes an empty string here; g_free
  // accepts null.
  gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  std::string out = u ? u : "";
  g_free(u);
  return out;
}

// org.freedesktop.FileManager1 on the test's own session bus, writing down what it is shown.
class FakeFileManager {
 public:
  FakeFileManager() {
    static const char* xml =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' direction='in'/>"
        "<arg type='s' direction='in'/></method></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    // The object is registered before the name is taken, so whoever sees the name already finds
    // ShowItems. The XML declares one interface, hence index 0.
    object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1",
                                                info_->interfaces[0], &vtable, this, nullptr,
                                                nullptr);
    owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.FileManager1",
                                          G_BUS_NAME_OWNER_FLAGS_NONE,
                                          [](GDBusConnection*, const gchar*, gpointer self) {
                                            static_cast<FakeFileManager*>(self)->owned_ = true;
                                          },
                                          nullptr, this, nullptr);
    // The name-acquired callback comes through the main loop, so the constructor turns it until
    // owned_ is set; a test can then reveal a file at once.
    test::turn_main_loop_until([this] { return owned_; });
  }
  // Releases the name before the object behind it, so that a later test in the same process can
  // run without a file manager on the bus. The unref drops only this object's reference to the
  // shared session connection.
  ~FakeFileManager() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
  }
  std::vector<std::string> shown;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // The format allocates the iterator, freed below, but only borrows startup from params; each
    // uri is borrowed too and copied into shown.
    g_variant_get(params, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) {
      static_cast<FakeFileManager*>(self)->shown.push_back(uri);
    }
    g_variant_iter_free(uris);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  GDBusNodeInfo* info_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

class GtkOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so no file manager name is taken
    // on the user's own session bus.
    if (!test::private_session_bus()) GTEST_SKIP() << "needs a private session bus";
    // The log outlives a single test; removing it lets opened_after count from zero.
    fs::remove(test::opened_log());
    AppConfig config;
    config.settings.backupDir = (te.dir / "backups").string();
    config.repos = {test::stored_repo("ana/tool", "github.com", "ana", "tool")};
    te.restart(std::move(config));
    folder = te.dir / "backups" / "ana" / "tool";
    fs::create_directories(folder);
    zip = folder / "tool_main_2025-03-01_120000_abcdef1.zip";
    std::ofstream(zip) << "PK";
  }

  // Does not turn the main loop: the command has to answer before invoke_handler returns, while
  // the captured local still exists.
  std::string call(const std::string& name, const Json& args = Json::object()) {
    std::string answer;
    EXPECT_TRUE(invoke_handler(name, CommandArgs::from_json(args), te.engine, shell,
                               [&](bool ok, std::string t) { answer = (ok ? "ok " : "err ") + t; }));
    return answer;
  }
  // Waits until the recorder has written `lines` lines.
  std::string opened_after(std::size_t lines) {
    // Counting newlines keeps a half-written line from ending the wait. Surplus lines or a timeout
    // end it too, and the caller's comparison of the whole log shows either.
    test::turn_main_loop_until([&] {
      const std::string s = test::opened_lines();
      return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) >= lines;
    });
    return test::opened_lines();
  }

  test::TestEngine te;
  std::shared_ptr<test::RecordingAppHandle> shell = [] {
    auto app = std::make_shared<test::RecordingAppHandle>();
    app->opener_port = std::make_shared<GtkOpener>();
    return app;
  }();
  fs::path folder;
  fs::path zip;
};

TEST_F(GtkOpenerTest, LinksAndFoldersGoToTheirDefaultProgramAsTheyAre) {
  // The ampersand, quotes and $(id) would change the link if a shell parsed it; the recorder must
  // log it as one unchanged line.
  const std::string link = "https://github.com/ana/tool?tab=readme&x='$(id)'";
  EXPECT_EQ(call("open_url", {{"url", link}}), "ok null");
  EXPECT_EQ(opened_after(1), link + "\n");
  EXPECT_EQ(call("open_repo_folder", {{"id", "ana/tool"}}), "ok null");
  // GIO hands a local folder to the program as its path.
  EXPECT_EQ(opened_after(2), link + "\n" + folder.string() + "\n");
}

TEST_F(GtkOpenerTest, RevealShowsTheFileInTheFileManager) {
  FakeFileManager manager;
  EXPECT_EQ(call("reveal_version", {{"id", "ana/tool"}, {"fileName", zip.filename().string()}}),
            "ok null");
  // on_call is delivered by the main loop, which the fixture's call does not turn, so the request
  // is waited for after the command has answered.
  ASSERT_TRUE(test::turn_main_loop_until([&] { return !manager.shown.empty(); }));
  EXPECT_EQ(manager.shown, std::vector<std::string>{file_uri(zip)});
  EXPECT_EQ(test::opened_lines(), "");
}

TEST_F(GtkOpenerTest, WithoutAFileManagerRevealOpensTheFolderNotTheFile) {
  EXPECT_EQ(call("reveal_version", {{"id", "ana/tool"}, {"fileName", zip.filename().string()}}),
            "ok null");
  // The recorder is also the default for ZIP files, so opening the backup itself would log the
  // ZIP's path and fail this comparison.
  EXPECT_EQ(opened_after(1), folder.string() + "\n");
}

}  // namespace
}  // namespace qel
