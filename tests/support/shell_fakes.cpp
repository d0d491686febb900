/*
 * In-memory fakes of the desktop shell that record what they are asked and answer from what the
 * test set beforehand. Each guards its records with its own mutex and returns copies, so a test
 * can inspect them while other threads make calls. Callbacks run on the calling thread before the
 * call returns, with the lock released.
 */
#include "support/shell_fakes.h"

namespace qel::test {

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lk(m_);
  return calls_;
}

void FakeWindow::clear_calls() {
  std::lock_guard lk(m_);
  calls_.clear();
}

void FakeWindow::add(const char* call) {
  std::lock_guard lk(m_);
  calls_.emplace_back(call);
}

// The call is logged before the flag changes, and add() has released the lock by then: the mutex
// covers the log, not the flag. The other state changes below follow the same order.
void FakeWindow::show() {
  add("show");
  visible = true;
}
void FakeWindow::hide() {
  add("hide");
  visible = false;
}
void FakeWindow::focus() { add("focus"); }
void FakeWindow::minimize() {
  add("minimize");
  minimized = true;
}
void FakeWindow::unminimize() {
  add("unminimize");
  minimized = false;
}
void FakeWindow::maximize() {
  add("maximize");
  maximized = true;
}
void FakeWindow::unmaximize() {
  add("unmaximize");
  maximized = false;
}

void FakeTrayIcon::set_menu(const std::vector<TrayMenuItem>& items) {
  std::lock_guard lk(m_);
  // Every menu is kept, so a test can count rebuilds and compare them; the tooltip below keeps
  // just the latest text.
  menus_.push_back(items);
}

void FakeTrayIcon::set_tooltip(const std::string& text) {
  std::lock_guard lk(m_);
  tooltip_ = text;
}

std::vector<std::vector<TrayMenuItem>> FakeTrayIcon::menus() const {
  std::lock_guard lk(m_);
  return menus_;
}

std::optional<std::string> FakeTrayIcon::tooltip() const {
  std::lock_guard lk(m_);
  return tooltip_;
}

void FakeDialogs::queue(DialogAnswer answer) {
  std::lock_guard lk(m_);
  answers_.push_back(std::move(answer));
}

void FakeDialogs::queue_no_answer() {
  std::lock_guard lk(m_);
  // A null entry takes a place in the queue like a real answer. After queue(x) and
  // queue_no_answer(), the first dialog gets x, the second is left open, and the third gets the
  // default.
  answers_.push_back(std::nullopt);
}

std::vector<FakeDialogs::Asked> FakeDialogs::asked() const {
  std::lock_guard lk(m_);
  return asked_;
}

void FakeDialogs::answer(const char* kind, DialogOptions options, DialogDone done) {
  // The default for an empty queue is an answer that holds no path. This differs from a null `a`,
  // which means that `done` is not called at all.
  std::optional<DialogAnswer> a = DialogAnswer{std::optional<std::filesystem::path>()};
  {
    std::lock_guard lk(m_);
    asked_.push_back({kind, std::move(options)});
    if (!answers_.empty()) {
      a = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  if (!a) return;  // `done` goes unanswered
  // Runs after the lock is released, so the callback may open another dialog or queue an answer
  // without deadlock.
  if (done) done(std::move(*a));
}

void FakeDialogs::open_file(DialogOptions options, DialogDone done) {
  answer("open", std::move(options), std::move(done));
}
void FakeDialogs::save_file(DialogOptions options, DialogDone done) {
  answer("save", std::move(options), std::move(done));
}
void FakeDialogs::pick_folder(DialogOptions options, DialogDone done) {
  answer("folder", std::move(options), std::move(done));
}

std::vector<std::string> FakeOpener::calls() const {
  std::lock_guard lk(m_);
  return calls_;
}

void FakeOpener::clear_calls() {
  std::lock_guard lk(m_);
  calls_.clear();
}

void FakeOpener::set_failure(std::optional<std::string> text) {
  std::lock_guard lk(m_);
  failure = std::move(text);
}

// The call is recorded even when it then fails, so calls() shows attempts, not successes. A
// failure text applies to every call until set_failure() replaces or clears it.
Expected<void, std::string> FakeOpener::add(std::string call) {
  std::lock_guard lk(m_);
  calls_.push_back(std::move(call));
  if (failure) return unexpected(*failure);
  return {};
}

Expected<void, std::string> FakeOpener::open_url(const std::string& url) {
  return add("url " + url);
}
Expected<void, std::string> FakeOpener::open_path(const std::filesystem::path& path) {
  return add("path " + path.string());
}
Expected<void, std::string> FakeOpener::reveal(const std::filesystem::path& file) {
  return add("reveal " + file.string());
}

// Sets the content as if another program had copied it: written() does not list it.
void FakeClipboard::set_text(std::optional<std::string> text) {
  std::lock_guard lk(m_);
  text_ = std::move(text);
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lk(m_);
  return text_;
}

void FakeClipboard::set_write_failure(std::optional<std::string> cause) {
  std::lock_guard lk(m_);
  write_failure_ = std::move(cause);
}

std::vector<std::string> FakeClipboard::written() const {
  std::lock_guard lk(m_);
  return written_;
}

void FakeClipboard::read_text(std::function<void(std::optional<std::string>)> done) {
  // text() takes and releases the lock before `done` starts, so the callback may use the clipboard
  // again. `done` must hold a function, as an empty one throws.
  done(text());
}

Expected<void, std::string> FakeClipboard::write_text(const std::string& t) {
  std::lock_guard lk(m_);
  // A refused write leaves both the content and written() as they were, unlike the opener, which
  // records failed calls too.
  if (write_failure_) return unexpected(*write_failure_);
  text_ = t;
  written_.push_back(t);
  return {};
}

}  // namespace qel::test
