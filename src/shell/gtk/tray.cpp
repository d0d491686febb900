#include "shell/gtk/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace qel {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto* on_menu = static_cast<const std::function<void(const std::string&)>*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qel-id"));
  if (id && on_menu && *on_menu) (*on_menu)(id);
}

}  // namespace

bool status_notifier_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool present = false;
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (owner) {
    gboolean has = FALSE;
    g_variant_get(owner, "(b)", &has);
    g_variant_unref(owner);
    present = has;
  }
  if (present) {
    // A watcher without any host shows nothing; when it cannot say, trust it.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply) {
      GVariant* inner = nullptr;
      g_variant_get(reply, "(v)", &inner);
      if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) {
        present = g_variant_get_boolean(inner);
      }
      if (inner) g_variant_unref(inner);
      g_variant_unref(reply);
    }
  }
  g_object_unref(bus);
  return present;
}

GtkWidget* build_gtk_menu(const std::vector<TrayMenuItem>& items,
                          const std::function<void(const std::string&)>* on_menu) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* w;
    if (item.separator()) {
      w = gtk_separator_menu_item_new();
    } else {
      w = gtk_menu_item_new_with_label(item.label.c_str());
      g_object_set_data_full(G_OBJECT(w), "qel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(on_item_activate),
                       const_cast<std::function<void(const std::string&)>*>(on_menu));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);
  return menu;
}

std::unique_ptr<TrayPort> make_tray(const std::vector<TrayMenuItem>& menu,
                                    const std::string& tooltip,
                                    const std::filesystem::path& icon_file,
                                    TrayHandlers handlers) {
  if (status_notifier_host_present()) {
    return make_indicator_tray(menu, tooltip, icon_file, std::move(handlers));
  }
  return make_status_icon_tray(menu, tooltip, icon_file, std::move(handlers));
}

}  // namespace qel
