// Waiting on a task for the answer of one of the shell's file dialogs.
#pragma once

#include "commands/app_handle.h"

namespace qel {

enum class DialogKind { Open, Save, Folder };

// The text of a dialog service that ended without giving any answer.
inline constexpr const char* kChannelClosedText = "channel closed";

// Shows the dialog and blocks the calling task (never the main thread, which answers it) until
// the user has answered: a path, none when cancelled, or the dialog's error text. A dialog
// service that drops the question without answering, or no dialog service, gives
// kChannelClosedText.
DialogAnswer wait_for_dialog(AppHandle& app, DialogKind kind, DialogOptions options);

}  // namespace qel
