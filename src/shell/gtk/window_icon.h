// The window icon: the program icon in every size it comes in, so the window manager and the
// panel pick the one that fits the window's scale. Set when a window is ready and again when
// its scale factor changes.
#pragma once

#include <gtk/gtk.h>

namespace qel {

// The program icon in all sizes, smallest first (owned by the caller: g_list_free_full with
// g_object_unref). Empty when no icon could be decoded.
GList* program_icon_list();

// The default icon of every window the program makes; false when there is none.
bool set_default_window_icon();

// Sets `window`'s icons from the program icon; failures leave the window as it was.
void set_window_icon(GtkWindow* window);
void window_icon_on_ready(GtkWindow* window);
void window_icon_on_scale_change(GtkWindow* window);

}  // namespace qel
