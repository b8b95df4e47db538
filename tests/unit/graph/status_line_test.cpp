// Status line pieces and whole lines for a few states, written out by hand from the formats.
#include "core/graph/status_line.h"

#include <gtest/gtest.h>

namespace veridan::graph {
namespace {

// The third argument is the gain level. It shows for absorbance as -g2, while the radiometric case
// passes 3 and still gets a bare piece, which also has no leading blank.
TEST(StatusPieces, Mode) {
  EXPECT_EQ(ModePiece(1, false, 0), " SCOPE->");
  EXPECT_EQ(ModePiece(2, false, 2), " ABSOR-g2>");
  EXPECT_EQ(ModePiece(2, true, 2), " ABSOR->");  // gain shows only on a live display
  EXPECT_EQ(ModePiece(3, false, 0), " TRANS->");
  EXPECT_EQ(ModePiece(4, false, 0), " REFS->");
  EXPECT_EQ(ModePiece(5, false, 3), "RAD->");
}

// Milliseconds are padded to three places. The switch to minutes comes at exactly 60000: 59999
// still prints in ms, and 90000 / 60000 gives 1.5min.
TEST(StatusPieces, Time) {
  EXPECT_EQ(TimePiece(100, false), "100ms");
  EXPECT_EQ(TimePiece(50, false), " 50ms");
  EXPECT_EQ(TimePiece(5, false), "  5ms");
  EXPECT_EQ(TimePiece(59999, false), "59999ms");
  EXPECT_EQ(TimePiece(90000, false), "1.5min");
  EXPECT_EQ(TimePiece(60000, false), "1.0min");
  EXPECT_EQ(TimePiece(110, true), "10.0ms");  // MicroNIR: 110 / 10 - 1
  // The rule above would make 10 / 10 - 1 = 0 of this, so a value this small is printed
  // unconverted.
  EXPECT_EQ(TimePiece(10, true), " 10ms");
}

// A live Scope line that the line tests copy and then alter, so changing a value here changes
// their expected strings too. The wavelength and value carry more digits than are printed, which
// exercises the rounding to 532.13 and 1234.568.
StatusInputs Base() {
  StatusInputs in;
  in.mode = 1;
  in.integrationMs = 100;
  in.scansToAverage = 1;
  in.boxcar = 0;
  in.savGol = 0;
  in.tempCompensation = 0;
  // Printed one higher: level 0 reads Xt:1.
  in.xTimingLevel = 0;
  in.channel = 1;
  in.wavelength = 532.126;
  in.cursorPixel = 1050;
  in.value = 1234.5678;
  return in;
}

TEST(StatusLine, LiveSingleChannel) {
  EXPECT_EQ(BuildStatusLine(Base()),
            " SCOPE->  Wave:532.13nm  Pix:1050  Val:1234.568  Time:100ms  Avg:1  Sm:0  Sg:0  "
            "Tc:off  Xt:1  Ch:1   ");
}

// A unit away is said at the end of the line, before the network's words; also before the
// unit is installed.
TEST(StatusLine, UnitNotAnswering) {
  auto in = Base();
  in.unitText = "Unit 1 not answering";
  in.networkText = "IP:ok";
  EXPECT_EQ(BuildStatusLine(in),
            " SCOPE->  Wave:532.13nm  Pix:1050  Val:1234.568  Time:100ms  Avg:1  Sm:0  Sg:0  "
            "Tc:off  Xt:1  Ch:1   Unit 1 not answering  IP:ok");
  // Without an installed unit the Xt and Ch pieces drop out, so the unit text directly follows Tc.
  in.installed = false;
  const std::string line = BuildStatusLine(in);
  EXPECT_NE(line.find("Tc:off  Unit 1 not answering  IP:ok"), std::string::npos) << line;
}

// Absorbance before a dark and a reference: no number, what to do.
TEST(StatusLine, NoReferenceSaysWhatToDo) {
  auto in = Base();
  in.mode = 2;
  in.value = -4.082;
  in.noReference = true;
  EXPECT_EQ(BuildStatusLine(in),
            " ABSOR->  Wave:532.13nm  Pix:1050  Val: none, take a dark (D) then a reference (R)"
            "  Time:100ms  Avg:1  Sm:0  Sg:0  Tc:off  Xt:1  Ch:1   ");
}

// The gain of 2 must not appear, because the display is frozen. The value is padded to seven
// places, so 0.25 reads as two blanks and 0.250.
TEST(StatusLine, FlagsInOrder) {
  auto in = Base();
  in.mode = 2;
  in.gainLevel = 2;
  in.mod32 = true;
  in.tempCompensation = 1;
  in.zoomed = true;
  in.yZoomEnabled = true;
  in.displayFrozen = true;
  in.driftReference = 3;
  in.externalTrigger = true;
  in.muxActive = true;
  in.value = 0.25;
  in.networkText = "IP:ok";
  EXPECT_EQ(BuildStatusLine(in),
            " ABSOR->  Wave:532.13nm  Pix:1050  Val:  0.250  Time:100ms  Avg:1  Sm:0  Sg:0 m32  "
            "Tc:on  Z  y  SNAP  Xt:1  Dcc: 3  Ch:1  Xtrig Mx  IP:ok");
  // With a range set, the small y of the Y zoom becomes a capital Y.
  in.yRangeSet = true;
  in.driftReference = 12.4;
  in.opticalTrigger = true;
  in.triggerThreshold = 6553.6;
  in.triggerAllArmed = true;
  const std::string line = BuildStatusLine(in);
  EXPECT_NE(line.find("Tc:on  Z Y  SNAP  Trig:6553.600 >>CAP    Xt:1  Dcw:12.4  Ch:1"),
            std::string::npos)
      << line;
}

TEST(StatusLine, RadiometricPieces) {
  auto in = Base();
  in.mode = 5;
  in.saturated = true;
  in.wattRangeStart = 380;
  in.wattRangeEnd = 780;
  in.fluxAreaTag = " DX2";
  in.aperture1 = 50;
  in.wattSRCal = true;
  in.calName = "CC3";
  EXPECT_EQ(BuildStatusLine(in),
            "RAD->  Wave:532.13nm  Pix:1050  Val:1234.568  Time:100ms  Avg:1  Sm:0  Sg:0  Tc:off  "
            "Xt:1  Ch:1 RangeERR  Wr:380-780 DX2 AP:50.0 wsrcal >CC3  ");
}

// Besides Xt and Ch, a missing unit also removes Val. A time series replaces Wave and Pix with the
// stamp in seconds, 12345 ms reading 12.345, and leaves out the settings from Time to Xt.
TEST(StatusLine, NotInstalledAndTimeSeries) {
  auto in = Base();
  in.installed = false;
  in.displayFrozen = true;
  EXPECT_EQ(BuildStatusLine(in),
            " SCOPE->  Wave:532.13nm  Pix:1050  Time:100ms  Avg:1  Sm:0  Sg:0  Tc:off  SNAP  ");
  in = Base();
  in.timeSeries = true;
  in.timeStampMs = 12345;
  in.channel = 0;
  EXPECT_EQ(BuildStatusLine(in), " SCOPE->  TimeStamp:12.345  Val:1234.568  Ch:0   ");
}

// Mode, time and average come from the saved text, hence ABSOR and 200ms despite the Scope mode
// and 100 ms of the inputs. Wave, Pix and Val are current. A value of 0.0005 gets six decimals,
// since three could not show it.
TEST(StatusLine, LoadedFileKeepsItsSavedPieces) {
  auto in = Base();
  in.savedStatusValid = true;
  in.savedStatusText = " ABSOR->  Wave:500.00nm  Pix:10  Val:  1.000  Time:200ms  Avg:4";
  in.value = 0.0005;
  EXPECT_EQ(BuildStatusLine(in),
            " ABSOR->   Wave:532.13nm  Pix:1050  Val:0.000500 Time:200ms  Avg:4  ");
}

TEST(Timing, TenCallsGiveTheMeanInterval) {
  TimingReadout t;
  t.on = true;
  for (int k = 0; k < 9; ++k) t.Step(1000 + 250 * k, 3);
  EXPECT_EQ(t.text, "");
  // Ten calls 250 ms apart span only 2250 ms, so this one comes 250 ms late to make 3500 - 1000 =
  // 2500, and 2500 / 10 = 250.
  t.Step(1000 + 250 * 9 + 250, 3);  // elapsed 2500 ms over the group
  EXPECT_EQ(t.text, "  dt:250 3");
  t.on = false;
  // A step while switched off clears the old text.
  t.Step(99999, 0);
  EXPECT_EQ(t.text, "");
  EXPECT_EQ(RamanReadout(615.17), "  615.2cm-1");
}

}  // namespace
}  // namespace veridan::graph
