// Waits in tests that end only if the code under test is right: a wait that never returns ends
// the test program with a failure that names what it waited for, instead of hanging the run.
#pragma once

#include <chrono>
#include <functional>
#include <source_location>
#include <string_view>

namespace qel::test {

// Far above what any of these waits takes on a loaded machine under the sanitizers; it bounds
// a hang, it measures nothing.
inline constexpr std::chrono::seconds kHangLimit{30};

// Runs `wait` on the calling thread. When it has not returned after `limit`, writes
// "<file>:<line>: Failure" and "no end after <limit> s of waiting for <what>" and ends the
// program with status 1: the threads stuck in the wait cannot be taken back, so the test
// cannot go on.
void finish_within(std::string_view what, const std::function<void()>& wait,
                   std::chrono::seconds limit = kHangLimit,
                   std::source_location where = std::source_location::current());

}  // namespace qel::test
