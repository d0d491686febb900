/*
 * Shows native file choosers and hands the answer to a callback instead of waiting for it. The
 * three public calls differ only in the chooser action and meet in run, which builds the dialog on
 * the main thread, whichever thread asked. The caller's callback travels in a heap-allocated
 * Pending to on_response, which turns the outcome into an answer and frees both dialog and
 * Pending.
 */
#include "shell/gtk/dialogs.h"

#include "core/lang.h"
#include "shell/gtk/main_thread.h"

namespace qel {

namespace {

struct Pending {
  DialogDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Success without a path: the answer for every response other than accept.
  DialogAnswer answer{std::optional<std::filesystem::path>()};
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    char* name = gtk_file_chooser_get_filename(chooser);
    if (name) {
      answer = DialogAnswer{std::optional<std::filesystem::path>(name)};
      g_free(name);
    } else {
      answer = unexpected(std::string(
          tr("Die Auswahl ist keine lokale Datei.", "The selection is not a local file.")));
    }
  }
  // The callback is moved out and everything of this dialog released first, so it runs last and
  // may open another dialog.
  DialogDone done = std::move(pending->done);
  delete pending;
  g_object_unref(dialog);
  if (done) done(std::move(answer));
}

}  // namespace

void GtkDialogs::open_file(DialogOptions options, DialogDone done) {
  run(GTK_FILE_CHOOSER_ACTION_OPEN, std::move(options), std::move(done));
}

void GtkDialogs::save_file(DialogOptions options, DialogDone done) {
  run(GTK_FILE_CHOOSER_ACTION_SAVE, std::move(options), std::move(done));
}

void GtkDialogs::pick_folder(DialogOptions options, DialogDone done) {
  run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(options), std::move(done));
}

void GtkDialogs::run(GtkFileChooserAction action, DialogOptions options, DialogDone done) {
  run_on_main([this, action, options = std::move(options), done = std::move(done)]() mutable {
    GtkWindow* parent = parent_ ? parent_() : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(options.title.c_str(), parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Modal only over a parent; without one there is no window to block.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
    for (const auto& f : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        // Extensions come without the dot: "png" becomes the pattern "*.png".
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
    if (options.start_folder) {
      gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!options.default_file_name.empty()) {
        gtk_file_chooser_set_current_name(chooser, options.default_file_name.c_str());
      }
    }
    // From here the Pending belongs to on_response, which deletes it.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

}  // namespace qel
