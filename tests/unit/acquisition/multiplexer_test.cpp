// Multiplexer control codes and settling waits.
#include "core/instrument/multiplexer.h"

#include <gtest/gtest.h>

#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::instrument {
namespace {

TEST(MultiplexerTest, ControlCodesPullOneLineLow) {
  struct Case {
    int position;
    int on, off;
  };
  // Position p pulls bit 2p - 1 low for on and bit 2p - 2 low for off, so position 2 gives 0xF7
  // (bit 3) and 0xFB (bit 2). Positions outside 1 to 4 leave all lines high.
  const Case cases[] = {{1, 0xFD, 0xFE}, {2, 0xF7, 0xFB}, {3, 0xDF, 0xEF},
                        {4, 0x7F, 0xBF}, {0, 255, 255},   {5, 255, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(MuxControlCode(c.position, false), c.on) << c.position;
    EXPECT_EQ(MuxControlCode(c.position, true), c.off) << c.position;
  }
}

TEST(MultiplexerTest, SettlingByTimingLevel) {
  struct Case {
    int level, ms, expected;
  };
  // Level 0 doubles times above 25 ms, level 1 adds 50 above 50 ms, and level 2 takes half plus 40
  // above 100 ms (101 / 2 + 40 = 90 in integers). Otherwise the wait is 40 ms.
  const Case cases[] = {{0, 26, 52},   {0, 25, 40},  {0, 20, 40},  {1, 51, 101},  {1, 50, 40},
                        {1, 200, 250}, {2, 101, 90}, {2, 100, 40}, {2, 300, 190}, {7, 500, 40}};
  for (const auto& c : cases) {
    EXPECT_EQ(MuxSettlingMs(c.level, c.ms), c.expected) << c.level << "/" << c.ms;
  }
}

TEST(MultiplexerTest, SwitchWritesCodeReleasesAndWaits) {
  testing::EngineFixture f;
  f.st.Mux.Port = 0x378;
  f.st.XTimingLevel = 1;
  f.st.IntegrationMs = 200;
  SwitchMux(f.ctx, f.port, 2, false);
  ASSERT_EQ(f.port.writes.size(), 2u);
  EXPECT_EQ(f.port.writes[0].port, 888);
  EXPECT_EQ(f.port.writes[0].value, 247);
  EXPECT_EQ(f.port.writes[1].value, 255);
  EXPECT_EQ(f.port.writes[1].atMs - f.port.writes[0].atMs, 40);
  EXPECT_EQ(f.clock.MonotonicMs(), 40 + 250);

  f.port.writes.clear();
  SwitchMux(f.ctx, f.port, 3, true);
  EXPECT_EQ(f.port.writes[0].value, 239);
  EXPECT_EQ(f.port.writes[1].value, 255);
  // Switching off takes 80 ms in all: the 250 ms wait tied to the integration time applies to
  // switching on.
  EXPECT_EQ(f.clock.MonotonicMs(), 290 + 80);
}

}  // namespace
}  // namespace veridan::instrument
