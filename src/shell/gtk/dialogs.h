// Native file and folder dialogs (GtkFileChooserNative: the desktop portal where there is one,
// else GTK's own), modal over the main window when it exists.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "commands/dialog_port.h"

namespace qel {

class GtkDialogs : public DialogPort {
 public:
  // `parent` gives the window the dialogs belong to (may answer null).
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  void open_file(DialogOptions options, DialogDone done) override;
  void save_file(DialogOptions options, DialogDone done) override;
  void pick_folder(DialogOptions options, DialogDone done) override;

 private:
  void run(GtkFileChooserAction action, DialogOptions options, DialogDone done);
  std::function<GtkWindow*()> parent_;
};

}  // namespace qel
