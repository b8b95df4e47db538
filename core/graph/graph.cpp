// Rendering of the spectrum graph: full repaint, axes, captions, legend and live traces.
#include "core/graph/graph.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/number_format.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/scan_cycle.h"
#include "core/graph/geometry.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"

namespace veridan::graph {

using common::FormatFixed;

namespace {
// Keeps per-channel lookups at 1 or above, because index 0 of the wavelength coefficients serves
// the common multi-graph axis.
int ClampChannel(int ch) {
  return std::clamp(ch, 1, kMaxChannels);
}
}  // namespace

Graph::Graph(acquisition::Acquisition& acq, Canvas& canvas, GraphHost& host)
    : acq_(acq), st_(acq.st), canvas_(canvas), host_(host) {}

void Graph::BaseFont() {
  canvas_.SetFont(Font{});
}

// Leaves the base font selected, so callers must measure first and choose their own font
// afterwards.
TextSize Graph::CharSize() {
  BaseFont();
  return canvas_.TextExtent("H");
}

// Channel 0 selects the common axis that ResampleToCommonAxis maps every multi-graph trace onto.
int Graph::CurrentWaveChannel() const {
  return st_.Multigraph ? 0 : ClampChannel(st_.CurrentChannel);
}

// ---------------------------------------------------------------------------------------
// Geometry and Y scale

void Graph::UpdateYScale() {
  // With autoscale off, the limits are set again on each call. With it on, they move only when
  // AutoScaleRequest is set, so successive traces share one scale.
  auto& st = st_;
  const int mode = st.MeasurementMode;
  const bool indexed = mode >= 1 && mode < static_cast<int>(st.YMaxByMode.size());
  const double full = state::DetectorFullScale(st);
  if (!st.AutoScaleOn) {
    // A mode counts as having limits of its own when its maximum is positive or its minimum is not
    // zero. With only a minimum given, YFullScale keeps its previous value.
    if (indexed && (st.YMaxByMode[mode] > 0 || st.YMinByMode[mode] != 0)) {
      if (st.YMaxByMode[mode] > 0) st.YFullScale = st.YMaxByMode[mode];
      st.YBottom = st.YMinByMode[mode];
    } else {
      st.YBottom = 0;
      switch (mode) {
        case state::ModeAbsorbance:
          st.YFullScale = 3;
          break;
        case state::ModeTransmission:
          st.YFullScale = 120;
          break;
        case state::ModeRadiometric:
          st.YFullScale = st.LuxMode ? 100 : (st.MmoleMode ? 10 : 1);
          break;
        default:
          st.YFullScale = full + 1;
          break;
      }
    }
    // Dropped here so that a stale request does not rescale the graph when autoscale is switched
    // on later.
    st.AutoScaleRequest = false;
    st.YTop = st.YFullScale;
    return;
  }
  if (!st.AutoScaleRequest) return;
  st.AutoScaleRequest = false;
  double top = DisplayedMax();
  // A frozen display can show several rows at once, so the scale has to fit them all. An
  // OverlayCount of 3 scans rows 1, 2 and 3.
  if (st.DisplayFrozen) {
    auto rowMax = [&](int ch) {
      if (ch < 1 || ch > kMaxChannels || !st.ChannelSpectra[ch]) return;
      const auto& row = *st.ChannelSpectra[ch];
      for (int p = std::max(st.ZoomStart, 0); p <= std::min(st.ZoomEnd, kLastPixel); ++p) {
        top = std::max(top, static_cast<double>(row[p]));
      }
    };
    rowMax(1);
    for (int k = 1; k <= std::min(st.OverlayCount - 1, 7); ++k) rowMax(k + 1);
  }
  // Ten percent of headroom above the largest value. When nothing was found, DisplayedMax returns
  // -10, the scale becomes -11, and UpdatePlotGeometry replaces it with the detector's range.
  top *= 1.1;
  switch (mode) {
    case state::ModeScope:
    case state::ModeReference:
      // Near the top of the detector range the scale jumps to the full range: with a full scale of
      // 1000, a peak of 850 becomes 935, exceeds 900 and so gives 1000.
      if (top > 0.9 * full) top = full;
      break;
    case state::ModeAbsorbance:
      top = std::min(top, 3.0);
      break;
    case state::ModeTransmission:
      top = std::min(top, 120.0);
      break;
    case state::ModeRadiometric:
      top = std::min(top, st.LuxMode ? 100.0 : (st.MmoleMode ? 10.0 : 1.0));
      break;
    default:
      break;
  }
  st.YFullScale = top;
  // Derivatives swing both ways, so the range becomes symmetric about zero.
  if (st.DerivativeOrder > 0) {
    st.YTop = st.YFullScale;
    st.YBottom = -st.YFullScale;
  }
}

// Turns window size, font size, zoom and Y scale into the margins and factors that axes, traces
// and cursor share. It must run before anything is positioned, which is why both DoPaint and
// PlotTrace call it. An episode display keeps the geometry it already has.
void Graph::UpdatePlotGeometry() {
  auto& st = st_;
  if (st.EpisodeDisplay) return;
  // Comes first because the vertical factor below divides by the limits it sets.
  UpdateYScale();
  const TextSize h = CharSize();
  st.PlotLeft = 5 * h.width;
  st.PlotBottom = 4 * h.height;
  // A zoom width of zero stands for the whole detector; left at zero it would make PlotScaleX
  // return 0 and stack all points on the left margin.
  if (st.ZoomWidth == 0) {
    st.ZoomStart = 0;
    st.ZoomEnd = kLastPixel;
    st.ZoomWidth = kLastPixel;
  }
  const int cw = canvas_.Width();
  const int ch = canvas_.Height();
  st.PlotScaleX = PlotScaleX(cw, st.PlotLeft, st.ZoomWidth);
  // The negated test also catches NaN, so the division below gets a positive scale.
  if (!(st.YFullScale > 0)) st.YFullScale = state::DetectorFullScale(st) + 1;
  // Leaving out the top margin puts a full-scale value level with tick 0 of YTickY.
  const double plotHeight = ch - st.PlotBottom - st.PlotTopMargin;
  if (st.YRangeSet) {
    if (st.YTop == 0) {
      st.YTop = 1;
      st.YBottom = -1;
    }
    // An empty user range cannot be scaled; it becomes one unit high.
    if (st.YTop <= st.YBottom) st.YBottom = st.YTop - 1;
    st.PlotScaleY = plotHeight / (st.YTop - st.YBottom);
  } else {
    st.PlotScaleY = plotHeight / st.YFullScale;
  }
}

double Graph::DisplayedMax() {
  auto& st = st_;
  // Stands for "no value found"; spectra lying entirely below -10 report it as well.
  double top = -10.0;
  if (!st.Multigraph) {
    if (!st.WorkSpectrum) return top;
    return LargestDisplayedValue(*st.WorkSpectrum);
  }
  // The walk stays 1 nm inside both ends of the displayed range.
  const double from = instrument::PixelWavelength(st, 0, st.ZoomStart) + 1;
  const double to = instrument::PixelWavelength(st, 0, st.ZoomEnd) - 1;
  for (int k = 1; k <= std::clamp(st.ChannelCount, 1, kMaxChannels); ++k) {
    const double step = st.Wavelength.Coefficients[k].C1;
    // A channel without a usable calibration would never finish the walk.
    if (!(step > 0) || !st.ChannelSpectra[k]) continue;
    const auto& row = *st.ChannelSpectra[k];
    for (const int px : WalkPixels(k, from, to)) top = std::max(top, static_cast<double>(row[px]));
  }
  return top;
}

// Maps evenly spaced wavelengths to a channel's pixels and caches the list per channel. The list
// is rebuilt when the range or the coefficients change. The returned reference points into the
// cache, so the next call for the same channel may rewrite it. The caller must pass a channel
// whose C1 is positive, since C1 is the step of the loop.
const std::vector<int>& Graph::WalkPixels(int channel, double from, double to) {
  auto& st = st_;
  auto& walk = walks_[channel];
  const auto& k = st.Wavelength.Coefficients[channel];
  if (walk.valid && walk.from == from && walk.to == to && walk.k == k) {
    return walk.pixels;
  }
  walk.pixels.clear();
  const double step = k.C1;
  const double last = instrument::PixelWavelength(st, channel, kLastPixel);
  for (double nm = from; nm <= to; nm += step) {
    if (nm >= last) continue;
    const int px = instrument::WavelengthPixel(st, channel, static_cast<float>(nm));
    if (px >= 1 && px <= kLastPixel) walk.pixels.push_back(px);
  }
  walk.from = from;
  walk.to = to;
  walk.k = k;
  walk.valid = true;
  return walk.pixels;
}

// This method and DisplayedMax hand over to each other on opposite values of Multigraph, so the
// calls cannot loop. In multi-graph mode the argument is ignored and the stored channel rows are
// searched.
double Graph::LargestDisplayedValue(const Spectrum& spectrum) {
  auto& st = st_;
  if (st.Multigraph) return DisplayedMax();
  double top = -10.0;
  const int mode = st.MeasurementMode;
  for (int p = std::max(st.ZoomStart, 0); p <= std::min(st.ZoomEnd, kLastPixel); ++p) {
    const double v = spectrum[p];
    // Values at or beyond the fixed full scale of these two modes are skipped, so a few runaway
    // pixels do not set the scale for the rest.
    if (mode == state::ModeAbsorbance && v >= 3) continue;
    if (mode == state::ModeTransmission && v >= 120) continue;
    top = std::max(top, v);
  }
  return top;
}

// Rewrites WorkSpectrum with the current channel's row, interpolated onto the common axis. Two
// indices advance together, j over the common axis and i over the channel's own, so one pass is
// enough; this relies on wavelengths rising with the pixel. Whatever WorkSpectrum held before is
// lost.
void Graph::ResampleToCommonAxis() {
  auto& st = st_;
  auto& work = *st.WorkSpectrum;
  // Common pixels outside the channel's range are not written below and stay at zero.
  work.fill(0.0f);
  g.MultigraphFirstPixel = 0;
  g.MultigraphLastPixel = 0;
  const int ch = ClampChannel(st.DisplayFrozen ? st.ViewChannel : st.CurrentChannel);
  if (!st.ChannelSpectra[ch]) return;
  const auto& v = *st.ChannelSpectra[ch];
  // Both axes are evaluated once per set of coefficients, not on every trace.
  const auto& common = instrument::PixelWavelengths(st, 0);
  const auto& own = instrument::PixelWavelengths(st, ch);
  bool firstRecorded = false;
  int i = 0, j = 0;
  while (i < kLastPixel && j < kLastPixel) {
    const double lj = common[j];
    const double lj1 = common[j + 1];
    const double ci = own[i];
    // An evaluation that overflowed or came out undefined ends the resampling quietly.
    if (!std::isfinite(lj) || !std::isfinite(lj1) || !std::isfinite(ci)) break;
    // The common axis starts before the channel's first wavelength, so there is nothing to
    // interpolate from yet.
    if (lj < ci) {
      ++j;
      continue;
    }
    if (!firstRecorded) {
      g.MultigraphFirstPixel = j;
      firstRecorded = true;
    }
    const double ci1 = own[i + 1];
    if (!std::isfinite(ci1)) break;
    // The common wavelength lies beyond this pair of channel pixels; only i moves, so the same j
    // is tried against the next pair.
    if (lj >= ci1) {
      ++i;
      continue;
    }
    const double d = ci1 - ci;
    if (d == 0) break;
    // Linear interpolation: with channel pixels at 500 and 501 nm holding 10 and 20, a common
    // pixel at 500.25 nm gets 10 + 0.25 * 10 = 12.5.
    const double value = v[i] + (lj - ci) / d * (v[i + 1] - v[i]);
    if (!std::isfinite(value)) break;
    work[j] = static_cast<float>(value);
    // One past the last pixel written, so first and last bound a half-open range.
    g.MultigraphLastPixel = j + 1;
    // When the channel's next wavelength is not below the next common one, the same pair may serve
    // again and i stays.
    if (ci1 < lj1) ++i;
    ++j;
  }
}

// ---------------------------------------------------------------------------------------
// Full repaint

void Graph::DoPaint2() {
  if (st_.ShuttingDown) return;
  // The repaint clears the canvas, so without a background picture there is no old trace left to
  // erase; painting it in white would only cut into the fresh axes. With a picture,
  // RedrawBackgroundTraces puts the old traces back for the next erase.
  if (!st_.BackgroundOn) g.SkipErase = true;
  DoPaint();
}

// Repaints in layers: clear, frame, picture, axes and captions, then traces. Later layers draw
// over earlier ones, so the order matters.
void Graph::DoPaint() {
  auto& st = st_;
  if (st.ShuttingDown) return;
  const bool wasRepainting = repainting_;
  // Tells PlotTrace that this is no new scan: it then bypasses the optical trigger gate and peak
  // tracking. The previous value is restored on leaving, so nested repaints work.
  repainting_ = true;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{repainting_, wasRepainting};
  const int cw = canvas_.Width();
  const int ch = canvas_.Height();

  g.CursorNoErase = true;
  const TextSize hs = CharSize();
  const int W = hs.width, H = hs.height;
  // Set before UpdatePlotGeometry, which subtracts this margin from the plot height.
  st.PlotTopMargin = host_.ToolbarHeight();
  st.PlotLeft = 5 * W;
  st.PlotBottom = 4 * H;

  canvas_.FillRect(0, 0, cw, ch, kWhite);
  canvas_.SetPen(kGray, 1, PenStyle::Solid, PenMode::Copy);
  canvas_.SetBrush(kWhite, false);
  canvas_.Rectangle(st.PlotLeft - 2, 0, cw - 1, ch - st.PlotBottom + 2);

  if (st.BackgroundOn && !st.Printing) {
    if (auto bmp = platform::FindFileCaseInsensitive(acq_.ctx.installDir, "kv.bmp")) {
      canvas_.StretchImage(*bmp, st.PlotLeft + 1, 3, cw - 2, ch - st.PlotBottom);
    }
  }

  UpdatePlotGeometry();
  DrawAxes();
  DrawXCaption();
  DrawYCaption();
  BaseFont();
  DrawLegend();

  // Must follow the picture, because the next PlotTrace erases by inverting these lines against
  // what lies under them.
  if (st.BackgroundOn && !st.Printing && !st.DisplayFrozen) RedrawBackgroundTraces();

  UpdatePlotGeometry();
  // Recomputed from the detector pixel, so the cursor stays on the same pixel after a resize or
  // zoom.
  g.CursorX = ScreenX(st.CursorPixel, st.ZoomStart, st.PlotScaleX, st.PlotLeft);

  if (st.Printing && !g.SuppressPlotOnce) {
    BaseFont();
    canvas_.Text(cw - 25 * W, ch - st.PlotBottom + static_cast<int>(std::lround(3.0 * W)),
                 "Veridan spectrometer software");
    if (st.Multigraph && st.StoresAllocated()) {
      // PlotTrace takes row and colour from CurrentChannel, so the loop lends it each channel in
      // turn. ScanBusy is held meanwhile, and both are put back afterwards.
      const bool wasBusy = st.ScanBusy;
      const int current = st.CurrentChannel;
      st.ScanBusy = true;
      for (int k = 1; k <= std::clamp(st.ChannelCount, 1, kMaxChannels); ++k) {
        if (!st.ChannelSpectra[k]) continue;
        auto& work = *st.WorkSpectrum;
        std::copy(st.ChannelSpectra[k]->begin() + 1, st.ChannelSpectra[k]->end(), work.begin() + 1);
        st.CurrentChannel = k;
        PlotTrace(work);
      }
      st.CurrentChannel = current;
      st.ScanBusy = wasBusy;
    } else if (!st.EpisodeDisplay && st.WorkSpectrum) {
      PlotTrace(*st.WorkSpectrum);
    }
  }

  if (st.DisplayFrozen && st.Installed && !g.SuppressPlotOnce && st.StoresAllocated() &&
      !st.EpisodeDisplay) {
    // With autoscale on, the first PlotTrace below uses up this request, and UpdateYScale then
    // looks at all overlay rows, so every row is drawn to the same scale.
    st.AutoScaleRequest = true;
    int count;
    if (st.Multigraph) {
      // A snapshot of the live multi-graph display holds one row per channel.
      count = g.LoadedFileCount > 0 ? std::min(g.LoadedFileCount, kMaxChannels)
                                    : std::clamp(st.ChannelCount, 1, kMaxChannels);
      st.OverlayCount = count;
    } else {
      count = std::clamp(st.OverlayCount, 1, kMaxChannels);
    }
    const bool overlay = st.OverlayOn;
    const int view = st.ViewChannel;
    for (int k = 1; k <= count; ++k) {
      // From the second row on, overlay mode stops PlotTrace from erasing the rows already drawn.
      if (k > 1) {
        st.OverlayOn = true;
        if (!st.BackgroundOn) g.SkipErase = true;
      }
      st.ViewChannel = k;
      if (st.ChannelSpectra[k]) PlotTrace(*st.ChannelSpectra[k]);
      // The clear above wiped the loaded files' legend with everything else.
      if (k <= g.LoadedFileCount) host_.DrawFileLegend(k);
    }
    st.OverlayOn = overlay;
    st.ViewChannel = view;
    if (view > 1 && !g.TimeSeriesMode) *st.WorkSpectrum = *st.ChannelSpectra[1];
  }
  // The clear above wiped the integrated readout too.
  if (st.MeasurementMode == state::ModeRadiometric && st.StoresAllocated()) {
    acq_.radiometry().UpdateReadouts(acq_.ctx);
  }
  // The suppression lasts for one paint. It is cleared only here because both trace blocks above
  // test it.
  g.SuppressPlotOnce = false;
  host_.CanvasChanged();
}

void Graph::DrawAxes() {
  auto& st = st_;
  const int cw = canvas_.Width();
  const int ch = canvas_.Height();
  const TextSize hs = CharSize();
  const int W = hs.width, H = hs.height;
  // Printouts get the grid whatever the setting.
  const bool grid = st.GridOn || st.Printing;
  const int tickTop = ch - st.PlotBottom + 1;
  const int tickBottom = tickTop + H / 2;

  auto tickPen = [&] {
    if (grid) {
      canvas_.SetPen(kGray, 1, PenStyle::Dot, PenMode::Copy);
    } else {
      canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
    }
  };

  if (g.TimeSeriesMode) {
    DrawTimeSeriesTicks(tickTop, tickBottom, grid);
  } else {
    const int wch = CurrentWaveChannel();
    const double ls = instrument::PixelWavelength(st, wch, st.ZoomStart);
    const double le = instrument::PixelWavelength(st, wch, st.ZoomEnd);
    // The absolute value keeps the step right for a calibration whose wavelengths fall with the
    // pixel.
    const double step = TickStep(std::fabs(le - ls));
    const double first = FirstTick(ls, step);
    canvas_.SetBrush(kWhite, false);
    // Ticks outside the plot are skipped rather than ending the loop, because the first ones may
    // lie left of it. At 100 nm per step, 22 ticks reach 2100 nm beyond the first.
    for (int i = 0; i <= 21; ++i) {
      const double value = first + i * step;
      const int pixel = instrument::WavelengthPixel(st, wch, static_cast<float>(value));
      const int x = TickX(pixel, st.PlotScaleX, st.PlotLeft, st.ZoomStart);
      if (x > cw - 10 || pixel <= 0 || x < st.PlotLeft) continue;
      tickPen();
      canvas_.Line(x, grid ? 2 * H : tickTop, x, tickBottom);
      std::string label;
      // Ticks keep their wavelength positions and only the text is converted, so Raman labels are
      // not evenly spaced. With a 785 nm laser the tick at 850 nm has a shift of about 974 and
      // reads 970.
      if (st.RamanAxisLaserNm > 1) {
        label = FormatFixed(
            static_cast<double>(RamanTickLabel(RamanShift(st.RamanAxisLaserNm, value))), 3, 0);
      } else {
        label = XTickLabel(value, step);
      }
      BaseFont();
      canvas_.Text(x - H / 2, tickBottom, label);
    }
  }

  if (st.Printing) {
    canvas_.SetFont(Font{12, false, kBlack});
    canvas_.Text(st.PlotLeft + 19, 4, host_.TodayText() + "   " + g.PrintTitle);
  }

  canvas_.SetFont(Font{7, false, kBlack});
  const auto tickValue = [&](int i) {
    if (st.YRangeSet) {
      return i == 0 ? st.YTop : (i == 4 ? st.YBottom : st.YTop - (st.YTop - st.YBottom) * i / 4.0);
    }
    return i == 4 ? 0.0 : st.YFullScale * (1 - i / 4.0);
  };
  std::vector<double> tickValues;
  for (int i = 0; i <= 4; ++i) tickValues.push_back(tickValue(i));
  // One number of decimals is worked out from all five ticks, so the labels share a format.
  const int decimals = YTickDecimals(tickValues, YLabelDecimals(st.YFullScale));
  const int width = YLabelWidth(st.YFullScale);
  const int labelX = static_cast<int>(1.5 * W);
  for (int i = 0; i <= 4; ++i) {
    const int y = YTickY(i, st.PlotTopMargin, ch, st.PlotBottom);
    if (grid) {
      canvas_.SetPen(kGray, 1, PenStyle::Dot, PenMode::Copy);
      canvas_.Line(st.PlotLeft - 5, y, cw, y);
    } else {
      canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
      canvas_.Line(st.PlotLeft - 5, y, st.PlotLeft - 1, y);
    }
    const double value = tickValues[i];
    int ly = i == 0 ? static_cast<int>(2.25 * H) : (i == 4 ? y : y + H / 5);
    const std::string text =
        (!st.YRangeSet && i == 4) ? std::string("0") : FormatFixed(value, width, decimals);
    // A label wider than the margin ends before the tick marks instead of running into them.
    const int fitX = st.PlotLeft - 6 - canvas_.TextExtent(text).width;
    // For example, with a margin of 40 and a character width of 8, the usual x is 12, but a label
    // 28 wide starts at 40 - 6 - 28 = 6. One wider than the whole margin starts at 0.
    canvas_.Text(std::max(0, std::min(labelX, fitX)), ly, text);
  }
  BaseFont();
}

// Ticks are placed by episode number and labelled with the time that AuxSpectrum holds for it in
// milliseconds. Without AuxSpectrum there are no ticks.
void Graph::DrawTimeSeriesTicks(int tickTop, int tickBottom, bool grid) {
  auto& st = st_;
  const int cw = canvas_.Width();
  const TextSize hs = CharSize();
  if (!st.AuxSpectrum) return;
  const auto& times = *st.AuxSpectrum;
  const int shown = st.ZoomEnd - st.ZoomStart;
  const int episodes = std::max(acq_.cycle.EpisodeCount, 1);
  const int d = shown < 10 ? 1 : 10;
  const double span =
      times[std::clamp(st.ZoomEnd, 0, kLastPixel)] - times[std::clamp(st.ZoomStart, 0, kLastPixel)];
  double previous = 0;
  for (int i = 0; i <= 12; ++i) {
    // The division is whole: 95 episodes in tenths give ticks 9 apart, at 0, 9, 18 and so on, so
    // the last ones can pass the final episode.
    int pos = std::min(i * (episodes / d), kLastPixel);
    double t = times[pos];
    // A zero time after a non-zero one is taken to mean that the position lies past the recorded
    // data; the tick then moves to the last episode.
    if (t == 0 && previous != 0) {
      pos = std::min(episodes, kLastPixel);
      t = times[pos];
    }
    previous = t;
    const int x = TickX(pos, st.PlotScaleX, st.PlotLeft, st.ZoomStart);
    if (x > cw - 10 || x < st.PlotLeft) continue;
    canvas_.SetPen(grid ? kGray : kBlack, 1, grid ? PenStyle::Dot : PenStyle::Solid, PenMode::Copy);
    canvas_.Line(x, grid ? 2 * hs.height : tickTop, x, tickBottom);
    const std::string label =
        span > 60000 ? FormatFixed(t / 60000.0, 4, 1) : FormatFixed(t / 1000.0, 4, 3);
    BaseFont();
    canvas_.Text(x - hs.height / 2, tickBottom, label);
  }
}

void Graph::DrawXCaption() {
  auto& st = st_;
  const int cw = canvas_.Width();
  const int ch = canvas_.Height();
  const TextSize hs = CharSize();
  double span = 0;
  if (g.TimeSeriesMode && st.AuxSpectrum) {
    // The same difference as `span` in DrawTimeSeriesTicks, so caption and labels switch to
    // minutes together.
    span = (*st.AuxSpectrum)[std::clamp(st.ZoomEnd, 0, kLastPixel)] -
           (*st.AuxSpectrum)[std::clamp(st.ZoomStart, 0, kLastPixel)];
  }
  canvas_.SetFont(Font{0, false, kNavy});
  canvas_.Text(cw / 3 + 5 * hs.height,
               ch - st.PlotBottom + static_cast<int>(std::lround(2.91 * hs.width)),
               XCaption(g.TimeSeriesMode, span, st.RamanAxisLaserNm));
}

void Graph::DrawYCaption() {
  auto& st = st_;
  const int ch = canvas_.Height();
  const int W = CharSize().width;
  YCaptionInput in;
  // A frozen display is captioned with the mode it was captured in, since the live mode may have
  // changed since.
  in.mode = st.DisplayFrozen ? g.SnapshotMode : st.MeasurementMode;
  in.uwattScale = st.UwattScale;
  in.wattSRCal = st.Radiometric.WattSRCal;
  in.fluxArea1 = st.Radiometric.FluxArea == 1.0;
  in.mmoleMode = st.MmoleMode;
  in.luxMode = st.LuxMode;
  in.luxScale = st.LuxScale;
  const YCaption caption = YCaptionFor(in);
  canvas_.SetFont(Font{6, true, kNavy});
  // In a window 600 high with characters 8 wide this is 600 - 120 - 300 = 180; letters then start
  // at 196 and follow every 16.
  const int y0 = ch - ch / 5 - ch / 2;
  for (std::size_t k = 0; k < caption.letters.size(); ++k) {
    canvas_.Text(2, y0 + 2 * W + 2 * W * static_cast<int>(k), caption.letters[k]);
  }
  for (std::size_t k = 0; k < caption.suffix.size(); ++k) {
    // Starting at 20 widths keeps the suffix clear of the longest caption, whose seventh letter
    // sits at 14 widths.
    canvas_.Text(2, y0 + 20 * W + 2 * W * static_cast<int>(k), caption.suffix[k]);
  }
  if (st.LogY) {
    const int y1 = ch - (ch / 5) * 2 - ch / 2;
    canvas_.Text(2, y1 + W, "L");
    canvas_.Text(2, y1 + 3 * W, "O");
    canvas_.Text(2, y1 + 5 * W, "G");
  }
}

void Graph::DrawLegend() {
  auto& st = st_;
  if (!st.Multigraph || st.ChannelCount <= 1) return;
  const int cw = canvas_.Width();
  const TextSize hs = CharSize();
  for (int k = 1; k <= std::min(st.ChannelCount, kMaxChannels); ++k) {
    // Counted from the right edge: channel 1 sits 23 character widths in, channel 2 sits 20, and
    // so on.
    const int x = cw + hs.width * (3 * (k - 1) - 23);
    const int y = 2 * hs.height;
    // A solid brush fills the text background, so the underscores paint a patch in the channel's
    // colour; the number then goes on white over its left part.
    canvas_.SetBrush(st.ChannelColor[k], true);
    canvas_.Text(x, y, "__");
    canvas_.SetBrush(kWhite, true);
    canvas_.Text(x, y, std::to_string(k));
  }
  canvas_.SetBrush(kWhite, false);
}

// Puts back the polylines stored by the last PlotTrace after a clear. Colour, width and mode must
// match the pen PlotTrace erases with, or its inverted redraw would leave marks instead of
// removing the line.
void Graph::RedrawBackgroundTraces() {
  auto& st = st_;
  const int from = st.Multigraph ? 1 : ClampChannel(st.CurrentChannel);
  const int to = st.Multigraph ? std::clamp(st.ChannelCount, 1, kMaxChannels) : from;
  for (int k = from; k <= to; ++k) {
    if (g.TraceCount[k] <= 0) continue;
    canvas_.SetPen(st.ChannelColor[k], 2, PenStyle::Solid, PenMode::NotXor);
    canvas_.Polyline(st.TracePoints[k].data(), g.TraceCount[k]);
  }
  canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
}

// ---------------------------------------------------------------------------------------
// Live trace

void Graph::ResampleTrace() {
  // Obeys the same stop conditions as PlotTrace and refreshes WorkSpectrum without drawing.
  auto& st = st_;
  if (st.ShuttingDown || g.SuppressGraph || acq_.files.PlotSuppressed) return;
  if (st.Multigraph && st.StoresAllocated()) ResampleToCommonAxis();
}

// Draws one trace for the current channel, or for the view channel when frozen: it builds new
// points, erases the stored polyline, draws the new one and stores it for the next erase. In
// multi-graph mode the argument gives way to the resampled channel row.
void Graph::PlotTrace(const Spectrum& spectrum) {
  auto& st = st_;
  if (st.ShuttingDown || g.SuppressGraph || acq_.files.PlotSuppressed) return;
  UpdatePlotGeometry();
  const Spectrum* values = &spectrum;
  if (st.Multigraph && st.StoresAllocated()) {
    ResampleToCommonAxis();
    values = st.WorkSpectrum.get();
  } else {
    g.MultigraphFirstPixel = 0;
    g.MultigraphLastPixel = 0;
  }

  // The optical trigger marks pixel 1 and decides whether this scan is drawn at all.
  static thread_local Spectrum gated;
  bool triggered = false;
  if (st.OpticalTriggerMode && repainting_) {
    // A repaint shows the spectrum the trigger last captured.
    if (st.AuxSpectrum) values = st.AuxSpectrum.get();
  } else if (st.OpticalTriggerMode) {
    // The gate gets a copy because the caller's spectrum is const. A refused scan returns before
    // any drawing, so the previous trace stays on screen.
    gated = *values;
    if (!acquisition::OpticalTriggerGate(acq_, gated)) return;
    values = &gated;
    triggered = true;
  }

  const int channel = ClampChannel(st.DisplayFrozen ? st.ViewChannel : st.CurrentChannel);
  const int chh = canvas_.Height();

  auto& points = st.TracePoints[channel];
  // Building the new points in a scratch row keeps the old polyline for the erase.
  static thread_local std::array<Point, kSpectrumLength> fresh;
  // Both ends of the zoom are drawn, so a width of 100 gives 101 points.
  const int n = std::clamp(st.ZoomWidth, 0, kLastPixel) + 1;
  for (int i = 0; i < n; ++i) {
    // A zoom reaching past the detector repeats the last pixel's value.
    const int p = std::min(st.ZoomStart + i, kLastPixel);
    fresh[i].x = st.PlotLeft + static_cast<int>(std::floor(i * st.PlotScaleX));
    fresh[i].y = ScreenY((*values)[p], st.YBottom, st.PlotScaleY, chh, st.PlotBottom);
  }

  const int eraseChannel = st.OverlayOn ? ClampChannel(st.ViewChannel) : channel;
  // On a picture the old line is removed by inverting it a second time; on plain white it is
  // painted over in white. Both pens must be as wide as the drawing pen below, or edges of the old
  // line would remain.
  if (st.BackgroundOn) {
    canvas_.SetPen(st.ChannelColor[eraseChannel], 2, PenStyle::Solid, PenMode::NotXor);
  } else {
    canvas_.SetPen(kWhite, st.FatLine ? 2 : 1, PenStyle::Solid, PenMode::Copy);
  }
  if (st.OverlayOn) g.SkipErase = true;
  if (g.SkipErase) {
    // After a clear every channel has lost its old line, so in multi-graph mode the flag holds for
    // one trace per channel: with 4 channels, four traces skip the erase and the fifth erases
    // again.
    if (st.Multigraph) {
      if (++g.SkipEraseCount >= std::clamp(st.ChannelCount, 1, kMaxChannels)) {
        g.SkipErase = false;
        g.SkipEraseCount = 0;
      }
    } else {
      g.SkipErase = false;
    }
  } else if (g.TraceCount[channel] > 0) {
    canvas_.Polyline(points.data(), g.TraceCount[channel]);
  }

  const Colour colour = st.ChannelColor[channel];
  if (st.BackgroundOn) {
    canvas_.SetPen(colour, 2, PenStyle::Solid, PenMode::NotXor);
  } else {
    canvas_.SetPen(colour, st.FatLine ? 2 : 1, PenStyle::Solid, PenMode::Copy);
  }
  canvas_.Polyline(fresh.data(), n);
  // Stored after the erase and the draw, because the next erase needs exactly the points now on
  // the canvas.
  std::copy(fresh.begin(), fresh.begin() + n, points.begin());
  g.TraceCount[channel] = n;
  // Later repaints show this capture through AuxSpectrum, so it is taken only for a scan that
  // passed the gate and was drawn.
  if (triggered) acquisition::OpticalTriggerCapture(acq_, *values);

  canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
  UpdateStatusLine();
  // Tracking follows new scans; a repaint shows old data and would count it again.
  if (!repainting_) TrackPeakAfterTrace();
  host_.CanvasChanged();
}

void Graph::RedrawTrace() {
  if (!st_.WorkSpectrum) return;
  const bool wasRepainting = repainting_;
  // Treated as a repaint, so the existing data is not put through the trigger gate or peak
  // tracking a second time.
  repainting_ = true;
  PlotTrace(*st_.WorkSpectrum);
  repainting_ = wasRepainting;
}

void Graph::DrawAutoGrowthMark() {
  const int ch = canvas_.Height();
  canvas_.SetPen(kRed, 1, PenStyle::Solid, PenMode::Copy);
  // Runs exactly along the left edge of the plot frame from DoPaint, so the mark lasts until the
  // next full repaint draws the frame in gray again.
  canvas_.Line(st_.PlotLeft - 2, 0, st_.PlotLeft - 2, ch - (st_.PlotBottom - 2));
  canvas_.SetPen(kBlack, 1, PenStyle::Solid, PenMode::Copy);
  host_.CanvasChanged();
}

// ---------------------------------------------------------------------------------------
// Status line

StatusInputs Graph::GatherStatus() {
  return GatherStatusInputs(acq_, g);
}

// Collects everything the status line depends on into one comparable value. It is not purely a
// read: it also limits CursorPixel in the shared state.
StatusInputs GatherStatusInputs(acquisition::Acquisition& acq, const GraphState& g) {
  auto& st = acq.st;
  auto& acq_ = acq;
  StatusInputs in;
  const int ch = ClampChannel(st.CurrentChannel);
  // Must come before the lookups below, which use the cursor pixel as an index.
  st.CursorPixel = std::clamp(st.CursorPixel, 0, kLastPixel);
  in.installed = st.Installed;
  in.timeSeries = g.TimeSeriesMode;
  in.mode = st.MeasurementMode;
  in.displayFrozen = st.DisplayFrozen;
  in.gainLevel = st.Gain.GainLevel[ch];
  in.integrationMs = st.ChannelIntegrationMs[ch];
  // The MicroNIR's own time rule applies while its link is enabled and its port is open.
  in.microNirConnected = st.MiniNIR && st.MicroNir.Found;
  in.mod32 = st.Mod32Enabled;
  in.tempCompensation = st.TempCompensation;
  in.zoomed = st.Zoomed;
  in.yZoomEnabled = g.YZoomEnabled;
  in.yRangeSet = st.YRangeSet;
  in.opticalTrigger = st.OpticalTriggerMode;
  // Converts percent of full scale into Y units: 25 entered at a full scale of 4000 gives 1000.
  in.triggerThreshold = acq_.controls.TriggerPercentEntered * 0.01 * st.YFullScale;
  in.triggerAllArmed = acq_.controls.TriggerPercent == 0;
  in.driftReference = st.DriftReference;
  in.saturated = acq_.processing.SaturationBlink[ch];
  in.mmoleMode = st.MmoleMode;
  in.luxMode = st.LuxMode;
  in.wattRangeStart = st.Radiometric.UserBandStartNm;
  in.wattRangeEnd = st.Radiometric.UserBandEndNm;
  static const char* const kAreaTags[] = {"", " DX1", " DX2", " HX2", " UDA", ""};
  // The clamp keeps an odd item inside the table, whose first and last entries show no tag.
  in.fluxAreaTag = kAreaTags[std::clamp(st.Radiometric.FluxAreaItem, 0, 5)];
  in.aperture1 = st.Radiometric.AperturePercent[1];
  in.aperture2 = st.Radiometric.AperturePercent[2];
  in.wattSRCal = st.Radiometric.WattSRCal;
  in.wattFluxCal = st.Radiometric.WattFluxCal;
  in.calName = st.Radiometric.CalNamePart1;
  in.externalTrigger = acq_.controls.ExternalTriggerOn;
  in.muxActive = st.Mux.Active;
  // The same choice as CurrentWaveChannel, so the readout agrees with the wavelength axis.
  const int waveChannel = st.Multigraph ? 0 : ClampChannel(st.CurrentChannel);
  in.wavelength = instrument::PixelWavelength(st, waveChannel, st.CursorPixel);
  in.cursorPixel = st.CursorPixel;
  in.value = st.WorkSpectrum ? (*st.WorkSpectrum)[st.CursorPixel] : 0.0;
  if (!st.DisplayFrozen && (st.MeasurementMode == state::ModeAbsorbance ||
                            st.MeasurementMode == state::ModeTransmission)) {
    // Without a reference above the dark at some pixel the ratio has no meaning.
    const auto& r = st.ReferenceSpectra[ch];
    const auto& d = st.DarkSpectra[ch];
    bool above = false;
    // One pixel with the reference above the dark is enough, and the scan stops there.
    for (int i = 0; i <= kLastPixel && !above; ++i) above = r[i] > d[i];
    in.noReference = !above;
  }
  in.timeStampMs = st.AuxSpectrum ? (*st.AuxSpectrum)[st.CursorPixel] : 0.0;
  in.scansToAverage = st.ScansToAverage;
  in.boxcar = st.BoxcarLevel;
  in.savGol = st.SavGolLevel;
  in.xTimingLevel = st.XTimingLevel;
  in.channel = (g.TimeSeriesMode && st.Multigraph) ? 0 : st.CurrentChannel;
  in.timingText = g.Timing.text;
  // The timing text has priority; the Raman shift at the cursor uses the field only when it is
  // empty.
  if (st.RamanAxisLaserNm > 0 && in.timingText.empty()) {
    in.timingText = RamanReadout(RamanShift(st.RamanAxisLaserNm, in.wavelength));
  }
  in.networkText = g.NetworkStatusText;
  in.unitText = acquisition::UnitAnswerText(acq_.cycle, acq_.ctx.clock.MonotonicMs());
  in.savedStatusValid = st.SavedStatusValid;
  in.savedStatusText = st.SavedStatusText;
  return in;
}

void Graph::UpdateStatusLine() {
  auto& st = st_;
  if (st.ShuttingDown) return;
  // In multi-graph mode traces arrive channel by channel; letting one channel write the line keeps
  // it from switching between their values.
  if (st.Multigraph && st.CurrentChannel != g.StatusChannel) return;
  // Runs before GatherStatus, which copies the timing text that this step updates.
  g.Timing.Step(acq_.ctx.clock.MonotonicMs(), st.IdleTicks);
  StatusInputs in = GatherStatus();
  // In a time series on an installed instrument the first label is left alone here.
  if (!in.installed || !in.timeSeries) {
    if (st.MeasurementMode == state::ModeRadiometric && in.installed) {
      g.Label1Text = RadiometricLabel(st.Radiometric.YpfValue, st.Radiometric.PpeValue,
                                      st.Radiometric.CalNamePart2);
    } else if (in.installed) {
      g.Label1Text.clear();
    }
    if (shownLabel1_ != g.Label1Text) {
      host_.SetLabel1(g.Label1Text);
      shownLabel1_ = g.Label1Text;
    }
  }
  // Formatting is repeated only when some input differs, so anything BuildStatusLine uses must be
  // a compared field of StatusInputs, or its changes would not show.
  if (statusInputs_ != in) {
    g.StatusText = BuildStatusLine(in);
    statusInputs_ = std::move(in);
  }
  // Compared separately, because changed inputs can still produce the same text, which the host
  // then need not show again.
  if (shownStatus_ != g.StatusText) {
    host_.SetStatusText(g.StatusText);
    shownStatus_ = g.StatusText;
  }
  // Runs even when the text is unchanged, since the trace beneath the cursor may have been
  // redrawn.
  DrawCursor();
}

void Graph::DoStatBarClick() {
  // Only flips the switch; the text follows at the next Timing.Step in UpdateStatusLine.
  g.Timing.on = !g.Timing.on;
}

}  // namespace veridan::graph
