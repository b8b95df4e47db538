// Read-out deadlines: allowance with its 7 s floor and even rounding, and the hour wrap.
#include "kvdll/src/deadline.h"

#include <gtest/gtest.h>

namespace veridan::kvdll {
namespace {

TEST(ReadoutAllowance, FloorMarginAndEvenRounding) {
  struct Case {
    int ms, divisor, frames, seconds;
  };
  const Case cases[] = {
      {100, 4, 1, 8},     // 7 s floor + 1.5 = 8.5 -> 8
      {10000, 8, 1, 62},  // 60 + 1.5 = 61.5 -> 62
      {3000, 4, 1, 10},   // 9 + 1.5 = 10.5 -> 10
      {3000, 4, 3, 28},   // 27 + 1.5 = 28.5 -> 28
      {5000, 4, 2, 32},   // 30 + 1.5 = 31.5 -> 32
      {1000, 64, 1, 50},  // 48 + 1.5 = 49.5 -> 50
      {2000, 4, 4, 26},   // 24 + 1.5 = 25.5 -> 26
      {-50, 4, 1, 8},     // nonsense times still get the floor
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadoutAllowance(c.ms, c.divisor, c.frames), c.seconds)
        << c.ms << " ms, divisor " << c.divisor << ", " << c.frames << " frames";
  }
}

TEST(ReadoutAllowance, HugeTimesDoNotOverflow) {
  EXPECT_GT(ReadoutAllowance(2000000000, 64, 1000), 0);
}

TEST(DeadlineReached, WrapsAtTheHourByTakingOff3599) {
  int deadline = 3605;  // set at second 3597 with 8 s allowed
  EXPECT_FALSE(DeadlineReached(deadline, 3599));
  EXPECT_EQ(deadline, 3605);
  EXPECT_FALSE(DeadlineReached(deadline, 5));
  EXPECT_EQ(deadline, 6);
  EXPECT_TRUE(DeadlineReached(deadline, 6));
}

TEST(DeadlineReached, PlainComparisonWithinTheHour) {
  int deadline = 108;
  EXPECT_FALSE(DeadlineReached(deadline, 107));
  EXPECT_TRUE(DeadlineReached(deadline, 108));
  EXPECT_TRUE(DeadlineReached(deadline, 2000));
  // Not above 3599: no wrap applies even when far ahead.
  int late = 3590;
  EXPECT_FALSE(DeadlineReached(late, 10));
  EXPECT_EQ(late, 3590);
}

}  // namespace
}  // namespace veridan::kvdll
