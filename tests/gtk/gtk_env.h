// What the GTK port tests share: a desktop of their own, set up before GTK starts.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace qel::test {

// The folder of this run's desktop files and the file that the recording "default program"
// appends each of its arguments to, one per line.
const std::filesystem::path& gtk_test_home();
std::filesystem::path opened_log();
// The lines of the log so far.
std::string opened_lines();

// Turns the main loop until `done()` holds, or gives up after a generous guard time against a
// hang (never a check of speed). True when `done()` holds.
bool turn_main_loop_until(const std::function<bool()>& done);

// True when the test runs on a private session bus of its own (dbus-run-session), so it may
// own names there.
bool private_session_bus();

}  // namespace qel::test
