// Working on the graph: mouse zoom and cursor, zoom and Y-scale commands, snapshot,
// clipboard copy, trace options, multi-graph switch, trace colours and printing.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/number_format.h"
#include "common/text.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/graph/geometry.h"
#include "core/graph/graph.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"

namespace veridan::graph {

using common::FormatFixed;
using platform::DialogResult;
using platform::MessageKind;

namespace {

using common::Lower;

// The clamp keeps the index inside the per-mode limit arrays and never picks slot 0: a mode of 0
// or below gives 1, and one past the end gives the last slot.
int ModeIndex(const state::InstrumentState& st) {
  return std::clamp(st.MeasurementMode, 1, static_cast<int>(st.YMaxByMode.size()) - 1);
}

// Wavelength text with two decimals and no padding, as the zoom prompts show it.
std::string Nm2(double nm) {
  return FormatFixed(nm, 0, 2);
}

}  // namespace

// An empty result means the user cancelled; the callers below take it as the signal to leave
// without storing that value.
std::optional<double> Graph::AskNumber(const std::string& caption, const std::string& prompt,
                                       const std::string& def) {
  return platform::AskNumber(acq_.ctx.dialogs, caption, prompt, def);
}

// ---------------------------------------------------------------------------------------
// Mouse

void Graph::DoMouseDown(int x, int y, bool leftButton) {
  if (!leftButton) return;
  // Start and last corner begin equal, which is how DoMouseUp can tell that no rubber band was
  // drawn when the button went down and up in place.
  g.DragStartX = g.DragLastX = x;
  g.DragStartY = g.DragLastY = y;
  g.Dragging = true;
}

// NotXor drawing undoes itself when repeated, so the first rectangle takes the previous band off
// and the second draws the new one. Both need the same pen and brush, and the last corner must
// match what is on the canvas.
void Graph::DoMouseMove(int x, int y, bool leftButtonHeld) {
  if (!leftButtonHeld || !g.Dragging) return;
  canvas_.SetPen(kGreen, 1, PenStyle::Solid, PenMode::NotXor);
  canvas_.SetBrush(kWhite, false);
  canvas_.Rectangle(g.DragStartX, g.DragStartY, g.DragLastX, g.DragLastY);
  canvas_.Rectangle(g.DragStartX, g.DragStartY, x, y);
  g.DragLastX = x;
  g.DragLastY = y;
  canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
  host_.CanvasChanged();
}

// Handles three gestures, tested in this order: a release left of the Y axis with either button
// hides the cursor and unzooms, the right button places the data cursor, and a left drag zooms.
void Graph::DoMouseUp(int x, int y, bool leftButton, bool rightButton) {
  auto& st = st_;
  const int ch = canvas_.Height();
  // Read before the flag is cleared on the next line, because the zoom branch further down still
  // has to know whether this release ended a drag.
  const bool wasDragging = g.Dragging && leftButton;
  if (leftButton) g.Dragging = false;
  if (wasDragging && (g.DragLastX != g.DragStartX || g.DragLastY != g.DragStartY)) {
    // Take the rubber band off before anything else is drawn.
    canvas_.SetPen(kGreen, 1, PenStyle::Solid, PenMode::NotXor);
    canvas_.SetBrush(kWhite, false);
    // Uses the stored last corner and not the release point: the band on the canvas was drawn
    // there, and a rectangle at another place would add a second band instead of removing the
    // first.
    canvas_.Rectangle(g.DragStartX, g.DragStartY, g.DragLastX, g.DragLastY);
    canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
  }
  if (x < st.PlotLeft) {
    g.ZoomButtonShowsUnzoom = false;
    // The cursor is removed the way DrawCursor drew it. A live display has a plain green line,
    // which is painted over in white; a frozen one has a NotXor line, which disappears when drawn
    // again with the same width.
    if (!st.DisplayFrozen) {
      canvas_.SetPen(kWhite, 1, PenStyle::Solid, PenMode::Copy);
      canvas_.Line(g.CursorOldX, 2, g.CursorOldX, ch - st.PlotBottom);
    } else if (g.CursorVisible) {
      canvas_.SetPen(kGreen, (st.FatLine || st.BackgroundOn) ? 2 : 1, PenStyle::Solid,
                     PenMode::NotXor);
      canvas_.Line(g.CursorOldX, 2, g.CursorOldX, ch - st.PlotBottom);
      g.CursorOldX = g.CursorX;
      // The line is already gone, so the next DrawCursor on a frozen display must skip its erase
      // pass, or it would bring the line back.
      g.CursorNoErase = true;
    }
    canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
    g.CursorVisible = false;
    if (st.Zoomed) {
      // Confirming in advance makes Zoom1Click unzoom without asking its question.
      g.UnzoomConfirmed = true;
      Zoom1Click();
    }
    host_.CommandStateChanged();
    host_.CanvasChanged();
    return;
  }
  if (rightButton) {
    // The clamp matters for clicks in the margin right of the plot, which could otherwise give a
    // pixel past the end of the spectrum.
    st.CursorPixel =
        std::clamp(PixelAtX(x, st.ZoomStart, st.PlotLeft, st.PlotScaleX), 0, kLastPixel);
    g.CursorX = CursorXAtX(x, st.PlotLeft, st.PlotScaleX);
    g.CursorVisible = true;
    UpdateStatusLine();
    host_.CanvasChanged();
    return;
  }
  // A horizontal move below 5 screen pixels counts as a click: from 200, a release at 204 is
  // ignored and one at 205 zooms. A purely vertical drag therefore never zooms. Writing the scale
  // test as a negated comparison also turns NaN away.
  if (!wasDragging || std::abs(x - g.DragStartX) < 5 || !(st.PlotScaleX > 0)) {
    host_.CanvasChanged();
    return;
  }
  // Held while the range changes and the graph repaints. At the end it is released only for a live
  // display; a frozen one keeps it until sNapshot1Click releases the freeze.
  st.ScanBusy = true;
  st.Zoomed = true;
  g.ZoomButtonShowsUnzoom = true;
  // In episode display the drag leaves the X range alone, but the Y part below still applies.
  if (!st.EpisodeDisplay) {
    const ZoomRange r = ZoomFromDrag(st.ZoomStart, g.DragStartX, x, st.PlotLeft, st.PlotScaleX);
    st.ZoomStart = r.start;
    st.ZoomEnd = r.end;
    st.ZoomWidth = st.ZoomEnd - st.ZoomStart;
  }
  if (g.YZoomEnabled && st.PlotScaleY > 0) {
    // Screen y grows downwards, so the smaller y is the top of the range. With height 500, bottom
    // margin 40, scale 2 and base 0, a drag from y 100 to y 300 gives a top of (500-100-40)/2 =
    // 180 and a bottom of 80.
    const int upper = std::min(g.DragStartY, y);
    const int lower = std::max(g.DragStartY, y);
    st.YTop = (ch - upper - st.PlotBottom) / st.PlotScaleY + g.YZoomBase;
    st.YBottom = (ch - lower - st.PlotBottom) / st.PlotScaleY + g.YZoomBase;
    // Set only after both limits are computed, since both are measured from the old base. The next
    // drag then counts from the new bottom, 80 in the example above.
    g.YZoomBase = st.YBottom;
    st.YRangeSet = true;
  }
  st.AutoScaleRequest = true;
  g.CursorNoErase = true;
  acq_.ctx.Repaint();
  if (!st.DisplayFrozen) st.ScanBusy = false;
  host_.CommandStateChanged();
}

// ---------------------------------------------------------------------------------------
// Cursor

void Graph::DrawCursorLine(int x) {
  canvas_.Line(x, 2, x, canvas_.Height() - st_.PlotBottom);
}

// Moves the cursor line from CursorOldX to CursorX. A frozen display uses NotXor so the trace
// under the line survives; a live one draws plainly. With CursorMode 1 or 2 the lines are dotted,
// and the first of the two cursors stays in place while the second moves.
void Graph::DrawCursor() {
  auto& st = st_;
  if (!g.CursorVisible) return;
  const PenStyle style = g.CursorMode > 0 ? PenStyle::Dot : PenStyle::Solid;
  const int width = (st.FatLine || st.BackgroundOn) ? 2 : 1;
  const int ch = canvas_.Height();
  auto thresholdMark = [&](PenMode mode) {
    if (!st.OpticalTriggerMode) return;
    // The entered trigger percentage is taken of the full scale: 50 percent of 4000 marks the
    // level 2000. The red line runs from the top of the plot down to that level at the cursor's
    // position.
    const double level = acq_.controls.TriggerPercentEntered * 0.01 * st.YFullScale;
    canvas_.SetPen(kRed, 1, PenStyle::Solid, mode);
    canvas_.Line(g.CursorX, 2, g.CursorX,
                 ScreenY(level, st.YBottom, st.PlotScaleY, ch, st.PlotBottom));
  };
  if (st.DisplayFrozen) {
    canvas_.SetPen(kGreen, width, style, PenMode::NotXor);
    // The flag works once: it skips a single erase and is then cleared. Otherwise the old line is
    // drawn again to remove it, except when it is the first cursor of a pair, which has to stay
    // visible.
    if (g.CursorNoErase) {
      g.CursorNoErase = false;
    } else if (!(g.CursorMode == 2 && g.CursorOldX == g.FirstCursorX)) {
      DrawCursorLine(g.CursorOldX);
    }
    DrawCursorLine(g.CursorX);
    thresholdMark(PenMode::NotXor);
  } else {
    canvas_.SetPen(kGreen, width, style, PenMode::Copy);
    DrawCursorLine(g.CursorX);
    // Without this test an unmoved cursor would be painted white directly after being drawn in
    // green.
    if (g.CursorOldX != g.CursorX) {
      canvas_.SetPen(kWhite, width, style, PenMode::Copy);
      DrawCursorLine(g.CursorOldX);
      canvas_.SetPen(kGreen, width, style, PenMode::Copy);
      if (g.CursorMode == 2) DrawCursorLine(g.CursorOldX);
    }
    thresholdMark(PenMode::Copy);
  }
  g.CursorOldX = g.CursorX;
  // The change to mode 2 comes after drawing, so this pass still removes the earlier line as
  // usual. From the next pass on, the position saved here is the one protected from erasing.
  if (g.CursorMode == 1) {
    g.CursorMode = 2;
    g.FirstCursorX = g.CursorX;
    g.FirstCursorPixel = st.CursorPixel;
  }
  canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
  host_.CanvasChanged();
}

void Graph::ToolButton1Click() {
  auto& st = st_;
  // Stops at the left edge of the shown range: with ZoomStart 100, pixel 101 moves to 100 and 100
  // stays. The screen position is then derived from the pixel again, because DrawCursor draws at
  // CursorX and not at CursorPixel.
  if (st.CursorPixel - 1 >= st.ZoomStart) --st.CursorPixel;
  g.CursorX = ScreenX(st.CursorPixel, st.ZoomStart, st.PlotScaleX, st.PlotLeft);
  g.CursorVisible = true;
  UpdateStatusLine();
}

void Graph::ToolButton2Click() {
  auto& st = st_;
  // Mirror of ToolButton1Click, stopping at ZoomEnd, which is itself still a valid cursor
  // position.
  if (st.CursorPixel + 1 <= st.ZoomEnd) ++st.CursorPixel;
  g.CursorX = ScreenX(st.CursorPixel, st.ZoomStart, st.PlotScaleX, st.PlotLeft);
  g.CursorVisible = true;
  UpdateStatusLine();
}

// ---------------------------------------------------------------------------------------
// Zoom

void Graph::ToolButton17Click() {
  auto& st = st_;
  if (st.Zoomed || st.YRangeSet) {
    g.UnzoomConfirmed = true;
    // Zoom1Click unzooms only when both Zoomed and UnzoomConfirmed are set; with Zoomed false it
    // would ask for a new range instead.
    if (!st.Zoomed) st.Zoomed = true;  // a Y-only range is undone by the same unzoom
    Zoom1Click();
    g.ZoomButtonShowsUnzoom = false;
    host_.CommandStateChanged();
    return;
  }
  acq_.ctx.dialogs.Message(
      MessageKind::Information, "",
      "To X ZOOM, press LEFT mouse button on left of desired \rregion, then drag to other side "
      "and release button.\r\rTo UNZOOM, click (-) tool button OR to left of Y axis.\r\rTo "
      "enable Y ZOOM, right click (+) button then XY ZOOM.\r\rTo activate data CURSOR, point "
      "then click right mouse button.",
      platform::kOk);
}

void Graph::DoYZoom() {
  // Nothing on the graph changes yet; DoMouseUp reads the flag when the next drag ends and then
  // takes the Y range from it too.
  g.YZoomEnabled = !g.YZoomEnabled;
  host_.CommandStateChanged();
  UpdateStatusLine();
}

// Only resets state. Zoom1Click, its caller, afterwards derives ZoomWidth and repaints, so any
// other caller would have to do the same.
void Graph::Unzoom() {
  auto& st = st_;
  st.Zoomed = false;
  g.Peak.AreaToolOn = false;
  g.UnzoomConfirmed = false;
  if (!st.BackgroundOn) g.SkipErase = true;
  g.ZoomButtonShowsUnzoom = false;
  const int mode = ModeIndex(st);
  // A manual Y range is dropped only when no derivative is shown. The limits are set before
  // UpdatePlotGeometry runs, and the base returns to 0 so that later Y drags are measured from the
  // axis again.
  if (st.YRangeSet && st.DerivativeOrder == 0) {
    st.YRangeSet = false;
    st.YBottom = 0;
    st.YTop = st.YFullScale;
    UpdatePlotGeometry();
    g.YZoomBase = 0;
  }
  st.ZoomStart = 0;
  st.ZoomEnd = kLastPixel;
  if (g.TimeSeriesMode) {
    const int episodes = acq_.cycle.EpisodeCount;
    // Leaves five percent of room after the last episode: 200 episodes show up to 210. The cap
    // keeps long series inside the spectrum's pixels.
    st.ZoomEnd = std::min(static_cast<int>(std::lround(episodes * 1.05)), kLastPixel);
  } else if (!st.Multigraph && st.InGaAsNumPix > 0 && st.CurrentChannel == st.InGaAsChannel) {
    // The InGaAs channel has its own pixel count, so its full view ends there: 256 pixels end at
    // 256, or at 512 when they are doubled. In multi-graph the common full range is kept.
    st.ZoomEnd = std::min(st.InGaAsNumPix * (st.InGaAsDoublePix ? 2 : 1), kLastPixel);
  }
  st.AutoScaleRequest = true;
  st.AutoScaleOn = true;
  // A 0 in the current mode's slots stands for automatic scaling, so limits typed in earlier no
  // longer apply.
  st.YMaxByMode[mode] = 0;
  st.YMinByMode[mode] = 0;
  st.YScaleLocked = false;
  g.CursorNoErase = true;
}

// Works in both directions. When zoomed and confirmed it calls Unzoom; otherwise it asks for
// wavelengths and Y limits. Answering No to the question does not end the command but leads on to
// the prompts for a new range. Callers that want no question set UnzoomConfirmed first, and Unzoom
// clears it.
void Graph::Zoom1Click() {
  auto& st = st_;
  auto& dialogs = acq_.ctx.dialogs;
  const int wch = CurrentWaveChannel();
  if (st.Zoomed && !g.UnzoomConfirmed) {
    if (dialogs.Message(MessageKind::Confirmation, "", "Turn zoom off ?",
                        platform::kYes | platform::kNo) == DialogResult::Yes) {
      g.UnzoomConfirmed = true;
    }
  }
  if (st.Zoomed && g.UnzoomConfirmed) {
    Unzoom();
  } else {
    const bool wasZoomed = st.Zoomed;
    const bool wasUnzoomImage = g.ZoomButtonShowsUnzoom;
    st.Zoomed = true;
    g.ZoomButtonShowsUnzoom = true;
    // Puts back the two flags set just above; returning its result also leaves the command before
    // the repaint at the end.
    auto cancel = [&] {
      st.Zoomed = wasZoomed;
      g.ZoomButtonShowsUnzoom = wasUnzoomImage;
      host_.CommandStateChanged();
    };
    // A value that is 0 or not a number beeps and asks again; cancelling leaves the zoom.
    auto askWave = [&](const std::string& caption, int pixel) -> std::optional<double> {
      const std::string def = Nm2(instrument::PixelWavelength(st, wch, pixel));
      for (;;) {
        auto answer = dialogs.Input(caption, def, def);
        if (!answer) return std::nullopt;
        auto v = common::ParseFloat(*answer);
        if (v && *v != 0) return v;
        dialogs.Beep();
      }
    };
    int start = 0, end = 0;
    for (;;) {
      auto left = askWave("Zoom LEFT wave", st.ZoomStart);
      if (!left) return cancel();
      start = std::max(instrument::WavelengthPixel(st, wch, static_cast<float>(*left)), 0);
      auto right = askWave("Zoom RIGHT wave", st.ZoomEnd);
      if (!right) return cancel();
      end = std::min(instrument::WavelengthPixel(st, wch, static_cast<float>(*right)), kLastPixel);
      // The left pixel is limited only from below and the right one only from above, so this test
      // also catches a range wholly outside the spectrum. A left of 300 with a right of 200 beeps
      // and asks for both again; equal pixels pass.
      if (end < start) {
        dialogs.Beep();
        continue;
      }
      break;
    }
    const int mode = ModeIndex(st);
    double top = 0;
    for (;;) {
      const std::string def = FormatFixed(st.YTop, 0, 4);
      auto v = AskNumber("Zoom Y axis TOP", def, def);
      if (!v) return cancel();
      if (*v > 0) {
        top = *v;
        break;
      }
      dialogs.Beep();
    }
    st.YTop = top;
    // The slot for the current mode gets the same value as the live range, and Absolute1Click
    // later offers it as its default.
    st.YMaxByMode[mode] = top;
    for (;;) {
      const std::string def = FormatFixed(st.YBottom, 0, 3);
      auto v = AskNumber("Zoom Y axis BOTTOM (+/-)", def, def);
      if (!v) return cancel();
      if (*v <= st.YTop) {
        st.YBottom = *v;
        st.YMinByMode[mode] = *v;
        break;
      }
      dialogs.Beep();
    }
    st.YRangeSet = true;
    // The X range is stored only after the last prompt, so cancelling a Y prompt leaves the old
    // start and end untouched.
    st.ZoomStart = start;
    st.ZoomEnd = end;
  }
  // Needed after either branch, since both change the start and end that the width is derived
  // from.
  st.ZoomWidth = st.ZoomEnd - st.ZoomStart;
  acq_.ctx.Repaint();
  host_.CommandStateChanged();
}

// ---------------------------------------------------------------------------------------
// Y scale

void Graph::ToolButton19Click() {
  auto& st = st_;
  const int mode = ModeIndex(st);
  // Back to automatic scaling: the typed limits of this mode are cleared and the lock that
  // DoYscaleOFF sets is lifted.
  st.AutoScaleOn = true;
  st.AutoScaleRequest = true;
  st.YMaxByMode[mode] = 0;
  st.YMinByMode[mode] = 0;
  st.YScaleLocked = false;
  g.CursorNoErase = true;
  acq_.ctx.Repaint();
}

void Graph::DoYscaleOFF() {
  auto& st = st_;
  const int mode = ModeIndex(st);
  st.YMaxByMode[mode] = 0;
  st.YMinByMode[mode] = 0;
  st.YScaleLocked = true;
  // Locking turns automatic scaling off for normal traces, but a derivative keeps it on and asks
  // for a new scale at once.
  const bool derivative = st.DerivativeOrder > 0;
  st.AutoScaleOn = derivative;
  st.AutoScaleRequest = derivative;
  g.CursorNoErase = true;
  acq_.ctx.Repaint();
}

void Graph::Absolute1Click() {
  auto& st = st_;
  const int mode = ModeIndex(st);
  // An empty slot would make the prompt offer 0, which means automatic, so the present full scale
  // is offered instead.
  if (st.YMaxByMode[mode] == 0) st.YMaxByMode[mode] = st.YFullScale;
  const std::string def = FormatFixed(st.YMaxByMode[mode], 0, 4);
  auto v = AskNumber("Enter Y scale MAX (0=auto)", def, def);
  if (!v) return;
  st.YMaxByMode[mode] = *v;
  // Entering 5000 switches automatic scaling off and makes 5000 the top of the range. Entering 0
  // switches it on again and leaves YTop as it is, because the range is no longer marked as set.
  if (*v != 0) {
    st.AutoScaleOn = false;
    g.ZoomButtonShowsUnzoom = true;
    st.YRangeSet = true;
  } else {
    st.AutoScaleOn = true;
    st.AutoScaleRequest = true;
    st.YRangeSet = false;
  }
  if (st.YRangeSet) st.YTop = *v;
  acq_.ctx.Repaint();
  host_.CommandStateChanged();
}

void Graph::setMinY1Click() {
  auto& st = st_;
  const int mode = ModeIndex(st);
  if (st.YMinByMode[mode] == 0) st.YMinByMode[mode] = st.YBottom;
  const std::string def = FormatFixed(st.YMinByMode[mode], 0, 4);
  auto v = AskNumber("Enter Y scale MIN (x, 0 , -x)", def, def);
  if (!v) return;
  st.YMinByMode[mode] = *v;
  st.YBottom = *v;
  st.AutoScaleOn = false;
  // An entry of 0 still moves the bottom to 0 and stops automatic scaling, but leaves YRangeSet as
  // it was.
  if (*v != 0) {
    st.YRangeSet = true;
    g.ZoomButtonShowsUnzoom = true;
  }
  acq_.ctx.Repaint();
  host_.CommandStateChanged();
}

// ---------------------------------------------------------------------------------------
// Snapshot and clipboard

void Graph::sNapshot1Click() {
  auto& st = st_;
  // Toggles between running and frozen. Either flag leads to the release branch, so a display
  // frozen by something other than this command is released here as well.
  if (st.DisplayFrozen || st.SnapshotOn) {
    st.SnapshotOn = false;
    st.Wavelength.Coefficients[1] = st.Wavelength.Channel1Backup;
    if (g.TimeSeriesMode) {
      st.ZoomStart = 0;
      st.ZoomEnd = kLastPixel;
      st.ZoomWidth = kLastPixel;
      g.TimeSeriesMode = false;
      // The mode is kept both in the graph state and in the file state; the two have to be cleared
      // together.
      acq_.files.TimeSeriesMode = false;
    }
    ClearLoadedFileName();
    g.SnapshotChecked = false;
    st.EpisodeDisplay = false;
    st.OverlayOn = false;
    st.OverlayCount = 0;
    g.SnapshotImage = 10;
    g.SnapshotHint = "Snapshot / Copy to ClipBoard";
    st.SavedStatusValid = false;
    acq_.files.SaveCommandDone = true;
    if (!st.BackgroundOn) g.SkipErase = true;
    st.AutoScaleOn = true;
    st.AutoScaleRequest = true;
    // The trigger state from before the freeze comes back, however the display was frozen.
    acquisition::ReleaseSnapshotHold(acq_);
    st.DisplayFrozen = false;
    st.ScanBusy = false;
    host_.CommandStateChanged();
    acq_.ctx.Repaint();
    return;
  }
  st.SnapshotOn = true;
  st.DisplayFrozen = true;
  g.SnapshotImage = 19;
  g.SnapshotHint = "Run / Copy to ClipBoard";
  g.SnapshotChecked = true;
  g.SnapshotMode = st.MeasurementMode;
  acq_.files.SnapshotMode = st.MeasurementMode;
  acquisition::HoldForSnapshot(acq_);
  // In single-graph use the frozen trace is kept in channel 1's store as well. In multi-graph this
  // is skipped, as the stores belong to the separate channels. The allocation test must come first
  // because both pointers are dereferenced.
  if (!st.Multigraph && st.StoresAllocated()) *st.ChannelSpectra[1] = *st.WorkSpectrum;
  host_.CommandStateChanged();
  UpdateStatusLine();
}

void Graph::CopytoClipBoard() {
  auto& st = st_;
  acq_.controls.QuietSnapshot = true;
  // Remembered before the toggle: a live display is frozen for the copy and then released by the
  // second call, while one that was already frozen is left alone, since a call would set it
  // running.
  const bool live = !st.DisplayFrozen;
  if (live) sNapshot1Click();
  acq_.controls.QuietSnapshot = false;
  host_.CopyWindowToClipboard();
  if (live) sNapshot1Click();
  acq_.PlaySound("kvds.wav");
}

// ---------------------------------------------------------------------------------------
// Trace options

void Graph::Overlay1Click() {
  auto& st = st_;
  if (st.OverlayOn) {
    st.OverlayOn = false;
    // Only switching off needs a repaint, to remove the traces that have piled up; switching on
    // shows with the traces drawn from then on.
    acq_.ctx.Repaint();
  } else {
    st.OverlayOn = true;
  }
  host_.CommandStateChanged();
}

void Graph::FatLine1Click() {
  auto& st = st_;
  if (st.FatLine) {
    st.FatLine = false;
    acq_.ctx.Repaint();
  } else {
    st.FatLine = true;
  }
  host_.CommandStateChanged();
}

void Graph::LineoverBackground1Click() {
  auto& st = st_;
  auto& dialogs = acq_.ctx.dialogs;
  const auto& dir = acq_.ctx.installDir;
  if (st.BackgroundOn) {
    st.BackgroundOn = false;
    st.GridOn = false;
  } else {
    st.GridOn = dialogs.Message(MessageKind::Confirmation, "", "Enable grid lines ?",
                                platform::kYes | platform::kNo) == DialogResult::Yes;
    const auto existing = platform::FindFileCaseInsensitive(dir, "kv.bmp");
    // With no image present the file dialog opens directly. Otherwise Yes opens it, No keeps the
    // present image and Cancel deletes it for a white background. Background mode is switched on
    // in all of these cases.
    bool choose = !existing;
    if (existing) {
      const auto answer = dialogs.Message(MessageKind::Confirmation, "",
                                          "Select new background ?  Cancel=all white",
                                          platform::kYes | platform::kNo | platform::kCancel);
      if (answer == DialogResult::Cancel) {
        std::error_code ec;
        std::filesystem::remove(*existing, ec);
      }
      choose = answer == DialogResult::Yes;
    }
    if (choose) {
      auto file =
          dialogs.OpenFile("Select background image.  (Cancel=none)", dir, "Images (*.BMP)");
      std::error_code ec;
      // A file whose name contains kv.bmp in any letter case is not copied, which keeps the image
      // from being copied onto itself. Errors go into ec instead of being thrown, so a failed copy
      // does not end the command.
      if (file && std::filesystem::exists(*file, ec) &&
          Lower(file->filename().string()).find("kv.bmp") == std::string::npos) {
        std::filesystem::copy_file(*file, platform::ResolveFile(dir, "kv.bmp"),
                                   std::filesystem::copy_options::overwrite_existing, ec);
      }
    }
    st.BackgroundOn = true;
  }
  host_.CommandStateChanged();
  acq_.ctx.Repaint();
}

// ---------------------------------------------------------------------------------------
// Multi-graph

void Graph::MultGraph1Click() {
  auto& st = st_;
  auto clearStores = [&] {
    // Without allocated stores there is nothing to clear, and WorkSpectrum must not be
    // dereferenced. Clearing on both switches keeps data of one mode from being shown in the
    // other.
    if (!st.StoresAllocated()) return;
    st.WorkSpectrum->fill(0.0f);
    for (int k = 1; k <= kMaxChannels; ++k) {
      if (st.ChannelSpectra[k]) st.ChannelSpectra[k]->fill(0.0f);
    }
    if (st.AuxSpectrum) st.AuxSpectrum->fill(0.0f);
  };
  if (st.Multigraph) {
    host_.SetSliderEnabled(true);
    st.Multigraph = false;
    st.CurrentChannel = st.NextChannel = 1;
    if (st.Mux.Active) {
      for (int p = 1; p <= st.Mux.Chans; ++p) acq_.SwitchMux(p, true);
      acq_.SwitchMux(1, false);
      st.Mux.Position = 1;
    }
    clearStores();
    // Saved before Zoom1Click resets the range to full width, so that switching multi-graph on
    // again can bring this view back.
    g.MultigraphZoomStart = st.ZoomStart;
    g.MultigraphZoomEnd = st.ZoomEnd;
    if (st.Zoomed) {
      g.UnzoomConfirmed = true;
      Zoom1Click();
    }
  } else {
    st.CurrentChannel = st.NextChannel = 1;
    if (st.Mux.Active) {
      for (int p = 1; p <= st.Mux.Chans; ++p) acq_.SwitchMux(p, true);
    }
    host_.SetSliderEnabled(false);
    st.Multigraph = true;
    g.StatusChannel = 1;
    clearStores();
    // An end of 0 means no view has been saved yet, and the current range is kept.
    if (g.MultigraphZoomEnd > 0) {
      st.ZoomStart = g.MultigraphZoomStart;
      st.ZoomEnd = g.MultigraphZoomEnd;
    }
    st.ZoomWidth = st.ZoomEnd - st.ZoomStart;
    // The full range from 0 to kLastPixel has a width of exactly kLastPixel, so anything narrower
    // counts as zoomed.
    st.Zoomed = st.ZoomWidth < kLastPixel;
  }
  st.IcfLoaded.fill(false);
  host_.CommandStateChanged();
  DoPaint2();
}

void Graph::MultiGraphstartend1Click() {
  auto& st = st_;
  auto& dialogs = acq_.ctx.dialogs;
  for (;;) {
    auto chosen = dialogs.Input("MultiGraph channel (1-8 or exit=0)", "", "1");
    if (!chosen) return;
    auto n = common::ParseInteger(*chosen);
    // Anything that is not a channel number ends the command, including the 0 named in the prompt.
    // Channels entered before that keep their values.
    if (!n || *n < 1 || *n > kMaxChannels) return;
    const int ch = static_cast<int>(*n);
    const std::string unit = "Unit " + std::to_string(ch);
    for (;;) {
      const std::string startDef = std::to_string(st.MultigraphStartNm[ch]);
      auto start = dialogs.Input(unit + " start wave (0 = actual)", startDef, startDef);
      if (!start) return;
      const std::string endDef = std::to_string(st.MultigraphEndNm[ch]);
      auto end = dialogs.Input(unit + " end   wave (0 = actual)", endDef, endDef);
      if (!end) return;
      auto s = common::ParseFloat(*start);
      auto e = common::ParseFloat(*end);
      // Both answers must be numbers before either is stored; otherwise both are asked for again.
      // They are then rounded to whole nanometres, so 400.6 becomes 401.
      if (!s || !e) {
        dialogs.Beep();
        continue;
      }
      st.MultigraphStartNm[ch] = static_cast<int>(std::lround(*s));
      st.MultigraphEndNm[ch] = static_cast<int>(std::lround(*e));
      break;
    }
  }
}

void Graph::UnitTracecolors1Click() {
  auto& st = st_;
  auto& dialogs = acq_.ctx.dialogs;
  int next = 1;
  for (;;) {
    auto answer = dialogs.Input("Setup channel color", "1-8  exit=0", std::to_string(next));
    if (!answer) break;
    auto n = common::ParseInteger(*answer);
    if (!n) {
      dialogs.Beep();
      continue;
    }
    if (*n < 1 || *n > kMaxChannels) break;
    const int ch = static_cast<int>(*n);
    if (auto colour = dialogs.ChooseColour(st.ChannelColor[ch])) st.ChannelColor[ch] = *colour;
    // The next prompt proposes the following channel, even if the colour choice was cancelled.
    // After the last channel the proposal lies past kMaxChannels, so accepting it ends the loop.
    next = ch + 1;
  }
  acq_.ctx.Repaint();
}

void Graph::PrintGraph1Click() {
  auto& st = st_;
  auto& dialogs = acq_.ctx.dialogs;
  auto& user = st.User;
  for (;;) {
    const std::string def = std::to_string(user.GPrompts);
    auto answer = dialogs.Input("Graph print info prompts (0-4)", def, def);
    if (!answer) return;
    auto n = common::ParseInteger(*answer);
    // Text that is not a number, or a number above 4, asks again; a negative number is stored as
    // 0.
    if (n && *n <= 4) {
      user.GPrompts = static_cast<int>(std::max<long long>(*n, 0));
      break;
    }
  }
  for (int k = 1; k <= user.GPrompts; ++k) {
    const std::string prompt = "Prompt " + std::to_string(k);
    // Cancelling keeps the old text and goes on to the next question. The abbreviation prompt that
    // follows already shows the text entered here.
    if (auto p = dialogs.Input("Graph Print Info", prompt, user.GPrompt[k])) user.GPrompt[k] = *p;
    if (auto s = dialogs.Input("Graph Print Info (short abrieviation for)",
                               prompt + " - " + user.GPrompt[k], user.GPromptl[k])) {
      user.GPromptl[k] = *s;
    }
  }
}

void Graph::Print1Click() {
  auto& st = st_;
  auto& dialogs = acq_.ctx.dialogs;
  // Decides who owns ScanBusy: for a live display it is acquired here and released at the end,
  // while for a frozen one it stays set after printing.
  const bool live = !st.DisplayFrozen;
  acq_.SetTimerEnabled(false);
  if (live) {
    state::AcquireScanBusy(acq_.ctx);
  } else {
    st.ScanBusy = true;
  }
  acq_.ctx.Repaint();

  const auto& user = st.User;
  if (user.GPrompts > 0) {
    g.PrintTitle.clear();
    // PrintAnswer has five slots and slot 0 is not used, so 4 is the highest valid index.
    for (int k = 1; k <= std::min(user.GPrompts, 4); ++k) {
      if (auto a = dialogs.Input("Graph Info", user.GPrompt[k], g.PrintAnswer[k])) {
        g.PrintAnswer[k] = *a;
      }
      // The title is built anew from each abbreviation and its answer: "T=" and "20" add "T=20"
      // and three spaces. A cancelled prompt reuses the previous answer.
      g.PrintTitle += user.GPromptl[k] + g.PrintAnswer[k] + "   ";
    }
  } else if (auto t = dialogs.Input("Graph Title", g.PrintTitle, g.PrintTitle)) {
    g.PrintTitle = *t;
  }

  if (dialogs.Message(MessageKind::Confirmation, "", "Ready to Print",
                      platform::kYes | platform::kCancel) != DialogResult::Cancel) {
    // Set only around the drawing for the printer, and cleared before the final repaint so that
    // the window is drawn for the screen again.
    st.Printing = true;
    host_.SetPrintLayout(true);
    if (st.OpticalTriggerMode && st.StoresAllocated()) *st.WorkSpectrum = *st.AuxSpectrum;
    host_.PrintWindow();
    st.Printing = false;
    // The printed cursor readout is refreshed for the peak the printout showed.
    if (g.Peak.AreaToolOn) AutoPeakCursor();
  }

  // From here on the steps run whether or not anything was printed, so a cancelled print also gets
  // its timer, toolbar and slider back.
  if (live) st.ScanBusy = false;
  acq_.SetTimerEnabled(true);
  host_.SetPrintLayout(false);
  acq_.ctx.Repaint();
}

}  // namespace veridan::graph
