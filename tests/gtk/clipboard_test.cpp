// The clipboard commands against GTK's own clipboard on a virtual display: what is written is
// read back as the page gets it, and the read never runs a loop of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "gtk_env.h"
#include "shell/gtk/clipboard.h"
#include "shell/gtk/main_thread.h"
#include "support/recording_app_handle.h"

namespace qel {
namespace {

std::shared_ptr<AppHandle> gtk_clipboard_shell() {
  auto app = std::make_shared<test::RecordingAppHandle>();
  app->clipboard_port = std::make_shared<GtkClipboardPort>();
  return app;
}

// Calls the command and turns the main loop until it has answered; "ok <json>" or "err <text>".
std::string call(const std::shared_ptr<AppHandle>& app, const std::string& name,
                 const Json& args = Json::object()) {
  std::optional<std::string> answer;
  const bool known = invoke_handler(name, CommandArgs::from_json(args), nullptr, app,
                                    [&](bool ok, std::string text) {
                                      answer = (ok ? "ok " : "err ") + text;
                                    });
  EXPECT_TRUE(known);
  test::turn_main_loop_until([&] { return answer.has_value(); });
  return answer.value_or("no answer");
}

TEST(GtkClipboard, TextRoundTripsAsThePageGetsIt) {
  auto app = gtk_clipboard_shell();
  std::string long_text;
  for (int i = 0; i < 25000; ++i) long_text += (i % 3 ? "x" : "€");
  std::string first_20000;
  for (int i = 0; i < 20000; ++i) first_20000 += (i % 3 ? "x" : "€");
  struct Case {
    const char* name;
    std::string written;
    std::string read;
  };
  const Case cases[] = {
      {"plain", "Grüße 👋 from Qel", "Grüße 👋 from Qel"},
      {"25,000 characters", long_text, first_20000},
      {"a NUL ends it", std::string("before\0after", 12), "before"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(app, "write_clipboard", {{"text", c.written}}), "ok null") << c.name;
    EXPECT_EQ(call(app, "read_clipboard"), "ok " + to_compact(Json(c.read))) << c.name;
  }
}

TEST(GtkClipboard, AnImageIsNoText) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
  gdk_pixbuf_fill(image, 0x336699ff);
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
  g_object_unref(image);
  auto app = gtk_clipboard_shell();
  EXPECT_EQ(call(app, "read_clipboard"), "ok null");
}

}  // namespace
}  // namespace qel
