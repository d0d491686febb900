// Native file and folder dialogs. Each call returns at once; the answer comes later through
// `done`, on the main thread: a path, none when the user cancelled, or the dialog's error text.
// May be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"

namespace qel {

struct FileFilter {
  std::string name;                     // shown to the user, e.g. "Qel"
  std::vector<std::string> extensions;  // without dots: "json", "txt"
};

struct DialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_folder;
  std::string default_file_name;  // save dialog only
};

using DialogAnswer = Expected<std::optional<std::filesystem::path>, std::string>;
using DialogDone = std::function<void(DialogAnswer)>;

class DialogPort {
 public:
  virtual ~DialogPort() = default;
  virtual void open_file(DialogOptions options, DialogDone done) = 0;
  virtual void save_file(DialogOptions options, DialogDone done) = 0;
  virtual void pick_folder(DialogOptions options, DialogDone done) = 0;
};

}  // namespace qel
