#include "shell/gtk/clipboard.h"

#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/main_thread.h"

namespace qel {

namespace {

using Done = std::function<void(std::optional<std::string>)>;

// Another program owns the clipboard and may be slow to answer for a moment: a read that
// brings no text is asked again, up to 6 times, 5 ms apart, on timers of the main loop.
constexpr int kTries = 6;
constexpr guint kRetryMs = 5;

struct Read {
  Done done;
  int tries = 0;
};

void request(Read* read);

gboolean retry(gpointer data) {
  request(static_cast<Read*>(data));
  return G_SOURCE_REMOVE;
}

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* read = static_cast<Read*>(data);
  if (!text && read->tries < kTries) {
    g_timeout_add(kRetryMs, retry, read);
    return;
  }
  std::unique_ptr<Read> owned(read);
  owned->done(text ? std::optional<std::string>(text) : std::nullopt);
}

void request(Read* read) {
  ++read->tries;
  // Asynchronous: the answer comes through the main loop; nothing runs a loop of its own here,
  // so no other command can run in the middle of this one.
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_text, read);
}

// The text we own on the clipboard, handed to whoever asks for it.
void on_get(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
  const auto* text = static_cast<const std::string*>(owner);
  gtk_selection_data_set_text(data, text->c_str(), static_cast<gint>(text->size()));
}

void on_clear(GtkClipboard*, gpointer owner) { delete static_cast<std::string*>(owner); }

}  // namespace

void GtkClipboardPort::read_text(Done done) {
  QEL_ASSERT_MAIN_THREAD();
  request(new Read{std::move(done)});
}

Expected<void, std::string> GtkClipboardPort::write_text(const std::string& text) {
  QEL_ASSERT_MAIN_THREAD();
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  // A text ends at its first NUL, as it does for every program that reads it.
  const std::string cut = text.substr(0, text.find('\0'));
  bool placed = false;
  for (int i = 0; i < kTries && !placed; ++i) {
    if (i) g_usleep(kRetryMs * 1000);
    auto* owned = new std::string(cut);
    placed = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), on_get,
                                         on_clear, owned);
    if (!placed) delete owned;
  }
  gtk_target_table_free(targets, count);
  if (!placed) return unexpected(std::string(kClipboardBusyCause));
  // Handed to a clipboard manager when the program ends, so the text outlives it.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

}  // namespace qel
