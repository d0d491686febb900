/*
 * Opens URLs and paths with the desktop's default programs and shows a file in the file manager.
 * Paths are first turned into file URIs, so open_url and open_path share launch_uri. Revealing
 * asks the file manager over the session bus without waiting; if that fails, on_show_items opens
 * the containing folder instead.
 */
#include "shell/gtk/opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "shell/gtk/main_thread.h"

namespace qel {

namespace {

// Starts `uri`'s default program through GIO, which starts the program itself: no shell ever
// sees the URI. Nothing on success, else GIO's error text.
Expected<void, std::string> launch_uri(const std::string& uri) {
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context),
                                                  &error);
  if (context) g_object_unref(context);
  if (ok) return {};
  std::string why = error ? error->message : "cannot open " + uri;
  if (error) g_error_free(error);
  return unexpected(std::move(why));
}

// `uri` set to the file URI of `path`; else GLib's error text.
Expected<void, std::string> path_uri(const std::filesystem::path& path, std::string& uri) {
  GError* error = nullptr;
  gchar* u = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
  if (!u) {
    std::string why = error ? error->message : "invalid path";
    if (error) g_error_free(error);
    return unexpected(std::move(why));
  }
  uri = u;
  g_free(u);
  return {};
}

// What the fallback needs after reveal has returned; on_show_items deletes it on both outcomes.
struct RevealCall {
  std::filesystem::path folder;
};

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<RevealCall*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    // No file manager speaks the interface: the folder at least.
    if (error) g_error_free(error);
    std::string uri;
    // The result is dropped: reveal has already reported success, so nobody is left to receive an
    // error.
    if (path_uri(call->folder, uri)) launch_uri(uri);
  }
  delete call;
}

}  // namespace

Expected<void, std::string> GtkOpener::open_url(const std::string& url) {
  QEL_ASSERT_MAIN_THREAD();
  return launch_uri(url);
}

Expected<void, std::string> GtkOpener::open_path(const std::filesystem::path& path) {
  QEL_ASSERT_MAIN_THREAD();
  std::string uri;
  if (auto made = path_uri(path, uri); !made) return made;
  return launch_uri(uri);
}

Expected<void, std::string> GtkOpener::reveal(const std::filesystem::path& file) {
  QEL_ASSERT_MAIN_THREAD();
  std::string uri;
  if (auto made = path_uri(file, uri); !made) return made;
  std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus the folder is opened directly, and here an error still reaches the
  // caller.
  if (!bus) return open_path(folder);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // g_variant_new uses up the builder, so it needs no clearing. The reply may take up to 5000 ms,
  // but the main loop keeps running meanwhile.
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         5000, nullptr, on_show_items, new RevealCall{folder});
  g_object_unref(bus);
  // Success means only that the request was sent, not that a file manager has shown the file.
  return {};
}

}  // namespace qel
