// Tick steps, first ticks, labels and screen positions of the graph against hand-worked values.
#include "core/graph/geometry.h"

#include <gtest/gtest.h>

namespace veridan::graph {
namespace {

TEST(TickStep, SpanBoundaries) {
  struct Case {
    double span, step;
  } cases[] = {{2.99, 0.5}, {3, 1},    {11.9, 1}, {12, 5},    {59.9, 5},
               {60, 10},    {119, 10}, {120, 20}, {239, 20},  {240, 25},
               {274, 25},   {275, 50}, {599, 50}, {600, 100}, {1500, 100}};
  for (const auto& c : cases) EXPECT_EQ(TickStep(c.span), c.step) << "span " << c.span;
}

TEST(FirstTick, WalksFromHundred) {
  struct Case {
    double start, step, first;
  } cases[] = {
      {250, 50, 250},                      // 250 lies in (200, 250]
      {251, 50, 300},      {99, 50, 100},  // below 100: the walk never matches and ends at 100
      {350.3, 100, 400},   {1999, 100, 2000}, {2500, 100, 100},  // beyond 2000 the walk gives up
      {402.2, 0.5, 402.5}, {100, 5, 100},  // 100 is never above a tick: the walk ends at 100
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(FirstTick(c.start, c.step), c.first) << c.start << " step " << c.step;
  }
}

TEST(Labels, XAndYFormats) {
  EXPECT_EQ(XTickLabel(50, 5), " 50");
  EXPECT_EQ(XTickLabel(402.5, 0.5), "402.5");
  EXPECT_EQ(XTickLabel(1200, 100), "1200");
  struct Case {
    double full;
    int decimals, width;
  } cases[] = {{65536, 0, 3}, {4, 0, 3},    {3.5, 1, 3},  {1, 1, 3},
               {0.5, 2, 3},   {0.01, 2, 3}, {0.005, 3, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(YLabelDecimals(c.full), c.decimals) << c.full;
    EXPECT_EQ(YLabelWidth(c.full), c.width) << c.full;
  }
}

TEST(Labels, YTicksGetTheDecimalsTheirPositionsNeed) {
  // Ticks at 1, 3/4, 1/2, 1/4 and 0 of the full scale, worked by hand.
  struct Case {
    std::vector<double> values;
    int minimum, decimals;
  } cases[] = {
      {{1.0, 0.75, 0.5, 0.25, 0.0}, 1, 2},              // Watts full scale 1: 0.75, not "0.8"
      {{3.0, 2.25, 1.5, 0.75, 0.0}, 1, 2},              // absorbance 3: 2.25 and 0.75
      {{4000, 3000, 2000, 1000, 0}, 0, 0},              // counts stay whole
      {{65535, 49151.25, 32767.5, 16383.75, 0}, 0, 0},  // 0.25 count of 16384 is nothing
      {{0.1, 0.075, 0.05, 0.025, 0.0}, 2, 3},           // a 0.1 W/m2/nm LED
      {{1.0 / 3, 0.25, 1.0 / 6, 1.0 / 12, 0}, 2, 3},    // 0.333 is 0.4 % of 0.083 off
      {{1.0 / 3, 0.25, 1.0 / 6, 1.0 / 12, 0}, 0, 3},    // never more than three extra
      {{0.0003, 0.000225, 0.00015, 0.000075, 0}, 3, 6},
      {{2.0, 1.5, 1.0, 0.5, 0.0}, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YTickDecimals(c.values, c.minimum), c.decimals) << c.values[1];
  }
}

TEST(Raman, ShiftAndRoundedLabels) {
  // 10^7/532 - 10^7/550 = 18796.99 - 18181.82 = 615.17 cm-1
  EXPECT_NEAR(RamanShift(532, 550), 615.17, 0.01);
  EXPECT_EQ(RamanShift(0, 550), 0.0);
  EXPECT_EQ(RamanShift(1, 550), 0.0);
  EXPECT_EQ(RamanTickLabel(1234), 1230);
  EXPECT_EQ(RamanTickLabel(1235), 1240);
  EXPECT_EQ(RamanTickLabel(1239.6), 1240);
  EXPECT_EQ(RamanTickLabel(1230), 1230);
}

TEST(Screen, PositionsAndClamping) {
  // Client 1000 x 600, plot left 35, bottom 52, top margin 30, full range 0..2050.
  const double sx = PlotScaleX(1000, 35, 2050);
  EXPECT_DOUBLE_EQ(sx, 964.0 / 2050.0);
  EXPECT_EQ(ScreenX(0, 0, sx, 35), 35);
  EXPECT_EQ(ScreenX(1000, 0, sx, 35), 35 + 470);  // 1000 * 0.47024 = 470.2
  EXPECT_EQ(ScreenX(2050, 0, sx, 35), 35 + 964);
  EXPECT_EQ(ScreenX(600, 500, sx, 35), 35 + 47);  // zoomed: 100 * 0.47024 = 47.02
  const double sy = 518.0 / 65536.0;
  EXPECT_EQ(ScreenY(32768, 0, sy, 600, 52), 600 - 52 - 259);
  EXPECT_EQ(ScreenY(0, 0, sy, 600, 52), 548);
  EXPECT_EQ(ScreenY(-500, 0, sy, 600, 52), 548);         // below: bottom edge
  EXPECT_EQ(ScreenY(1e9, 0, sy, 600, 52), 0);            // above: clamped to the top
  EXPECT_EQ(ScreenY(0.5, -1, 100, 600, 52), 548 - 150);  // range -1..: h = 1.5 * 100
  EXPECT_EQ(PlotScaleX(1000, 35, 0), 0.0);
}

TEST(Screen, TickXAndYLevels) {
  const double sx = 964.0 / 2050.0;
  // floor(1000 * 0.47024 + 35 + 1 - 0) = floor(506.2) = 506
  EXPECT_EQ(TickX(1000, sx, 35, 0), 506);
  EXPECT_EQ(TickX(1000, 2.0, 35, 900), 236);  // 2000 + 36 - 1800
  EXPECT_EQ(YTickY(0, 30, 600, 52), 30);
  EXPECT_EQ(YTickY(1, 30, 600, 52), 30 + 129);  // 518 / 4 = 129.5 -> 129
  EXPECT_EQ(YTickY(2, 30, 600, 52), 30 + 259);
  EXPECT_EQ(YTickY(4, 30, 600, 52), 548);
}

TEST(Drag, ZoomRangeAndCursor) {
  const double sx = 0.5;  // two detector pixels per screen pixel
  // From x 135 to 335 with plot left 35: pixels 200..600.
  auto r = ZoomFromDrag(0, 135, 335, 35, sx);
  EXPECT_EQ(r.start, 200);
  EXPECT_EQ(r.end, 600);
  auto back = ZoomFromDrag(0, 335, 135, 35, sx);  // right to left gives the same range
  EXPECT_EQ(back.start, 200);
  EXPECT_EQ(back.end, 600);
  auto edge = ZoomFromDrag(1800, 35, 2000, 35, 1.0);  // past the right edge
  EXPECT_EQ(edge.start, 1800);
  EXPECT_EQ(edge.end, 2050);
  auto nested = ZoomFromDrag(100, 45, 55, 35, 2.0);  // zoomed: offsets add to the start
  EXPECT_EQ(nested.start, 105);
  EXPECT_EQ(nested.end, 110);
  EXPECT_EQ(PixelAtX(136, 0, 35, sx), 202);
  EXPECT_EQ(CursorXAtX(136, 35, 0.75), 35 + 100);  // floor(101/0.75)=134 -> floor(100.5)
}

TEST(Captions, YLettersByModeAndUnit) {
  auto letters = [](YCaptionInput in) {
    std::string s;
    for (const auto& l : YCaptionFor(in).letters) s += l;
    s += "|";
    for (const auto& l : YCaptionFor(in).suffix) s += l;
    return s;
  };
  EXPECT_EQ(letters({1}), "COUNTS|");
  EXPECT_EQ(letters({2}), "ABSORB|");
  EXPECT_EQ(letters({3}), "TRANS%|");
  EXPECT_EQ(letters({4}), "|");
  EXPECT_EQ(letters({5, 1, false, true}), " WATTS|/M^2");
  EXPECT_EQ(letters({5, 100, false, true}), "uWATTS|/CM^2");
  EXPECT_EQ(letters({5, 1, true, false}), "  W/SR|");
  EXPECT_EQ(letters({5, 1, false, true, true}), "uMOLES|/M^2");
  EXPECT_EQ(letters({5, 1, true, false, false, true}), "CANDELA|");
  EXPECT_EQ(letters({5, 1, false, true, false, true, 0.0929}), "  fc  |/M^2");
  EXPECT_EQ(letters({5, 1, false, false, true, true}), " LUMEN|");  // lux wins over mmole
  EXPECT_EQ(XCaption(true, 60001, 0),
            "S p e c t r a l   T i m e   S e r i e s   i n  M i n u t e s");
  EXPECT_EQ(XCaption(true, 60000, 0),
            "S p e c t r a l   T i m e   S e r i e s   i n  S e c o n d s");
  EXPECT_EQ(XCaption(false, 0, 785), "R a m a n   S h i f t  [c m - 1]");
  EXPECT_EQ(XCaption(false, 0, 1), "W a v e l e n g t h   i n   N a n o m e t e r s");
}

}  // namespace
}  // namespace veridan::graph
