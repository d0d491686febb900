/*
 * Decodes the embedded PNG entries of the program icon into pixbufs and hands the list to GTK,
 * either as the default or for one window. Nothing is cached, so each call reads and decodes
 * again. Entries that fail are left out, and an empty list makes the setters return before
 * touching GTK.
 */
#include "shell/gtk/window_icon.h"

#include <string>

#include "shell/asset_table.h"
#include "shell/gtk/main_thread.h"

namespace qel {

namespace {

GdkPixbuf* decode_png(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                              bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf; this extra reference keeps it alive past the unref below and
    // passes to the caller.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // A loader must be closed before its last reference goes, also after a failure; closing a
    // closed one does nothing.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Widths 16 and 48 give -32, so 16 comes first.
gint by_width(gconstpointer a, gconstpointer b) {
  return gdk_pixbuf_get_width(GDK_PIXBUF(a)) - gdk_pixbuf_get_width(GDK_PIXBUF(b));
}

}  // namespace

GList* program_icon_list() {
  GList* list = nullptr;
  for (const AssetEntry* e : program_icons().entries()) {
    auto bytes = program_icons().read(e->key);
    if (!bytes) continue;
    if (GdkPixbuf* p = decode_png(*bytes)) list = g_list_prepend(list, p);
  }
  return g_list_sort(list, by_width);
}

bool set_default_window_icon() {
  GList* icons = program_icon_list();
  if (!icons) return false;
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
  return true;
}

void set_window_icon(GtkWindow* window) {
  QEL_ASSERT_MAIN_THREAD();
  if (!window) return;
  GList* icons = program_icon_list();
  if (!icons) return;
  gtk_window_set_icon_list(window, icons);  // the window keeps its own references
  g_list_free_full(icons, g_object_unref);
}

void window_icon_on_ready(GtkWindow* window) { set_window_icon(window); }

void window_icon_on_scale_change(GtkWindow* window) { set_window_icon(window); }

}  // namespace qel
