// Hands links and paths to the desktop: a web link to the browser, a folder to the file
// manager, a file shown selected in its folder. Calls come on the main thread and return at
// once; nothing on success, else the system's error text.
#pragma once

#include <filesystem>
#include <string>

#include "core/expected.h"

namespace qel {

class OpenerPort {
 public:
  virtual ~OpenerPort() = default;
  // A web link ("https://...") in the default browser.
  virtual Expected<void, std::string> open_url(const std::string& url) = 0;
  // A folder in the file manager, any other file in its default program.
  virtual Expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
  // The folder holding `file`, in the file manager, with `file` selected where the file manager
  // can do that.
  virtual Expected<void, std::string> reveal(const std::filesystem::path& file) = 0;
};

}  // namespace qel
