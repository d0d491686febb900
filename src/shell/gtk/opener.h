// Links and paths handed to the desktop through GIO's default-program launcher; a file is
// shown selected through the file manager's D-Bus interface
// (org.freedesktop.FileManager1), else its folder is opened.
#pragma once

#include "commands/opener_port.h"

namespace qel {

class GtkOpener : public OpenerPort {
 public:
  Expected<void, std::string> open_url(const std::string& url) override;
  Expected<void, std::string> open_path(const std::filesystem::path& path) override;
  Expected<void, std::string> reveal(const std::filesystem::path& file) override;
};

}  // namespace qel
