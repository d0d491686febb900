#include "commands/clipboard_commands.h"

#include <cstddef>
#include <string>

#include "core/lang.h"
#include "core/text.h"

namespace qel {

namespace {

constexpr std::size_t kMaxClipboardChars = 20000;

// The clipboard text as the page gets it: up to the first NUL, bytes that are no UTF-8 as
// U+FFFD, at most 20,000 Unicode scalar values.
std::string page_text(std::string_view raw) {
  raw = raw.substr(0, raw.find('\0'));
  return first_chars(utf8_lossy(raw), kMaxClipboardChars);
}

}  // namespace

CommandResult read_clipboard_command(CommandContext& ctx) {
  ClipboardPort* clipboard = ctx.app->clipboard();
  if (!clipboard) return Json(nullptr);
  auto answer = answer_later(ctx);
  // Every failure (no text, the owner does not answer) is null.
  clipboard->read_text([answer](std::optional<std::string> text) {
    answer(text ? Json(page_text(*text)) : Json(nullptr));
  });
  return Json(nullptr);
}

CommandResult write_clipboard_command(CommandContext& ctx) {
  ClipboardPort* clipboard = ctx.app->clipboard();
  const Expected<void, std::string> written =
      clipboard ? clipboard->write_text(ctx.args.at("text").get_ref<const std::string&>())
                : unexpected(std::string(kClipboardBusyCause));
  if (!written) {
    return unexpected(std::string(tr("Kopieren nicht möglich", "Couldn’t copy")) + ": " +
                      written.error());
  }
  return Json(nullptr);
}

}  // namespace qel
