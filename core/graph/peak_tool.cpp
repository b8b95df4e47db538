// The graph's peak tools: seeking peaks with the cursor, continuous tracking, the peak
// readout of the Peak Tool window, the two-cursor integral and their commands.
#include <algorithm>

#include "common/number_format.h"
#include "core/graph/geometry.h"
#include "core/graph/graph.h"
#include "core/instrument/wavelength.h"

namespace veridan::graph {

using platform::DialogResult;
using platform::MessageKind;

namespace {

std::string Fixed(double v, int w, int d) {
  return common::FormatFixed(v, w, d);
}

}  // namespace

// Covers the full pixel range of the current channel, whatever the zoom, so a search result can be
// looked up by its pixel number. The channel is held within 0..kMaxChannels before it reaches
// PixelWavelength.
Spectrum Graph::CurrentWavelengths() const {
  Spectrum lambda{};
  const int ch = std::clamp(st_.CurrentChannel, 0, kMaxChannels);
  for (int p = 0; p < kSpectrumLength; ++p) lambda[p] = instrument::PixelWavelength(st_, ch, p);
  return lambda;
}

// Computes a threshold, lets SearchPeak look from the cursor pixel and, with the area tool on,
// measures the peak found and refreshes the readout. The cursor itself isn't moved: callers hand
// the returned pixel to ShowCursorAt. Without a work spectrum the present cursor pixel comes back.
int Graph::FindPeak(int direction, bool continuing) {
  auto& st = st_;
  auto& pk = g.Peak;
  if (!st.WorkSpectrum) return st.CursorPixel;
  const Spectrum& w = *st.WorkSpectrum;
  int zs = st.ZoomStart, ze = st.ZoomEnd;
  peaks::Threshold th;
  bool idThreshold = false;
  if (st.SpectralIdMode) {
    // After the message idThreshold stays false, so the search goes on with the ordinary threshold
    // over the displayed zoom.
    if (pk.SpectralIdChannel == 0) {
      acq_.ctx.dialogs.ShowError("Wow echan0");
    } else {
      zs = 30;
      ze = 2048;
      // The stored row is only refreshed in multi-graph operation; elsewhere the searched
      // spectrum itself is the current data of that channel.
      const int ch = std::clamp(pk.SpectralIdChannel, 1, kMaxChannels);
      const Spectrum& source = (st.Multigraph && st.LibrarySlots[ch]) ? *st.LibrarySlots[ch] : w;
      th = peaks::ComputeSpectralIdThreshold(w, source, zs, ze, pk.PeakThresholdFraction);
      idThreshold = true;
    }
  }
  if (!idThreshold) th = peaks::ComputeThreshold(w, zs, ze, pk.PeakThresholdFraction);

  peaks::SearchParams params;
  params.ZoomStart = zs;
  params.ZoomEnd = ze;
  params.Start = st.CursorPixel;
  params.T = th.T;
  params.Continuing = continuing;
  params.Continuous = pk.ContinuousPeak;
  params.AutoFind = pk.AutoFindPeak;
  int r = peaks::SearchPeak(w, params, direction);
  // The zoom of the spectral-ID search was never written to the state: nothing to restore.
  zs = st.ZoomStart;
  // The measurement and the wrap below use the displayed zoom, not the 30..2048 range of a
  // spectral-ID search.
  ze = st.ZoomEnd;

  if (pk.AreaToolOn) {
    // In multi-graph operation the texts belong to the status channel; pk.Last is stored whichever
    // channel is searched.
    const bool labelsHere = !st.Multigraph || st.CurrentChannel == g.StatusChannel;
    const Spectrum lambda = CurrentWavelengths();
    const auto rd = peaks::MeasurePeak(w, lambda, r, th, zs, ze);
    pk.Last = rd;
    if (rd.AboveThreshold) {
      if (rd.Measured) {
        if (labelsHere) {
          pk.PeakText = Fixed(rd.PeakNm, 0, 2);
          pk.FwhmText = Fixed(rd.FwhmNm, 0, 2);
          pk.WidthText = pk.FwhmText;
        }
        pk.PeakCentroid = rd.Centroid;
        if (rd.Area != 0 && labelsHere) {
          pk.CentroidText = Fixed(rd.Centroid, 0, 2);
          pk.BaseText = Fixed(rd.Base, 0, 2);
          pk.PsdText = Fixed(rd.Psd, 0, 2);
        }
        // A measured peak at or below the zoom start is sent to the zoom end. With a zoom of
        // 100..900, 100 becomes 900 and 101 stays.
        r = r > zs ? r : ze;
      }
    } else if (labelsHere) {
      pk.PeakText = Fixed(rd.PeakNm, 6, 2);
      pk.CentroidText.clear();
      pk.FwhmText.clear();
      pk.WidthText.clear();
      pk.PsdText.clear();
      // Below the threshold there is no peak base to show, so this field carries the threshold
      // itself.
      pk.BaseText = Fixed(th.T, 5, 3);
    }
    host_.PeakReadoutChanged();
  }
  return r;
}

void Graph::ShowCursorAt(int pixel) {
  auto& st = st_;
  // Clamped first, because the screen position is computed from the stored pixel.
  st.CursorPixel = std::clamp(pixel, 0, kLastPixel);
  g.CursorX = ScreenX(st.CursorPixel, st.ZoomStart, st.PlotScaleX, st.PlotLeft);
  g.CursorVisible = true;
  UpdateStatusLine();
}

void Graph::AutoPeakCursor() {
  auto& st = st_;
  auto& pk = g.Peak;
  // The cursor pixel is one end of the two-cursor integral, so in modes 2 and 3 it must not be
  // moved by a peak search.
  if (g.CursorMode > 1) return;
  int r = FindPeak(pk.SeekDirection, true);
  // Continuous seeking starts over near the lower edge: with ZoomStart at 100, a result of 129
  // jumps to ZoomEnd while 130 is kept.
  if (pk.ContinuousPeak && r < st.ZoomStart + 30) r = st.ZoomEnd;
  ShowCursorAt(r);
}

void Graph::TrackPeakAfterTrace() {
  auto& st = st_;
  auto& pk = g.Peak;
  if (!(pk.AreaToolOn && pk.ContinuousPeak)) return;
  // The same 30-pixel margin, applied before the search so that it starts from the zoom end
  // instead of the edge.
  if (st.CursorPixel < st.ZoomStart + 30) st.CursorPixel = st.ZoomEnd;
  pk.SeekDirection = 1;
  AutoPeakCursor();
}

// Works in two passes: DualCursorBase gives the width and a proposed base level, then
// DualCursorArea integrates with the level that the user accepted or set to zero.
void Graph::DualCursorMeasure() {
  auto& st = st_;
  auto& pk = g.Peak;
  if (!st.WorkSpectrum) return;
  const Spectrum& w = *st.WorkSpectrum;
  const Spectrum lambda = CurrentWavelengths();
  auto res = peaks::DualCursorBase(w, lambda, st.CursorPixel, g.FirstCursorPixel);
  pk.WidthText = Fixed(res.WidthNm, 0, 2);
  pk.FwhmText = pk.WidthText;
  double base = res.Base;
  // A level of 0.001 or less is used without asking. Otherwise any answer except No keeps it.
  if (g.CursorMode > 0 && base > 0.001) {
    const auto answer =
        acq_.ctx.dialogs.Message(MessageKind::Confirmation, "",
                                 "Use baseline level of " + Fixed(base, 5, 3) + " ?" + "\r" +
                                     "(select No to use baseline level of ZERO)",
                                 platform::kYes | platform::kNo);
    if (answer == DialogResult::No) base = 0;
  }
  const double psd = peaks::DualCursorArea(w, lambda, st.CursorPixel, g.FirstCursorPixel, base);
  pk.BaseText = Fixed(base, 0, 3);
  pk.PsdText = Fixed(psd, 0, 4);
  pk.PeakText.clear();
  pk.CentroidText.clear();
  host_.PeakReadoutChanged();
}

void Graph::ToolButton21Click() {
  auto& st = st_;
  auto& pk = g.Peak;
  if (g.CursorMode == 0) {
    if (st.Multigraph) {
      acq_.ctx.dialogs.ShowInformation("Exit multigraph to use Peak Tool");
      return;
    }
    pk.AreaToolOn = true;
    pk.SeekDirection = 1;
    AutoPeakCursor();
    host_.ShowPeakToolWindow();
    // Cleared after AutoPeakCursor, so that first search still runs with the earlier setting.
    pk.ContinuousPeak = false;
    host_.CommandStateChanged();
  } else if (g.CursorMode == 2) {
    // Mode 3 lasts through the measurement and the repaint: it lets DualCursorMeasure ask about
    // the base level and keeps AutoPeakCursor out. Mode 0 then makes the tool ready for a new
    // start.
    g.CursorMode = 3;
    DualCursorMeasure();
    host_.ShowPeakToolWindow();
    acq_.ctx.Repaint();
    g.CursorMode = 0;
  }
}

void Graph::ToolButton21MouseUp() {
  switch (g.CursorMode) {
    case 0: {
      const auto answer =
          acq_.ctx.dialogs.Message(MessageKind::Confirmation, "", "Start dual cursor measurement?",
                                   platform::kYes | platform::kNo);
      if (answer != DialogResult::No) g.CursorMode = 1;
      break;
    }
    case 2:
      ToolButton21Click();
      break;
    case 3:
      g.CursorMode = 0;
      break;
    default:
      break;
  }
}

void Graph::DoTB1DN() {
  auto& pk = g.Peak;
  pk.AutoFindPeak = true;
  // Switched off before the search, so FindPeak skips the measurement and leaves the readout texts
  // alone.
  pk.AreaToolOn = false;
  ShowCursorAt(FindPeak(1, false));
  host_.CommandStateChanged();
}

void Graph::DoTB2DN() {
  auto& pk = g.Peak;
  pk.AutoFindPeak = true;
  pk.AreaToolOn = false;
  ShowCursorAt(FindPeak(2, false));
  host_.CommandStateChanged();
}

void Graph::Label13Click() {
  // The tool flags stay as they are, unlike in DoTB1DN, so the readout follows the new peak if the
  // area tool is on.
  ShowCursorAt(FindPeak(1, false));
}
void Graph::Label14Click() {
  ShowCursorAt(FindPeak(2, false));
}

void Graph::Label15Click() {
  g.Peak.ContinuousPeak = !g.Peak.ContinuousPeak;
  host_.CommandStateChanged();
  host_.PeakReadoutChanged();
}

void Graph::Autofindpeak1Click() {
  g.Peak.AutoFindPeak = !g.Peak.AutoFindPeak;
  host_.CommandStateChanged();
}

void Graph::Continuous1Click() {
  g.Peak.ContinuousPeak = !g.Peak.ContinuousPeak;
  host_.CommandStateChanged();
}

}  // namespace veridan::graph
