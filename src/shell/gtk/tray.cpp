/*
 * Picks one of two tray kinds by asking the session bus, and swaps them while the program runs.
 * The wrapping tray keeps its own copies of menu, tooltip, icon path and handlers, because a swap
 * destroys the inner tray and the next one is built from these copies. Both bus subscriptions lead
 * to the same choose(), which queries the bus again rather than relying on what the signal said.
 * The menu builder below serves both kinds.
 */
#include "shell/gtk/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "shell/gtk/main_thread.h"

namespace qel {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// `data` points at the caller's function object and is no copy, so that object must outlive the
// menu items; the trays pass the address of a member. The id travels with the item itself.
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
  // Blocks for at most 1000 ms. A timeout or bus error gives null, which leaves `present` false;
  // the property query below has a limit of its own.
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
      // "(v)" unpacks the variant and hands out a new reference, so `inner` and `reply` are
      // released separately.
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

// The menu comes back with a floating reference; both trays sink it and drop their own reference
// when the menu is replaced. Item order follows `items`, and an empty list gives an empty menu.
GtkWidget* build_gtk_menu(const std::vector<TrayMenuItem>& items,
                          const std::function<void(const std::string&)>* on_menu) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* w;
    if (item.separator()) {
      w = gtk_separator_menu_item_new();
    } else {
      w = gtk_menu_item_new_with_label(item.label.c_str());
      // The item owns this copy of the id and frees it when destroyed, so `items` may go as soon
      // as the menu is built.
      g_object_set_data_full(G_OBJECT(w), "qel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(on_item_activate),
                       const_cast<std::function<void(const std::string&)>*>(on_menu));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);
  return menu;
}

namespace {

// The icon of the kind the desktop offers now. It follows the StatusNotifier watcher's bus name
// (and its host's registration): a panel that starts after the program, or one that goes away,
// moves the icon over to the other kind with its menu and tooltip.
class FollowingTray : public TrayPort {
 public:
  FollowingTray(const std::vector<TrayMenuItem>& menu, std::string tooltip,
                std::filesystem::path icon_file, TrayHandlers handlers)
      : menu_(menu),
        tooltip_(std::move(tooltip)),
        icon_file_(std::move(icon_file)),
        handlers_(std::move(handlers)) {
    // Must come first: the other methods use `current_` without a null test.
    choose();
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                              on_name_change, on_name_change, this, nullptr);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_) {
      // A watcher can own its name before a host has registered. The name callback then still
      // finds no host, and this signal prompts the query that does.
      host_signal_ = g_dbus_connection_signal_subscribe(
          bus_, kWatcher, kWatcher, "StatusNotifierHostRegistered", "/StatusNotifierWatcher",
          nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, this, nullptr);
    }
  }
  // Both subscriptions carry a bare `this`, so they must end before the members go.
  ~FollowingTray() override {
    if (watch_) g_bus_unwatch_name(watch_);
    if (bus_) {
      if (host_signal_) g_dbus_connection_signal_unsubscribe(bus_, host_signal_);
      g_object_unref(bus_);
    }
  }

  void set_menu(const std::vector<TrayMenuItem>& items) override {
    QEL_ASSERT_MAIN_THREAD();
    menu_ = items;
    current_->set_menu(items);
  }
  void set_tooltip(const std::string& text) override {
    QEL_ASSERT_MAIN_THREAD();
    tooltip_ = text;
    current_->set_tooltip(text);
  }
  bool shown() const override { return current_->shown(); }

 private:
  void choose() {
    const bool host = status_notifier_host_present();
    // Repeated signals with the same answer keep the icon in place. Without the test of
    // `current_`, a first answer of false would equal the initial `indicator_` and no tray would
    // be made.
    if (current_ && host == indicator_) return;
    current_.reset();  // the old icon goes before the new one registers
    // The handlers are copied, not moved, since a later swap needs them again.
    current_ = host ? make_indicator_tray(menu_, tooltip_, icon_file_, handlers_)
                    : make_status_icon_tray(menu_, tooltip_, icon_file_, handlers_);
    indicator_ = host;
  }
  // The form with three parameters is called when the name vanishes, the one with four when it
  // appears; the callback type selects the overload.
  static void on_name_change(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FollowingTray*>(self)->choose();
  }
  static void on_name_change(GDBusConnection* c, const gchar* n, const gchar*, gpointer self) {
    on_name_change(c, n, self);
  }
  static void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant*, gpointer self) {
    static_cast<FollowingTray*>(self)->choose();
  }

  std::vector<TrayMenuItem> menu_;
  std::string tooltip_;
  std::filesystem::path icon_file_;
  TrayHandlers handlers_;
  std::unique_ptr<TrayPort> current_;
  // Means something only once `current_` is set: true for the indicator, false for the status
  // icon.
  bool indicator_ = false;
  guint watch_ = 0;
  GDBusConnection* bus_ = nullptr;
  guint host_signal_ = 0;
};

}  // namespace

std::unique_ptr<TrayPort> make_tray(const std::vector<TrayMenuItem>& menu,
                                    const std::string& tooltip,
                                    const std::filesystem::path& icon_file,
                                    TrayHandlers handlers) {
  return std::make_unique<FollowingTray>(menu, tooltip, icon_file, std::move(handlers));
}

}  // namespace qel
