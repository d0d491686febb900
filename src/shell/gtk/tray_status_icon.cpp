// The tray icon in the XEmbed system tray (GtkStatusIcon). GTK marks it deprecated in favour
// of StatusNotifier, which the program uses wherever a host runs; here it is the fallback for
// trays that only speak XEmbed, and the one kind that reports the left-click release.
#include <gtk/gtk.h>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/tray.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace qel {

namespace {

class StatusIconTray : public TrayPort {
 public:
  StatusIconTray(const std::vector<TrayMenuItem>& menu, const std::string& tooltip,
                 const std::filesystem::path& icon_file, TrayHandlers handlers)
      : handlers_(std::move(handlers)) {
    GdkPixbuf* image = nullptr;
    if (!icon_file.empty()) image = gdk_pixbuf_new_from_file(icon_file.c_str(), nullptr);
    icon_ = image ? gtk_status_icon_new_from_pixbuf(image)
                  : gtk_status_icon_new_from_icon_name("qel");
    if (image) g_object_unref(image);
    gtk_status_icon_set_title(icon_, "Qel");
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup), this);
    set_menu(menu);
    set_tooltip(tooltip);
    gtk_status_icon_set_visible(icon_, TRUE);
  }
  ~StatusIconTray() override {
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
    if (menu_) g_object_unref(menu_);
  }

  void set_menu(const std::vector<TrayMenuItem>& items) override {
    QEL_ASSERT_MAIN_THREAD();
    GtkWidget* menu = build_gtk_menu(items, &handlers_.on_menu);
    g_object_ref_sink(menu);
    if (menu_) g_object_unref(menu_);
    menu_ = menu;
  }

  void set_tooltip(const std::string& text) override {
    QEL_ASSERT_MAIN_THREAD();
    gtk_status_icon_set_tooltip_text(icon_, text.c_str());
  }

  // Only an XEmbed tray that took the icon in shows it.
  bool shown() const override { return gtk_status_icon_is_embedded(icon_); }

 private:
  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    if (event->type == GDK_BUTTON_RELEASE && event->button == GDK_BUTTON_PRIMARY &&
        self->handlers_.on_left_release) {
      self->handlers_.on_left_release();
    }
    return FALSE;
  }
  static void on_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    if (self->menu_) gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), nullptr);
  }

  TrayHandlers handlers_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace

std::unique_ptr<TrayPort> make_status_icon_tray(const std::vector<TrayMenuItem>& menu,
                                                const std::string& tooltip,
                                                const std::filesystem::path& icon_file,
                                                TrayHandlers handlers) {
  return std::make_unique<StatusIconTray>(menu, tooltip, icon_file, std::move(handlers));
}

}  // namespace qel

G_GNUC_END_IGNORE_DEPRECATIONS
