/*
 * Checks that finish_within returns once the given function ends, lets its exception through, and
 * ends the process with a failure that names the wait when time runs out.
 */
#include "support/deadline.h"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

namespace qel {
namespace {

using test::finish_within;

TEST(FinishWithin, AWaitThatEndsReturnsAndAThrowPassesThrough) {
  int ran = 0;
  finish_within("a wait that ends", [&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_THROW(finish_within("a wait that throws", [] { throw std::runtime_error("thrown"); }),
               std::runtime_error);
}

TEST(FinishWithinDeathTest, AWaitThatNeverEndsFailsTheTestNamingWhatItWaitedFor) {
  // The threadsafe style runs the test binary anew for the child, so threads of this process
  // cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(finish_within("the gate to open",
                            [] {
                              // Nothing counts this latch down, so only the time limit can end the
                              // wait.
                              std::latch gate(1);
                              gate.wait();
                            },
                            std::chrono::seconds(1)),
              ::testing::ExitedWithCode(1),
              "deadline_test.cpp:[0-9]+: Failure\nno end after 1 s of waiting for the gate to "
              "open\n");
}

}  // namespace
}  // namespace qel
