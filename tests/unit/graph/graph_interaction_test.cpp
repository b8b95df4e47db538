// Mouse zoom and cursor, the zoom and Y-scale commands, snapshot, overlay and printing.
#include "tests/unit/graph/graph_fixture.h"

namespace veridan::testing {
namespace {

using platform::DialogResult;
using platform::MessageKind;

class GraphInteraction : public GraphFixture {
 protected:
  // Calls DoPaint directly and not through Repaint, so repaints is still 0 when a test body starts
  // and counts just what the test causes.
  void SetUp() override {
    graph->DoPaint();  // establishes PlotLeft 35 and PlotScaleX 964/2050
  }
  // Press, one move and release with the left button. The default heights serve tests that look at
  // the horizontal range alone.
  void Drag(int x0, int x1, int y0 = 200, int y1 = 300) {
    graph->DoMouseDown(x0, y0, true);
    graph->DoMouseMove(x1, y1, true);
    graph->DoMouseUp(x1, y1, true, false);
  }
};

// Pins the threshold between a click and a drag from both sides: 4 pixels of travel change
// nothing, 5 zoom.
TEST_F(GraphInteraction, DragOfFivePixelsZoomsFourDoesNot) {
  Drag(200, 204);
  EXPECT_FALSE(st.Zoomed);
  EXPECT_EQ(st.ZoomWidth, kLastPixel);
  Drag(200, 205);
  EXPECT_TRUE(st.Zoomed);
  // floor(165 / 0.470244) = 350, floor(170 / 0.470244) = 361
  EXPECT_EQ(st.ZoomStart, 350);
  EXPECT_EQ(st.ZoomEnd, 361);
  // The width is the difference of the ends, 361 - 350, not the number of pixels including both.
  EXPECT_EQ(st.ZoomWidth, 11);
  EXPECT_FALSE(st.ScanBusy);
  EXPECT_GE(repaints, 1);
}

// The drag starts at its right end, so the ends have to be put in order: x 135 is 100 pixels into
// the plot and x 535 is 500.
TEST_F(GraphInteraction, RightToLeftDragZoomsTheSameRangeAndStaysInRange) {
  Drag(535, 135);
  EXPECT_EQ(st.ZoomStart, 212);  // floor(100 / 0.470244)
  EXPECT_EQ(st.ZoomEnd, 1063);   // floor(500 / 0.470244)
  // Unzoom by a click left of the Y axis.
  graph->DoMouseDown(10, 100, true);
  // x 10 lies left of the plot edge at 35, which turns press and release into an unzoom.
  graph->DoMouseUp(10, 100, true, false);
  EXPECT_FALSE(st.Zoomed);
  EXPECT_EQ(st.ZoomStart, 0);
  EXPECT_EQ(st.ZoomEnd, kLastPixel);
  // A drag ending past the right edge never goes beyond pixel 2050.
  Drag(900, 1200);
  // At full scale x 1200 would be pixel floor(1165 / 0.470244) = 2477, so the end has to be
  // clamped.
  EXPECT_EQ(st.ZoomEnd, kLastPixel);
}

TEST_F(GraphInteraction, YZoomTakesTheDraggedValues) {
  // The user range survives repaints while the scale is automatic (after any unzoom).
  st.AutoScaleOn = true;
  // Y zoom has to be switched on before the drag. The ASSERT below stops the test if it is not,
  // since the range checks would then mean nothing.
  graph->DoYZoom();
  ASSERT_TRUE(graph->g.YZoomEnabled);
  // y 289 is 259 px above the bottom: 259 * 65536 / 518 = 32768; y 418: 130 px -> 16447.3
  Drag(200, 400, 418, 289);
  // Screen y grows downwards, so the release at 289 gives the top value and the press at 418 the
  // bottom one.
  EXPECT_TRUE(st.YRangeSet);
  EXPECT_NEAR(st.YTop, 32768.0, 1e-6);
  EXPECT_NEAR(st.YBottom, 130 * 65536.0 / 518, 1e-6);
  EXPECT_DOUBLE_EQ(graph->g.YZoomBase, st.YBottom);
}

TEST_F(GraphInteraction, RightClickPlacesTheCursor) {
  // The right button acts on release, so no press is sent first.
  graph->DoMouseUp(505, 300, false, true);
  EXPECT_TRUE(graph->g.CursorVisible);
  EXPECT_EQ(st.CursorPixel, 999);         // floor(470 / 0.470244) = floor(999.48)
  // The cursor moves to the screen position of the whole detector pixel, here x 504, one left of
  // the click at 505.
  EXPECT_EQ(graph->g.CursorX, 35 + 469);  // snapped: floor(999 * 0.470244) = 469
}

// Runs the whole dialog sequence. "abc" is no number and a bottom of 2000 lies above the top of
// 1000, so each brings a beep and the same question again; -10 shows that a negative bottom is
// accepted. The right-hand default of 812.50 is the last pixel: 300 + 0.25 * 2050.
TEST_F(GraphInteraction, ZoomCommandAsksForTheRange) {
  // 400 nm is pixel 400, 500 nm pixel 800.
  dialogs.ExpectInput("Zoom LEFT wave", "300.00", "abc", "300.00")
      .ExpectBeep()
      .ExpectInput("Zoom LEFT wave", "300.00", "400")
      .ExpectInput("Zoom RIGHT wave", "812.50", "500", "812.50")
      .ExpectInput("Zoom Y axis TOP", "65536.0000", "1000")
      .ExpectInput("Zoom Y axis BOTTOM (+/-)", "0.000", "2000")
      .ExpectBeep()
      .ExpectInput("Zoom Y axis BOTTOM (+/-)", "0.000", "-10");
  graph->Zoom1Click();
  EXPECT_TRUE(st.Zoomed);
  EXPECT_EQ(st.ZoomStart, 400);
  EXPECT_EQ(st.ZoomEnd, 800);
  EXPECT_EQ(st.ZoomWidth, 400);
  EXPECT_TRUE(st.YRangeSet);
  // The entered limits are also stored per measurement mode, here in slot 1 while scope mode is
  // set.
  EXPECT_DOUBLE_EQ(st.YMaxByMode[1], 1000);
  EXPECT_DOUBLE_EQ(st.YMinByMode[1], -10);
  // A second zoom command asks before turning the zoom off.
  dialogs.ExpectMessage(MessageKind::Confirmation, "Turn zoom off ?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  // With Zoomed set, the same command asks one question and, on Yes, drops both the wavelength and
  // the Y range.
  graph->Zoom1Click();
  EXPECT_FALSE(st.Zoomed);
  EXPECT_FALSE(st.YRangeSet);
  EXPECT_EQ(st.ZoomEnd, kLastPixel);
  // Unzooming turns automatic scaling on even though the fixture began with it off.
  EXPECT_TRUE(st.AutoScaleOn);
  EXPECT_DOUBLE_EQ(st.YMaxByMode[1], 0);
}

// The full range depends on the detector: 256 pixels, each doubled, end at 512 and not at
// kLastPixel.
TEST_F(GraphInteraction, UnzoomOfTheDoublePixelInGaAsChannel) {
  st.InGaAsNumPix = 256;
  st.InGaAsDoublePix = true;
  st.InGaAsChannel = 1;
  st.Zoomed = true;
  graph->ToolButton17Click();
  EXPECT_EQ(st.ZoomStart, 0);
  EXPECT_EQ(st.ZoomEnd, 512);
}

// A positive entry fixes the top and ends automatic scaling. The second prompt offers that 2000
// back, and 0 is taken as a request for automatic scaling, not as a top of zero.
TEST_F(GraphInteraction, MaxYOfZeroReturnsToAutoscale) {
  dialogs.ExpectInput("Enter Y scale MAX (0=auto)", "65536.0000", "2000");
  graph->Absolute1Click();
  EXPECT_FALSE(st.AutoScaleOn);
  EXPECT_TRUE(st.YRangeSet);
  EXPECT_DOUBLE_EQ(st.YTop, 2000);
  dialogs.ExpectInput("Enter Y scale MAX (0=auto)", "2000.0000", "0");
  graph->Absolute1Click();
  EXPECT_TRUE(st.AutoScaleOn);
  EXPECT_FALSE(st.YRangeSet);
}

TEST_F(GraphInteraction, SnapshotFreezesAndReleaseClearsTheOverlay) {
  auto& w = *st.WorkSpectrum;
  // With one value throughout the live spectrum, a single element of the channel 1 store, 700
  // below, is enough to show that the snapshot copied it.
  w.fill(1234.0f);
  graph->sNapshot1Click();
  EXPECT_TRUE(st.DisplayFrozen);
  EXPECT_TRUE(st.SnapshotOn);
  EXPECT_TRUE(graph->g.SnapshotChecked);
  EXPECT_EQ(graph->g.SnapshotHint, "Run / Copy to ClipBoard");
  EXPECT_EQ((*st.ChannelSpectra[1])[700], 1234.0f);
  EXPECT_NE(host.status.find("SNAP"), std::string::npos);

  graph->Overlay1Click();
  EXPECT_TRUE(st.OverlayOn);
  // Sets up a used overlay and a busy scan, so the zero and false checked after the release prove
  // a reset and not just untouched defaults.
  st.OverlayCount = 2;
  st.ScanBusy = true;
  graph->sNapshot1Click();
  EXPECT_FALSE(st.DisplayFrozen);
  EXPECT_FALSE(st.OverlayOn);
  EXPECT_EQ(st.OverlayCount, 0);
  EXPECT_FALSE(st.ScanBusy);
  // The hint names what the next click will do: Run while frozen, Snapshot while live.
  EXPECT_EQ(graph->g.SnapshotHint, "Snapshot / Copy to ClipBoard");
}

TEST_F(GraphInteraction, ReleaseRestoresTheTriggerStateFromBeforeTheFreeze) {
  // Opening files freezes an already frozen display again (the open command clears the frozen
  // flags and snapshots); whatever the sequence, the release brings back the state before it.
  const auto openFile = [&] {
    // Clearing both flags makes the next click freeze again instead of releasing, although the
    // trigger is still on from the freeze before.
    st.DisplayFrozen = false;
    st.SnapshotOn = false;
    graph->sNapshot1Click();
  };
  for (const bool before : {false, true}) {
    // Two opens are the least that can go wrong. With the trigger off, the first freeze remembers
    // false and switches it on; if the second remembered the current value, Run would leave it on.
    for (int opens = 1; opens <= 4; ++opens) {
      SCOPED_TRACE("trigger before " + std::to_string(before) + ", opens " + std::to_string(opens));
      acq->controls.ExternalTriggerOn = before;
      for (int n = 0; n < opens; ++n) {
        openFile();
        EXPECT_TRUE(acq->controls.ExternalTriggerOn);  // the frozen unit waits for a trigger
      }
      graph->sNapshot1Click();  // Run
      EXPECT_FALSE(st.DisplayFrozen);
      EXPECT_EQ(acq->controls.ExternalTriggerOn, before);
    }
  }
  // A plain snapshot and release, twice over.
  acq->controls.ExternalTriggerOn = false;
  // The second round shows that a release leaves no remembered state behind to disturb the next
  // freeze.
  for (int n = 0; n < 2; ++n) {
    graph->sNapshot1Click();
    graph->sNapshot1Click();
  }
  EXPECT_FALSE(acq->controls.ExternalTriggerOn);
}

// Copying may not freeze the display as a side effect when it was running.
TEST_F(GraphInteraction, ClipboardCopyOfALiveDisplayLeavesItLive) {
  graph->CopytoClipBoard();
  EXPECT_EQ(host.clipboardCopies, 1);
  EXPECT_FALSE(st.DisplayFrozen);
}

TEST_F(GraphInteraction, PrintAsksTitleAndConfirmation) {
  dialogs.ExpectInput("Graph Title", "", "Lamp A", "")
      .ExpectMessage(MessageKind::Confirmation, "Ready to Print",
                     platform::kYes | platform::kCancel, DialogResult::Yes);
  graph->Print1Click();
  EXPECT_EQ(host.prints, 1);
  // Printing must be up while the host prints and down again afterwards, hence the two separate
  // checks.
  EXPECT_TRUE(host.printingDuringPrint);
  EXPECT_FALSE(st.Printing);
  EXPECT_EQ(graph->g.PrintTitle, "Lamp A");
  EXPECT_FALSE(st.ScanBusy);

  // With prompts the title is built from the short names and answers.
  st.User.GPrompts = 2;
  st.User.GPrompt[1] = "Operator";
  st.User.GPromptl[1] = "Op:";
  st.User.GPrompt[2] = "Sample";
  st.User.GPromptl[2] = "S:";
  dialogs.ExpectInput("Graph Info", "Operator", "Ann")
      .ExpectInput("Graph Info", "Sample", "7")
      .ExpectMessage(MessageKind::Confirmation, "Ready to Print",
                     platform::kYes | platform::kCancel, DialogResult::Cancel);
  graph->Print1Click();
  EXPECT_EQ(host.prints, 1);  // cancelled
  // The title is built before the confirmation, so it changes even when printing is cancelled.
  // Each prompt adds its short name, the answer and three spaces, which also remain at the end.
  EXPECT_EQ(graph->g.PrintTitle, "Op:Ann   S:7   ");
}

// Channel colours are asked for in a loop that 0 ends. The prompt count of 5 is outside 0-4 and is
// asked for again; the accepted 1 then brings one pair of questions, the full prompt and its short
// form.
TEST_F(GraphInteraction, TraceColoursAndPrintPrompts) {
  dialogs.ExpectInput("Setup channel color", "1-8  exit=0", "2", "1")
      .ExpectColour(0x00FF00)
      .ExpectInput("Setup channel color", "1-8  exit=0", "0", "3");
  graph->UnitTracecolors1Click();
  EXPECT_EQ(st.ChannelColor[2], 0x00FF00u);

  dialogs.ExpectInput("Graph print info prompts (0-4)", "0", "5")
      .ExpectInput("Graph print info prompts (0-4)", "0", "1")
      .ExpectInput("Graph Print Info", "Prompt 1", "Operator")
      .ExpectInput("Graph Print Info (short abrieviation for)", "Prompt 1 - Operator", "Op:");
  graph->PrintGraph1Click();
  EXPECT_EQ(st.User.GPrompts, 1);
  EXPECT_EQ(st.User.GPromptl[1], "Op:");
}

}  // namespace
}  // namespace veridan::testing
