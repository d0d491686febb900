// The tray icon "main". Where a StatusNotifier host runs on the session bus (KDE, most panels,
// GNOME with its extension) it is an AppIndicator; elsewhere a GtkStatusIcon in the XEmbed
// tray, which also reports the left-click release. The icon follows the host: one that starts
// or ends later moves it to the other kind.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/tray_port.h"

namespace qel {

struct TrayHandlers {
  std::function<void(const std::string& id)> on_menu;  // an item was chosen
  std::function<void()> on_left_release;               // left button released on the icon
};

// `icon_file`: the program icon as a PNG file the panel can read (may be empty: the themed
// icon "qel" is used then).
std::unique_ptr<TrayPort> make_tray(const std::vector<TrayMenuItem>& menu,
                                    const std::string& tooltip,
                                    const std::filesystem::path& icon_file,
                                    TrayHandlers handlers);

// Whether a StatusNotifier host is registered on the session bus.
bool status_notifier_host_present();

// A GtkMenu of `items`; choosing an item calls `on_menu` with its id. Owned by the caller.
GtkWidget* build_gtk_menu(const std::vector<TrayMenuItem>& items,
                          const std::function<void(const std::string&)>* on_menu);

// The two kinds (tray_indicator.cpp, tray_status_icon.cpp).
std::unique_ptr<TrayPort> make_indicator_tray(const std::vector<TrayMenuItem>& menu,
                                              const std::string& tooltip,
                                              const std::filesystem::path& icon_file,
                                              TrayHandlers handlers);
std::unique_ptr<TrayPort> make_status_icon_tray(const std::vector<TrayMenuItem>& menu,
                                                const std::string& tooltip,
                                                const std::filesystem::path& icon_file,
                                                TrayHandlers handlers);

}  // namespace qel
