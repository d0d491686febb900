// The desktop clipboard's text. Calls come on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/expected.h"

namespace qel {

// The causes a failed write reports.
inline constexpr const char* kClipboardBusyCause =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* kClipboardPlaceCause =
    "Unknown error while interacting with the clipboard: Could not place the specified text to "
    "the clipboard";

class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;
  // The clipboard's text, none when it holds none; the answer comes later on the main thread
  // (the clipboard's owner may be another program).
  virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;
  // Puts `text` on the clipboard; nothing on success, else the cause.
  virtual Expected<void, std::string> write_text(const std::string& text) = 0;
};

}  // namespace qel
