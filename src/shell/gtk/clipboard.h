// The desktop clipboard (CLIPBOARD selection) through GTK.
#pragma once

#include "commands/clipboard_port.h"

namespace qel {

class GtkClipboardPort : public ClipboardPort {
 public:
  void read_text(std::function<void(std::optional<std::string>)> done) override;
  Expected<void, std::string> write_text(const std::string& text) override;
};

}  // namespace qel
