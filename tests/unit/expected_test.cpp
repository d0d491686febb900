// Expected<void, E>: success that carries nothing, or the error in its place.
#include <gtest/gtest.h>

#include <string>

#include "core/expected.h"

namespace qel {
namespace {

Expected<void, std::string> refuse_when(bool refuse) {
  if (refuse) return unexpected("refused");
  return {};
}

TEST(ExpectedVoid, SuccessCarriesNothingAndAFailureItsError) {
  const Expected<void, std::string> done = refuse_when(false);
  EXPECT_TRUE(done);
  EXPECT_TRUE(done.has_value());

  Expected<void, std::string> failed = refuse_when(true);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "refused");
  const std::string taken = std::move(failed).error();
  EXPECT_EQ(taken, "refused");

  EXPECT_TRUE((Expected<void, std::string>{}));  // a default one is a success
}

}  // namespace
}  // namespace qel
