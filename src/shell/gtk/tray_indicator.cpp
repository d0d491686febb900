// The tray icon as a StatusNotifierItem through libayatana-appindicator. Hosts open the menu on
// a click themselves; a middle click opens the window.
#include <libayatana-appindicator/app-indicator.h>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/tray.h"

namespace qel {

namespace {

class IndicatorTray : public TrayPort {
 public:
  IndicatorTray(const std::vector<TrayMenuItem>& menu, const std::string& tooltip,
                const std::filesystem::path& icon_file, TrayHandlers handlers)
      : handlers_(std::move(handlers)) {
    std::string icon_name = "qel";
    std::string theme_path;
    if (!icon_file.empty()) {
      icon_name = icon_file.stem().string();
      theme_path = icon_file.parent_path().string();
    }
    indicator_ = app_indicator_new_with_path("qel", icon_name.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             theme_path.empty() ? nullptr : theme_path.c_str());
    set_menu(menu);
    set_tooltip(tooltip);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  ~IndicatorTray() override {
    g_object_unref(indicator_);
    if (menu_) g_object_unref(menu_);
  }

  void set_menu(const std::vector<TrayMenuItem>& items) override {
    QEL_ASSERT_MAIN_THREAD();
    GtkWidget* menu = build_gtk_menu(items, &handlers_.on_menu);
    g_object_ref_sink(menu);
    // The old menu goes below; its first item must not stay the middle-click target.
    app_indicator_set_secondary_activate_target(indicator_, nullptr);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    // A middle click does what the first item does: open the window.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    if (children) {
      app_indicator_set_secondary_activate_target(indicator_, GTK_WIDGET(children->data));
    }
    g_list_free(children);
    if (menu_) g_object_unref(menu_);
    menu_ = menu;
  }

  void set_tooltip(const std::string& text) override {
    QEL_ASSERT_MAIN_THREAD();
    // StatusNotifier hosts show the title where a tooltip would be.
    app_indicator_set_title(indicator_, text.c_str());
  }

  // Made only while a StatusNotifier host runs (make_tray follows it).
  bool shown() const override { return true; }

 private:
  TrayHandlers handlers_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace

std::unique_ptr<TrayPort> make_indicator_tray(const std::vector<TrayMenuItem>& menu,
                                              const std::string& tooltip,
                                              const std::filesystem::path& icon_file,
                                              TrayHandlers handlers) {
  return std::make_unique<IndicatorTray>(menu, tooltip, icon_file, std::move(handlers));
}

}  // namespace qel
