// Frame conversion and finishing rules, checked against hand-computed values.
#include "kvdll/src/readout.h"

#include <gtest/gtest.h>

namespace veridan::kvdll {
namespace {

// raw word i holds 10 + i, so a delivered value names the raw word it came from.
RawFrameWords Ramp() {
  RawFrameWords raw{};
  for (int i = 0; i < kSpectrumLength; ++i) raw[i] = static_cast<std::uint16_t>(10 + i);
  return raw;
}

// One row of the alignment table: type, version, stype and clock divisor go in, and the expected
// shift in raw words comes out.
struct AlignCase {
  int type, ver, stype, divisor;
  int offset;  // delivered pixel k = raw k + offset
};

TEST(ConvertFrame, AlignmentFollowsDetectorClockTable) {
  const AlignCase cases[] = {
      {1, 3, 3, 4, 2}, {1, 3, 3, 8, 1}, {1, 3, 3, 16, 0}, {1, 3, 3, 32, 2}, {1, 3, 3, 64, 2},
      {3, 4, 3, 4, 2}, {2, 4, 3, 8, 1}, {1, 4, 2, 4, 1},  {4, 4, 1, 8, 1},  {1, 4, 2, 16, 0},
      {5, 4, 3, 4, 2}, {6, 4, 3, 8, 1}, {5, 3, 3, 4, 2},  {5, 2, 3, 8, 0},  {6, 3, 3, 16, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " ver " << c.ver << " stype "
                                      << c.stype << " div " << c.divisor);
    // Fresh buffers for every row, so nothing carries over from an earlier alignment.
    RawFrameWords raw = Ramp(), staging{};
    Spectrum scan{};
    ConvertSettings s{c.type, c.ver, c.stype, c.divisor, true, false, false};
    // Starts with no frames accumulated and one scan to average, so the converted frame is stored
    // as it is.
    Accumulation acc{0, 1};
    ConvertFrame(raw, staging, scan, s, acc);
    EXPECT_EQ(acc.framesAccumulated, 1);
    if (c.type == 2 || c.type == 4) {
      // Types 2 and 4 spread half-length data over the spectrum: even pixel 2m takes aligned word
      // m, so pixel 4 shows word 2 plus the shift.
      EXPECT_FLOAT_EQ(scan[4], 10 + 2 + c.offset);  // even pixel 4 is aligned word 2
    } else {
      for (int k : {0, 1, 700, 2040}) EXPECT_FLOAT_EQ(scan[k], 10 + k + c.offset) << k;
    }
  }
}

// With a shift of 2, pixel k takes raw word k + 2. Pixel 2048 gets the last raw word, 2050, and
// the two pixels after it have no source, so they show what staging held before, here 7.
TEST(ConvertFrame, StagingWordsBeyondTheShiftKeepTheirPreviousContent) {
  RawFrameWords raw = Ramp(), staging{};
  staging.fill(7);
  Spectrum scan{};
  Accumulation acc{0, 1};
  ConvertFrame(raw, staging, scan, {1, 3, 3, 4, true, false, false}, acc);
  EXPECT_FLOAT_EQ(scan[2048], 10 + 2050);
  EXPECT_FLOAT_EQ(scan[2049], 7);
  EXPECT_FLOAT_EQ(scan[2050], 7);
}

TEST(ConvertFrame, MarkerOrSwitchTurnsAlignmentOff) {
  // The two passes turn alignment off in different ways: first the shift is requested but the
  // marker is set, then there is no marker and no request. Pixel 0 stays raw word 0 in both.
  for (bool marker : {true, false}) {
    RawFrameWords raw = Ramp(), staging{};
    Spectrum scan{};
    Accumulation acc{0, 1};
    ConvertFrame(raw, staging, scan,
                 {1, 3, 3, 4, /*xtShift=*/marker, false, /*hotMapMarker=*/marker}, acc);
    EXPECT_FLOAT_EQ(scan[0], 10);
    EXPECT_FLOAT_EQ(scan[2050], 10 + 2050);
  }
}

TEST(ConvertFrame, HalfLengthArraysAverageOverFrames) {
  // Two frames, averaged: pixel 5 = mean over frames of (raw 2 + raw 3) / 2.
  Spectrum scan{};
  RawFrameWords staging{};
  Accumulation acc{0, 2};
  // Type 2 without alignment, so the staged words are the raw words and the averages can be worked
  // out by hand.
  const ConvertSettings s{2, 4, 3, 4, false, false, false};
  RawFrameWords a{}, b{};
  a[2] = 100, a[3] = 200, b[2] = 300, b[3] = 500;
  ConvertFrame(a, staging, scan, s, acc);
  ConvertFrame(b, staging, scan, s, acc);
  ASSERT_EQ(acc.framesAccumulated, 2);
  // The spectrum holds a sum that the caller divides by the frame count. Pixel 5 adds 150 and then
  // 400, mean 275. Pixel 4 takes word 2 alone, 100 and then 300, mean 200.
  EXPECT_FLOAT_EQ(scan[5] / 2, ((100 + 200) / 2.0f + (300 + 500) / 2.0f) / 2);
  EXPECT_FLOAT_EQ(scan[4] / 2, (100 + 300) / 2.0f);
}

// With one scan to average the old 999 is overwritten; adding would give 1004.
TEST(ConvertFrame, SingleFrameStoresInsteadOfAdding) {
  Spectrum scan{};
  scan.fill(999);
  RawFrameWords raw{}, staging{};
  raw.fill(5);
  Accumulation acc{0, 1};
  ConvertFrame(raw, staging, scan, {1, 4, 3, 4, false, false, false}, acc);
  EXPECT_FLOAT_EQ(scan[100], 5);
}

// The frame packs read-outs of 517 words starting at 0, 517, 1034 and 1551. The last one is cut
// off after 499 words, so pixels 499 to 516 have only three contributions: (100 + 200 + 300) / 4 =
// 150. Both counts in the accumulation become 4, so one frame is averaged as four.
TEST(ConvertFrame, InGaAs512UnpacksFourReadouts) {
  RawFrameWords raw{}, staging{};
  for (int i = 0; i <= 516; ++i) raw[i] = 100;
  for (int i = 517; i <= 1033; ++i) raw[i] = 200;
  for (int i = 1034; i <= 1550; ++i) raw[i] = 300;
  for (int i = 1551; i <= 2049; ++i) raw[i] = 400;
  Spectrum scan{};
  scan.fill(5000);  // a previous spectrum must not leak into the sums
  Accumulation acc{0, 1};
  ConvertFrame(raw, staging, scan, {5, 4, 3, 4, false, true, false}, acc);
  EXPECT_EQ(acc.framesAccumulated, 4);
  EXPECT_EQ(acc.scansToAvg, 4);
  EXPECT_FLOAT_EQ(scan[0] / 4, 250);  // mean of the four read-outs
  EXPECT_FLOAT_EQ(scan[498] / 4, 250);
  EXPECT_FLOAT_EQ(scan[499] / 4, 150);  // three read-outs over four
  EXPECT_FLOAT_EQ(scan[516] / 4, 150);
  // Pixels past a read-out's length are cleared and lose the earlier 5000.
  EXPECT_FLOAT_EQ(scan[517], 0);
}

// The second read-out starts at word 1039 and its last word, 2050, lands on pixel 1011. That pixel
// sums 10 + 30, while pixel 1012 has only the first read-out's 10.
TEST(ConvertFrame, InGaAs1024UnpacksTwoReadoutsOnlyAtDivisor4) {
  RawFrameWords raw{}, staging{};
  for (int i = 0; i <= 1038; ++i) raw[i] = 10;
  for (int i = 1039; i <= 2050; ++i) raw[i] = 30;
  Spectrum scan{};
  Accumulation acc{0, 1};
  ConvertFrame(raw, staging, scan, {6, 4, 3, 4, false, true, false}, acc);
  EXPECT_EQ(acc.framesAccumulated, 2);
  EXPECT_EQ(acc.scansToAvg, 2);
  EXPECT_FLOAT_EQ(scan[1011], 40);
  EXPECT_FLOAT_EQ(scan[1012], 10);

  // At divisor 8 the same buffer counts as one plain frame, so pixel 1500 is simply raw word 1500.
  Accumulation plain{0, 1};
  ConvertFrame(raw, staging, scan, {6, 4, 3, 8, false, true, false}, plain);
  EXPECT_EQ(plain.framesAccumulated, 1);
  EXPECT_FLOAT_EQ(scan[1500], 30);
}

// A type the conversion does not know leaves the count at 0, so a caller can tell that nothing was
// added.
TEST(ConvertFrame, UnsupportedTypeCountsNoFrame) {
  RawFrameWords raw = Ramp(), staging{};
  Spectrum scan{};
  Accumulation acc{0, 1};
  ConvertFrame(raw, staging, scan, {7, 4, 3, 4, true, false, false}, acc);
  EXPECT_EQ(acc.framesAccumulated, 0);
}

// A curved spectrum, because on a straight line the mean of two neighbours equals the pixel and a
// repair would not show. At pixel 100 the neighbours give 10001 instead of 10000.
Spectrum Squares() {
  Spectrum s{};
  for (int i = 0; i < kSpectrumLength; ++i) s[i] = static_cast<float>(i) * i;
  return s;
}

// Pixel 100 is repaired in every row. Whether 300 is reached tells if the entry between them ended
// the list; a repaired 300 reads 90001 instead of 90000. Unused array slots are zero and so end
// the last list.
TEST(RepairHotPixels, SiliconListEndsAtZeroNegativeOrMarker) {
  struct Case {
    std::array<int, 8> list;
    bool pixel300Repaired;
  };
  const Case cases[] = {{{100, 0, 300}, false},
                        {{100, -5, 300}, false},
                        {{100, 2050, 300}, false},
                        {{100, 300}, true}};
  for (const auto& c : cases) {
    Spectrum s = Squares();
    RepairHotPixels(s, 1, c.list);
    EXPECT_FLOAT_EQ(s[100], (99.0f * 99 + 101.0f * 101) / 2);
    EXPECT_FLOAT_EQ(s[300], c.pixel300Repaired ? (299.0f * 299 + 301.0f * 301) / 2 : 90000.0f);
  }
}

TEST(RepairHotPixels, InGaAsPairsAndTriples) {
  Spectrum s = Squares();
  // A negative entry marks three pixels starting at 40. The outer ones copy the nearest good
  // neighbour, 39 or 43, and the middle one takes the mean of both, (1521 + 1849) / 2 = 1685.
  RepairHotPixels(s, 5, {-40});
  EXPECT_FLOAT_EQ(s[40], 39 * 39);
  EXPECT_FLOAT_EQ(s[41], (39 * 39 + 43 * 43) / 2.0f);
  EXPECT_FLOAT_EQ(s[42], 43 * 43);
  EXPECT_FLOAT_EQ(s[43], 43 * 43);

  Spectrum p = Squares();
  // A positive entry marks a pair: 40 copies 39 and 41 copies 42.
  RepairHotPixels(p, 6, {40});
  EXPECT_FLOAT_EQ(p[40], 39 * 39);
  EXPECT_FLOAT_EQ(p[41], 42 * 42);
  EXPECT_FLOAT_EQ(p[42], 42 * 42);
}

TEST(RepairHotPixels, EntriesWithoutNeighboursAreSkipped) {
  for (int type : {1, 5}) {
    Spectrum s = Squares();
    RepairHotPixels(s, type, {2051, 5000, -2049, type == 1 ? 2049 : 2048});
    if (type == 1) {
      EXPECT_FLOAT_EQ(s[2049], (2048.0f * 2048 + 2050.0f * 2050) / 2);
    } else {
      // The unusable entries are passed over without ending the InGaAs list: the pair at 2048 is
      // still repaired, each pixel from its own side.
      EXPECT_FLOAT_EQ(s[2048], 2047.0f * 2047);
      EXPECT_FLOAT_EQ(s[2049], 2050.0f * 2050);
    }
    EXPECT_FLOAT_EQ(s[2050], 2050.0f * 2050);
  }
}

// Levels 1 to 4 average 2, 4, 8 and 16 pixels on each side. Smoothing begins at pixel 30 + half
// for the silicon types and at half for types 5 and 6, and the full window ends at 2047 - half.
// Level 1 raises each smoothed square by 2 x 3 / 3 = 2.
TEST(BoxcarSmooth, WindowsAndEdgesFollowTheLevelTable) {
  // The mean of (j+d)^2 over d = -h..h is j^2 + h(h+1)/3.
  struct Case {
    int level, type, first, last, half;
  };
  const Case cases[] = {{1, 1, 32, 2045, 2},  {2, 3, 34, 2043, 4}, {3, 2, 38, 2039, 8},
                        {4, 1, 46, 2031, 16}, {1, 5, 2, 2045, 2},  {2, 6, 4, 2043, 4},
                        {3, 5, 8, 2039, 8},   {4, 6, 16, 2031, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << " type " << c.type);
    Spectrum s = Squares(), scratch{};
    BoxcarSmooth(s, scratch, c.level, c.type);
    const double lift = c.half * (c.half + 1) / 3.0;
    // The pixel just before the range must keep its exact value, which pins the first smoothed
    // pixel.
    EXPECT_FLOAT_EQ(s[c.first - 1], static_cast<float>((c.first - 1) * (c.first - 1)));
    for (int j : {c.first, 1000, c.last}) {
      EXPECT_NEAR(s[j], static_cast<double>(j) * j + lift, 0.5) << j;
    }
    // Level 4 is left out because its tail rule rewrites the pixels after 2031.
    if (c.level < 4) {
      EXPECT_FLOAT_EQ(s[c.last + 1], static_cast<float>((c.last + 1) * (c.last + 1)));
    }
    EXPECT_FLOAT_EQ(s[2050], 2050.0f * 2050);
  }
}

// A level outside 1 to 4 means no smoothing at all, not the nearest valid window.
TEST(BoxcarSmooth, LevelZeroAndUnknownLevelsLeaveSpectrum) {
  for (int level : {0, 5, -1}) {
    Spectrum s = Squares(), scratch{};
    BoxcarSmooth(s, scratch, level, 1);
    EXPECT_EQ(s, Squares());
  }
}

TEST(BoxcarSmooth, LevelFourTailRule) {
  // A step of height 33 from pixel 2032 on. Smoothed pixel j (2016..2031) counts the step
  // pixels in j-16..j+16, so copy[j] = j - 2015 and copy[2030] = 15.
  Spectrum s{}, scratch{};
  for (int i = 2032; i < kSpectrumLength; ++i) s[i] = 33;
  BoxcarSmooth(s, scratch, 4, 1);
  EXPECT_FLOAT_EQ(s[2030], 15);
  // k = 0: copy 2016..2031 sum to 1+..+16 = 136, copy[2032] is still 33, plus 16 x 15.
  const double p2032 = (136 + 33 + 240) / 33.0;
  // 409 / 33 is about 12.39. The tail is worked out in place, so this result, not the original 33,
  // enters the sum for the next pixel.
  EXPECT_NEAR(s[2032], p2032, 1e-4);
  // k = 1: copy 2017..2031 sum to 135, the rewritten 2032, and the untouched 2033.
  const double p2033 = (135 + p2032 + 33 + 240) / 33.0;
  EXPECT_NEAR(s[2033], p2033, 1e-4);
  EXPECT_FLOAT_EQ(s[2048], 33);  // beyond the tail rule
}

// Settings for drift compensation alone: smoothing is off, so every change in the spectrum comes
// from the dark handling. `now` is the second of the hour that drives the update schedule.
FinishSettings Compensated(int channel, int now, bool inGaAs = false) {
  FinishSettings f;
  f.channel = channel;
  f.detectorType = inGaAs ? 5 : 1;
  f.compensateAsInGaAs = inGaAs;
  f.tempComp = 1;
  f.pixSmoothing = 0;
  f.nowSecond = now;
  return f;
}

// Pixels 0 to 12 carry only the dark level and the signal starts at 13 with 5 x 13 = 65, so a
// correct subtraction leaves exactly 5 x i.
Spectrum DarkPlusSignal(float dark) {
  Spectrum s{};
  s.fill(dark);
  for (int i = 13; i < kSpectrumLength; ++i) s[i] = dark + 5.0f * i;
  return s;
}

TEST(CompensateDarkDrift, ConstantDarkIsRemovedFromThirteenOn) {
  DarkTracking dark;
  dark.DarkUpdateDeadline = 16;
  Spectrum s = DarkPlusSignal(1000), scratch{};
  FinishSpectrum(s, scratch, Compensated(1, 0), dark);
  // The dark pixels themselves keep their level; only the pixels from 13 on have the offset taken
  // off.
  for (int i = 0; i <= 12; ++i) EXPECT_FLOAT_EQ(s[i], 1000) << i;
  EXPECT_FLOAT_EQ(s[13], 65);
  EXPECT_FLOAT_EQ(s[2000], 10000);
  // The last two pixels repeat pixel 2048 instead of their own signal.
  EXPECT_FLOAT_EQ(s[2049], s[2048]);
  EXPECT_FLOAT_EQ(s[2050], s[2048]);
}

// Here the dark level is pixel 0 alone and the subtraction starts at pixel 1: 300 - 200 = 100. An
// average over more pixels would have mixed in the 300s.
TEST(CompensateDarkDrift, InGaAsChannelUsesPixelZero) {
  DarkTracking dark;
  Spectrum s{}, scratch{};
  s.fill(300);
  s[0] = 200;
  FinishSpectrum(s, scratch, Compensated(8, 0, true), dark);
  EXPECT_FLOAT_EQ(s[0], 200);
  EXPECT_FLOAT_EQ(s[1], 100);
}

TEST(CompensateDarkDrift, OffsetFollowsTheSixteenAndSeventeenSecondSchedule) {
  DarkTracking dark;
  dark.DarkUpdateDeadline = 16;
  Spectrum s = DarkPlusSignal(1000);
  // A channel's first scan sets both the average and the offset directly to its dark level of
  // 1000.
  CompensateDarkDrift(s, Compensated(1, 0), dark);
  // Dark rises to 1100; the average moves 5 % per scan, the offset only when an update is due.
  s = DarkPlusSignal(1100);
  CompensateDarkDrift(s, Compensated(1, 5), dark);
  // 0.95 x 1000 + 0.05 x 1100 = 1005. The offset stays at 1000 because second 5 is before the
  // deadline, so the rise of 100 still shows in pixel 13.
  EXPECT_FLOAT_EQ(dark.channels[1].DarkAverage, 1005);
  EXPECT_FLOAT_EQ(dark.channels[1].DarkOffset, 1000);
  EXPECT_FLOAT_EQ(s[13], 1100 + 65 - 1000);

  s = DarkPlusSignal(1100);
  CompensateDarkDrift(s, Compensated(1, 16), dark);
  // The average moves first, 0.95 x 1005 + 55 = 1009.75, and the offset then takes a quarter of
  // the new average, giving 1002.4375.
  EXPECT_FLOAT_EQ(dark.channels[1].DarkAverage, 1009.75f);
  EXPECT_FLOAT_EQ(dark.channels[1].DarkOffset, 0.75f * 1000 + 0.25f * 1009.75f);
  // The next update is set 17 s after this one, and the other channels are flagged, since their
  // turn comes only when they are scanned.
  EXPECT_EQ(dark.DarkUpdateDeadline, 33);
  EXPECT_TRUE(dark.channels[2].UpdateDue);

  // Channel 2 takes its update once, on its next scan.
  s = DarkPlusSignal(500);
  CompensateDarkDrift(s, Compensated(2, 17), dark);
  // The flag is cleared by the scan that uses it. At second 18 the next deadline of 33 is still
  // ahead, so the rise to 600 leaves the offset at 500.
  EXPECT_FALSE(dark.channels[2].UpdateDue);
  EXPECT_FLOAT_EQ(dark.channels[2].DarkOffset, 500);
  s = DarkPlusSignal(600);
  CompensateDarkDrift(s, Compensated(2, 18), dark);
  EXPECT_FLOAT_EQ(dark.channels[2].DarkOffset, 500);
}

TEST(CompensateDarkDrift, UpdateDeadlineWrapsAtTheHour) {
  DarkTracking dark;
  dark.DarkUpdateDeadline = 3605;
  Spectrum s = DarkPlusSignal(1000);
  CompensateDarkDrift(s, Compensated(1, 3598), dark);
  s = DarkPlusSignal(1100);
  CompensateDarkDrift(s, Compensated(1, 5), dark);
  EXPECT_FLOAT_EQ(dark.channels[1].DarkOffset, 1000);
  // The scan at second 5 takes 3599 off the deadline, 3605 - 3599 = 6, and no update is made yet.
  // At second 6 it falls due, and the next one is set to 6 + 17 = 23.
  EXPECT_EQ(dark.DarkUpdateDeadline, 6);
  s = DarkPlusSignal(1100);
  CompensateDarkDrift(s, Compensated(1, 6), dark);
  EXPECT_GT(dark.channels[1].DarkOffset, 1000);
  EXPECT_EQ(dark.DarkUpdateDeadline, 23);
}

}  // namespace
}  // namespace veridan::kvdll
