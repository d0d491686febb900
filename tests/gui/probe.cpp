// The GUI smoke test's helper: stands in for the parts of a desktop session the program talks
// to, and pokes the program the way a user would.
//
//   qel_gui_probe desktop LOG       a StatusNotifier watcher with a host and a notification
//                                   server on the session bus; writes "item <name><path>" for
//                                   each tray icon and "notify <summary>|<body>" for each
//                                   notification to LOG; runs until killed
//   qel_gui_probe tray-click LABEL  chooses the tray menu item LABEL of the newest tray icon
//   qel_gui_probe close-window XID  asks the window to close, as a window manager's close
//                                   button does (WM_DELETE_WINDOW)
#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description before on_watcher_call or
// on_watcher_property runs, and refuses undeclared names and wrong argument types itself. A method
// added to a handler must therefore be declared here too, or it is not reached.
const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Argument order matters here, because on_notifications_call picks Notify's arguments by position:
// counting from 0, the summary is input 3 and the body is input 4.
const char* kNotificationsXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// The state behind both D-Bus objects, handed to their handlers as the user data pointer. It lives
// on run_desktop's stack and needs no lock, since the handlers run one at a time on the thread
// that runs the main loop.
struct Desktop {
  FILE* log = nullptr;
  // Each entry is a bus name directly followed by an object path, in order of registration.
  // run_tray_click takes the last one as the newest, so new entries must go to the end.
  std::vector<std::string> items;
  // Starts at 1 because the notification protocol does not allow 0 as an id.
  guint32 next_id = 1;
};

void write_log(Desktop* d, const std::string& line) {
  std::fprintf(d->log, "%s\n", line.c_str());
  // The process runs until it is killed, so a line left in the stdio buffer would be lost, and a
  // test reading the log meanwhile would not see it.
  std::fflush(d->log);
}

void on_watcher_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                     gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    // Programs register either an object path on their own connection or a bus name. With sender
    // ":1.42", "/org/x/Item" becomes ":1.42/org/x/Item", while "org.x.App" becomes
    // "org.x.App/StatusNotifierItem", the usual path.
    std::string item = arg[0] == '/' ? std::string(sender) + arg
                                     : std::string(arg) + "/StatusNotifierItem";
    d->items.push_back(item);
    write_log(d, "item " + item);
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item.c_str()), nullptr);
  }
  // Null stands for an empty reply, which fits because neither declared method has an output.
  // Registering a host needs nothing beyond this answer.
  g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* name, GError**, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (std::strcmp(name, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder b;
    // Giving the full type up front lets an empty list still end as a valid "as" value;
    // run_tray_click then sees zero children.
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& i : d->items) g_variant_builder_add(&b, "s", i.c_str());
    return g_variant_builder_end(&b);
  }
  // Claims a host is present, so a program that asks before showing its tray icon goes ahead.
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  // Only ProtocolVersion is left at this point, as GDBus turns away undeclared property names.
  return g_variant_new_int32(0);
}

void on_notifications_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                           gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (std::strcmp(method, "Notify") == 0) {
    const gchar *summary = nullptr, *body = nullptr;
    // "&s" lends a pointer into params instead of copying, so nothing is freed here and the text
    // is valid only as long as params is.
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    write_log(d, std::string("notify ") + summary + "|" + body);
    // Each Notify gets a fresh id, even when the caller names an earlier notification to replace:
    // that argument is not read.
    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", d->next_id++));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    // "^as" reads a null-terminated string array, so the closing nullptr is required. Announcing
    // "body" tells clients that body text may be sent.
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(call,
                                          g_variant_new("(ssss)", "probe", "qel", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(call, nullptr);
  }
}

int run_desktop(const char* log_path) {
  Desktop d;
  // Opened for appending, so lines already in the log stay in place.
  d.log = std::fopen(log_path, "a");
  if (!d.log) return 2;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 2;
  GDBusNodeInfo* watcher = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  GDBusNodeInfo* notes = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
  GDBusInterfaceVTable watcher_vt{on_watcher_call, on_watcher_property, nullptr, {}};
  GDBusInterfaceVTable notes_vt{on_notifications_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", watcher->interfaces[0],
                                    &watcher_vt, &d, nullptr, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", notes->interfaces[0],
                                    &notes_vt, &d, nullptr, nullptr);
  // The names last, so whoever sees them finds the objects in place.
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr);
  // Incoming calls are dispatched from this loop, so nothing is answered until it runs. No code
  // here quits it, which keeps d alive for the handlers.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

// Reads one property with a blocking call of at most 5 seconds. The caller owns the returned
// value; on failure the reason goes to stderr and the result is null.
GVariant* get_property(GDBusConnection* bus, const char* name, const char* path,
                       const char* iface, const char* prop) {
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, name, path, "org.freedesktop.DBus.Properties",
                                            "Get", g_variant_new("(ss)", iface, prop),
                                            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                            nullptr, &error);
  if (!r) {
    std::fprintf(stderr, "probe: %s.%s: %s\n", iface, prop, error->message);
    g_error_free(error);
    return nullptr;
  }
  // Get wraps the value in a variant, "(v)". Unpacking it takes a reference of its own, so the
  // reply can be released before the value is returned.
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  return v;
}

// The id of the menu entry whose label (without mnemonic underscores) is `label`, or -1.
gint32 find_entry(GVariant* node, const std::string& label) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // A menu node is a tuple of id, property dictionary and child array. The "@" forms hand over
  // references to the last two, which are released at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  gint32 found = -1;
  const gchar* text = nullptr;
  // An entry with no label, such as a separator, makes the lookup fail. It cannot match then, but
  // its children are still searched.
  if (g_variant_lookup(props, "label", "&s", &text)) {
    std::string plain;
    for (const char* c = text; *c; ++c) {
      // A doubled underscore is a literal one and a single underscore only marks the mnemonic key:
      // "_Save__as" becomes "Save_as".
      if (*c == '_' && c[1] == '_') {
        plain += '_';
        ++c;
      } else if (*c != '_') {
        plain += *c;
      }
    }
    if (plain == label) found = id;
  }
  // Searches depth first and stops at the first match, so of two entries with the same label the
  // earlier one wins. Stopping relies on ids of real entries not being negative.
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    // Children arrive as an array of variants, so each must be unboxed before it has the tuple
    // shape the recursive call expects.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = find_entry(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

// Follows the chain a tray host would: the watcher's list gives the item, the item its menu path,
// the menu its layout, and the layout the id to click. Result 0 means that the program answered
// the click event, not that the action behind it has finished.
int run_tray_click(const std::string& label) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 2;
  GVariant* items = get_property(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
  if (!items || g_variant_n_children(items) == 0) {
    std::fprintf(stderr, "probe: no tray icon registered\n");
    return 1;
  }
  const gchar* newest = nullptr;
  g_variant_get_child(items, g_variant_n_children(items) - 1, "&s", &newest);
  std::string item = newest;
  std::size_t slash = item.find('/');
  // A bus name cannot contain a slash, so the first one starts the object path: ":1.42/org/x/Item"
  // splits into ":1.42" and "/org/x/Item".
  std::string name = item.substr(0, slash), path = item.substr(slash);

  GVariant* menu = get_property(bus, name.c_str(), path.c_str(), "org.kde.StatusNotifierItem",
                                "Menu");
  if (!menu) return 1;
  std::string menu_path = g_variant_get_string(menu, nullptr);

  // An empty list of property names asks GetLayout for all properties, the labels among them.
  const gchar* no_props[] = {nullptr};
  GError* error = nullptr;
  // Parent 0 is the menu's root and depth -1 asks for the whole tree, so entries in submenus can
  // be found too.
  GVariant* layout = g_dbus_connection_call_sync(
      bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii^as)", 0, -1, no_props), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      &error);
  if (!layout) {
    std::fprintf(stderr, "probe: GetLayout: %s\n", error->message);
    return 1;
  }
  // The reply holds the layout's revision first and the root node second, hence index 1.
  GVariant* root = g_variant_get_child_value(layout, 1);
  gint32 id = find_entry(root, label);
  if (id < 0) {
    std::fprintf(stderr, "probe: no menu item \"%s\"\n", label.c_str());
    return 1;
  }
  // Waiting for the reply makes sure that the event has reached the program before this process
  // exits.
  GVariant* done = g_dbus_connection_call_sync(
      bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!done) {
    std::fprintf(stderr, "probe: Event: %s\n", error->message);
    return 1;
  }
  return 0;
}

int run_close_window(const char* xid_text) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 2;
  // Base 0 takes the number as decimal or, with 0x in front, as hexadecimal: "42" and "0x2a" name
  // the same window.
  Window w = static_cast<Window>(std::strtoul(xid_text, nullptr, 0));
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  // With format 32 Xlib takes the data as an array of long, which is why the fields are set
  // through data.l even where long has 64 bits.
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends the event to the client that created the window, whatever events it
  // has selected.
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  // The round trip makes the server process the queued event before the connection is closed.
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return 0;
}

}  // namespace

// Exit codes tell a test what went wrong: 2 for bad usage or a missing log file, session bus or
// display, and 1 when tray-click cannot get through to its menu entry.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "desktop") == 0) return run_desktop(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "tray-click") == 0) return run_tray_click(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "close-window") == 0) return run_close_window(argv[2]);
  std::fprintf(stderr, "usage: %s desktop LOG | tray-click LABEL | close-window XID\n", argv[0]);
  return 2;
}
