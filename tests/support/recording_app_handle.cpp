/*
 * Turns each shell request into a line of text and appends it to one list through add(),
 * performing no real action. The mutex covers appending, clearing and copying, so a test may read
 * a snapshot while commands run on other threads.
 */
#include "support/recording_app_handle.h"

namespace qel::test {

std::vector<std::string> RecordingAppHandle::calls() const {
  std::lock_guard lk(m_);
  return calls_;
}

void RecordingAppHandle::clear() {
  std::lock_guard lk(m_);
  calls_.clear();
}

void RecordingAppHandle::add(std::string line) {
  std::lock_guard lk(m_);
  calls_.push_back(std::move(line));
}

void RecordingAppHandle::show_and_focus_window(const std::string& label) {
  add("show_and_focus " + label);
}
void RecordingAppHandle::rebuild_tray_menu() { add("rebuild_tray_menu"); }
void RecordingAppHandle::save_window_geometry() { add("save_window_geometry"); }
void RecordingAppHandle::exit_program(int code) { add("exit " + std::to_string(code)); }

}  // namespace qel::test
