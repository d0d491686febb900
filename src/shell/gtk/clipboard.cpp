#include "shell/gtk/clipboard.h"

#include <gtk/gtk.h>

#include "shell/gtk/main_thread.h"

namespace qel {

namespace {

using Done = std::function<void(std::optional<std::string>)>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* done = static_cast<Done*>(data);
  if (text) {
    (*done)(std::string(text));
  } else {
    (*done)(std::nullopt);
  }
  delete done;
}

}  // namespace

void GtkClipboardPort::read_text(Done done) {
  QEL_ASSERT_MAIN_THREAD();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(clipboard, on_text, new Done(std::move(done)));
}

std::optional<std::string> GtkClipboardPort::write_text(const std::string& text) {
  QEL_ASSERT_MAIN_THREAD();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  // Handed to a clipboard manager when the program ends, so the text outlives it.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return std::nullopt;
}

}  // namespace qel
