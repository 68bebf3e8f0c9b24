/*
 * Raises a real SIGTERM in the test's own process and checks that both the flag and the stored
 * number report it.
 */
#include "platform/StopRequest.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(StopRequest, TheFirstRequestSetsTheFlagAndItsNumber) {
  // Static, so that the flag outlives the test body, which leaves the handlers installed.
  static std::atomic<bool> cancel{false};
  EXPECT_EQ(platform::StopRequestNumber(), 0);
  platform::InstallStopHandlers(cancel);
  EXPECT_FALSE(cancel.load());
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_TRUE(cancel.load());
  EXPECT_EQ(platform::StopRequestNumber(), SIGTERM);
}

}  // namespace
