// Recording fakes of the desktop shell's ports: the main window, the tray icon, dialogs, the
// opener and the clipboard. Each writes down what it was asked, in order, and answers what the
// test set up.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/clipboard_port.h"
#include "commands/dialog_port.h"
#include "commands/opener_port.h"
#include "shell/tray_port.h"
#include "shell/window_port.h"

namespace qel::test {

class FakeWindow : public WindowPort {
 public:
  // What the window reports; tests set these.
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  std::optional<std::pair<double, double>> size = std::make_pair(1120.0, 760.0);
  std::optional<std::pair<double, double>> position = std::make_pair(100.0, 80.0);
  double scale = 1;
  std::vector<MonitorArea> monitor_list = {{0, 0, 1920, 1080}};

  // Every operation as one word: "show", "hide", "focus", "minimize", "unminimize",
  // "maximize", "unmaximize".
  std::vector<std::string> calls() const;
  void clear_calls();

  void show() override;
  void hide() override;
  void focus() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  bool is_visible() const override { return visible; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return minimized; }
  std::optional<std::pair<double, double>> inner_size() const override { return size; }
  std::optional<std::pair<double, double>> outer_position() const override { return position; }
  double scale_factor() const override { return scale; }
  std::vector<MonitorArea> monitors() const override { return monitor_list; }

 private:
  void add(const char* call);
  mutable std::mutex m_;
  std::vector<std::string> calls_;
};

class FakeTrayIcon : public TrayPort {
 public:
  bool is_shown = true;  // what shown() answers; tests set it

  void set_menu(const std::vector<TrayMenuItem>& items) override;
  void set_tooltip(const std::string& text) override;
  bool shown() const override { return is_shown; }
  // The menus set so far, and the last tooltip.
  std::vector<std::vector<TrayMenuItem>> menus() const;
  std::optional<std::string> tooltip() const;

 private:
  mutable std::mutex m_;
  std::vector<std::vector<TrayMenuItem>> menus_;
  std::optional<std::string> tooltip_;
};

// Answers each dialog with the next queued answer, cancelled when none is queued.
class FakeDialogs : public DialogPort {
 public:
  struct Asked {
    std::string kind;  // "open", "save", "folder"
    DialogOptions options;
  };
  // A picked path, a cancel (none) or the dialog's error text.
  void queue(DialogAnswer answer);
  // The next dialog lets go of its answer callback without ever calling it.
  void queue_no_answer();
  std::vector<Asked> asked() const;

  void open_file(DialogOptions options, DialogDone done) override;
  void save_file(DialogOptions options, DialogDone done) override;
  void pick_folder(DialogOptions options, DialogDone done) override;

 private:
  void answer(const char* kind, DialogOptions options, DialogDone done);
  mutable std::mutex m_;
  std::deque<std::optional<DialogAnswer>> answers_;  // none: never answers
  std::vector<Asked> asked_;
};

class FakeOpener : public OpenerPort {
 public:
  // Set to make every call fail with this text.
  std::optional<std::string> failure;
  void set_failure(std::optional<std::string> text);

  // Each call as "url <link>", "path <path>" or "reveal <path>".
  std::vector<std::string> calls() const;
  void clear_calls();

  Expected<void, std::string> open_url(const std::string& url) override;
  Expected<void, std::string> open_path(const std::filesystem::path& path) override;
  Expected<void, std::string> reveal(const std::filesystem::path& file) override;

 private:
  Expected<void, std::string> add(std::string call);
  mutable std::mutex m_;
  std::vector<std::string> calls_;
};

// A clipboard in memory; every call may come from any thread.
class FakeClipboard : public ClipboardPort {
 public:
  // What the clipboard holds (none: no text).
  void set_text(std::optional<std::string> text);
  std::optional<std::string> text() const;
  // Set to make writes fail with this cause.
  void set_write_failure(std::optional<std::string> cause);
  // The texts written, in order.
  std::vector<std::string> written() const;

  void read_text(std::function<void(std::optional<std::string>)> done) override;
  Expected<void, std::string> write_text(const std::string& t) override;

 private:
  mutable std::mutex m_;
  std::optional<std::string> text_;
  std::optional<std::string> write_failure_;
  std::vector<std::string> written_;
};

}  // namespace qel::test
