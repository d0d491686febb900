/*
 * Opens a dialog and blocks the calling thread until the answer arrives. Calling it on the main
 * thread would wait forever, since the answer is delivered there.
 */
#include "commands/dialog_wait.h"

#include <atomic>
#include <future>
#include <memory>

namespace qel {

DialogAnswer wait_for_dialog(AppHandle& app, DialogKind kind, DialogOptions options) {
  const DialogAnswer closed = unexpected(std::string(kChannelClosedText));
  DialogPort* dialogs = app.dialogs();
  if (!dialogs) return closed;
  // The promise lives in the callback: a callback dropped unanswered breaks it.
  struct Pending {
    std::promise<DialogAnswer> promise;
    std::atomic<bool> answered{false};
  };
  auto pending = std::make_shared<Pending>();
  std::future<DialogAnswer> answer = pending->promise.get_future();
  DialogDone done = [pending](DialogAnswer a) {
    // Only the first answer counts; a second set_value on the promise would throw.
    if (pending->answered.exchange(true)) return;
    pending->promise.set_value(std::move(a));
  };
  switch (kind) {
    case DialogKind::Open: dialogs->open_file(std::move(options), std::move(done)); break;
    case DialogKind::Save: dialogs->save_file(std::move(options), std::move(done)); break;
    case DialogKind::Folder: dialogs->pick_folder(std::move(options), std::move(done)); break;
  }
  // Gives up this function's share, so the callback alone keeps the promise alive. Otherwise a
  // dropped callback would not break it and the wait below would never end.
  pending.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return closed;
  }
}

}  // namespace qel
