/*
 * Reads a capture twice through one EpisodeReader: a pre-pass finds how many records there are,
 * their largest value and the end time, then the reader is rewound and the second pass draws,
 * extracts or samples each kept record. OpenEpisodicFile asks the questions first and leaves the
 * answers in ViewerState, the instrument state and the file state, where EpisodicViewer picks them
 * up. EpisodeDisplay selects the waterfall; with it off, TimeSeriesMode sends each record to
 * TimeSeriesSample instead. The viewer borrows the plot geometry and the loaded name while it runs
 * and puts them back at the end.
 */
#include "core/episodic/viewer.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "core/instrument/wavelength.h"

namespace veridan::episodic {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// Ties go to the even neighbour in the default rounding mode (2.5 gives 2, 3.5 gives 4). The clamp
// comes before the cast because converting an out-of-range double to int is undefined; NaN and
// infinities become 0.
int RoundEven(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0));
}

// The first record's header values (0..9, the last of them a wavelength coefficient) are no
// spectrum: they take the value of the first spectrum pixel, so neither the maximum nor the
// drawing sees them.
void ClearHeader(Record& r) {
  std::fill(r.begin(), r.begin() + 10, r[10]);
}

const char* ModeExtension(int mode) {
  switch (mode) {
    case 2:
      return "abs";
    case 3:
      return "trm";
    case 4:
      return "rfs";
    case 5:
      return "irr";
    default:
      return "ssm";
  }
}

}  // namespace

// k moves on only after an accepted wavelength, so a bad answer asks for the same trace again.
// TraceCount follows the last accepted one.
void SelectTraceWavelengths(acquisition::Acquisition& acq, ViewerState& v) {
  auto& st = acq.st;
  auto& dialogs = acq.ctx.dialogs;
  const float low = instrument::PixelWavelength(st, 1, 0);
  const float high = instrument::PixelWavelength(st, 1, kLastPixel);
  for (int k = 1; k <= kMaxChannels;) {
    const std::string current = common::FormatFixed(v.TraceWavelength[k], 4, 1);
    const auto answer = dialogs.Input(
        "Select wavelength " + std::to_string(k) + " to graph [0=exit]", current, current);
    if (!answer) return;  // a cancelled prompt ends the list where it is
    const auto nm = common::ParseFloat(*answer);
    if (!nm || !std::isfinite(*nm)) {
      dialogs.Beep();
      continue;
    }
    const float f = static_cast<float>(*nm);
    // Stored before the range check, so a rejected number comes back as the default of the next
    // prompt.
    v.TraceWavelength[k] = f;
    if (f == 0) return;
    // Both limits are exclusive: the exact wavelength of pixel 0 or of kLastPixel is refused.
    if (f > low && f < high) {
      v.TraceCount = k;
      ++k;
      continue;
    }
    dialogs.ShowError("Wavelength out of range");
  }
}

// SampleCount is the shared index of the series: slot i of the aux row holds the time that belongs
// to slot i of each trace row. Once kLastPixel samples are stored, further records are dropped.
void TimeSeriesSample(acquisition::Acquisition& acq, ViewerState& v, const Record& record) {
  auto& st = acq.st;
  if (v.SampleCount >= kLastPixel) return;
  const auto i = static_cast<std::size_t>(v.SampleCount);
  (*st.AuxSpectrum)[i] = record[0];
  for (int t = 1; t <= v.TraceCount && v.TraceWavelength[t] > 0; ++t) {
    const int p = instrument::WavelengthPixel(st, 1, v.TraceWavelength[t]);
    (*st.ChannelSpectra[t])[i] = record[static_cast<std::size_t>(std::clamp(p, 0, kLastPixel))];
  }
  ++v.SampleCount;
  // True only for the sample that brings the count to kLastPixel; later calls return at the top,
  // so the warning shows once per series.
  if (v.SampleCount > kLastPixel - 1)
    acq.ctx.dialogs.ShowWarning(
        "Time series exceeds 2050 points !,\rSkip Episodes to extract data.");
}

namespace {
constexpr long long kProgressEvery = 256;  // records between progress reports
}  // namespace

// Ends at `limit`, at the end of the reader or when `tick` returns false; in each case the reader
// is rewound and `records` tells how many were read.
PrescanResult EpisodePrescan(EpisodeReader& reader, long long limit, int skip, int zoomStart,
                             int zoomEnd, const std::function<bool(long long)>& tick) {
  PrescanResult out;
  Record r;
  const int a = std::clamp(zoomStart, 0, kLastPixel);
  const int b = std::clamp(zoomEnd, a, kLastPixel);
  float lastTime = 0;
  while (out.records < limit && reader.Next(r)) {
    if (out.records == 0) ClearHeader(r);
    lastTime = r[0];
    if (out.records >= skip) {
      // Pixel 0 holds the episode's time, not a spectrum value.
      for (int p = std::max(a, 1); p <= b; ++p)
        out.yMaximum = std::max<double>(out.yMaximum, r[static_cast<std::size_t>(p)]);
      out.episodeTimeEnd = RoundEven(r[0]);
    }
    ++out.records;
    if (tick && out.records % kProgressEvery == 0 && !tick(out.records)) break;
  }
  // Nothing was kept: 5 records with skip 5 end here, while skip 4 still keeps one. The last time
  // read and a fixed maximum stand in.
  if (out.records <= skip) {
    out.episodeTimeEnd = RoundEven(lastTime);
    out.yMaximum = 3000;
  }
  reader.Rewind();
  return out;
}

// The unit follows the capture's end time, not t, so all labels of one display share it: with an
// end of 90000 ms, t = 45000 reads as 45 seconds. A time below the previous record's gives an
// empty label; an equal one is still labelled.
std::string EpisodeTimeLabel(double t, double previous, int end, bool unit) {
  if (t < previous) return {};
  if (end > 36000000) return common::FormatFixed(t / 60000.0, 0, 1) + (unit ? " minutes" : "");
  if (end > 60000) return common::FormatFixed(t / 1000.0, 0, 1) + (unit ? " seconds" : "");
  return std::to_string(RoundEven(t)) + (unit ? " millisec" : "");
}

std::string EpisodeLegendName(const std::string& name, int mode) {
  // A shorter name would make the unsigned size() - 3 wrap around.
  if (name.size() < 3) return name;
  return name.substr(0, name.size() - 3) + ModeExtension(mode) + name.back();
}

bool EpisodicViewer(acquisition::Acquisition& acq, ViewerState& v,
                    const std::filesystem::path& path, std::string& loadedName1, ViewerHost& host) {
  auto& st = acq.st;
  auto& ctx = acq.ctx;
  EpisodeReader reader;
  Record r;
  if (!reader.Open(path) || !reader.Next(r)) {
    ctx.dialogs.ShowError("Episodic file problem: " + path.string());
    return false;
  }
  const EpisodeHeader h = ParseHeader(r);
  long long n = std::max(h.episodeCount, 0);
  double yMax = h.yMaximum;
  const int mode = std::clamp(h.mode, 1, 5);
  const int current = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  // Coefficients outside these ranges, NaN included, leave the present calibration in place.
  // Adopting new ones withdraws the export confirmation, since the grid was confirmed under other
  // wavelengths.
  if (h.coefficients.C1 > 0 && h.coefficients.C1 < 4 && h.coefficients.C3 > 160 &&
      h.coefficients.C3 < 1600) {
    st.Wavelength.Coefficients[1] = h.coefficients;
    acq.files.ExportConfirmed[current] = false;
  }
  reader.Rewind();
  // A large capture is read twice; the window shows how far and can stop it.
  const long long total = 2 * std::min<long long>(n, reader.RecordCount());
  bool stopped = false;
  const PrescanResult pre =
      EpisodePrescan(reader, n, v.EpisodesToSkip, st.ZoomStart, st.ZoomEnd, [&](long long done) {
        stopped = !host.Progress(done, total);
        return !stopped;
      });
  v.EpisodeTimeEnd = pre.episodeTimeEnd;
  // From here n is the number of records really read, which may be below the header's count.
  n = pre.records;
  if (pre.yMaximum > 0) yMax = pre.yMaximum;
  // Written as a negation so that a NaN maximum from the header also falls back to 3000.
  if (!(yMax > 0)) yMax = 3000;

  const std::string savedName = loadedName1;
  const int savedLeft = st.PlotLeft, savedBottom = st.PlotBottom;
  const double savedScaleX = st.PlotScaleX, savedScaleY = st.PlotScaleY;
  loadedName1 = EpisodeLegendName(path.string(), mode);
  st.OverlayOn = true;
  st.ViewChannel = 1;
  // With a maximum of 1000 and 10 episodes the axis reaches 1500 and the step is 1000 / 20 = 50,
  // so the last episode is raised by 450 and peaks at 1450.
  yMax *= 1.5;

  const bool display = st.EpisodeDisplay;
  graph::Canvas* canvas = host.LabelCanvas();
  const graph::TextSize ch = canvas ? canvas->TextExtent("H") : graph::TextSize{8, 16};
  const int count = std::max(st.ZoomEnd - st.ZoomStart, 1);
  const int width = canvas ? canvas->Width() : 800;
  const int height = canvas ? canvas->Height() : 600;
  // The step comes from the maximum before the 1.5 headroom, so the top episode of the stack
  // (offset about half the maximum) still fits under the axis.
  const double step = yMax / 1.5 / (2.0 * std::max<long long>(n, 1));
  int left = 3 * ch.width;
  const double span = width - left - 1;
  // Three quarters of the span go to the trace and one quarter to the sideways shift. With a span
  // of 800 and 10 episodes, the first trace is 600 wide, and each later one starts 20 further
  // right and is 2 wider, so the last ends at 180 + 618 = 798.
  const double o = span / std::max<long long>(n, 1) / (4.0 * count);
  double scaleX = span / count - static_cast<double>(n) * o;
  if (display) {
    st.YFullScale = yMax;
    st.YTop = yMax;
    st.YBottom = 0;
    st.PlotBottom = 4 * ch.height;
    st.PlotScaleY = (height - st.PlotBottom - st.PlotTopMargin) / yMax;
    // A clean graph (axes only: the repaint draws no trace of an episode display) under the
    // waterfall.
    ctx.Repaint();
    host.DrawLegend();
  }

  const int every = n <= 100 ? 5 : 10;
  bool unitDrawn = false;
  double previous = -1e300;
  // A local copy, so a refusal or a failed write ends extraction for this run without changing the
  // stored choice.
  bool extract = v.ExtractEpisodes;
  int number = 0;
  for (long long i = 0; i < n && !stopped && reader.Next(r); ++i) {
    // The second pass counts on from the first: for 1000 records the pre-pass reports 256 of 2000
    // and this loop 1256 of 2000.
    if (i > 0 && i % kProgressEvery == 0 && !host.Progress(n + i, n + n)) {
      stopped = true;
      break;
    }
    // The rewind brings the raw first record back, so its header has to be cleared again.
    if (i == 0) ClearHeader(r);
    if (i < v.EpisodesToSkip) continue;
    // The time series owns the channel rows; only the waterfall keeps an episode as trace 1.
    // Its copy loses values 0..8 (the first record's header), never the record's own time.
    if (number == v.EpisodesToSkip && !acq.files.TimeSeriesMode) {
      Spectrum& first = *st.ChannelSpectra[1];
      first = r;
      std::fill(first.begin(), first.begin() + 9, first[9]);
    }
    if (extract) {
      if (!acq.files.ExportConfirmed[current])
        acq.files.ExportConfirmed[current] = host.ShowExportDialog();
      if (!acq.files.ExportConfirmed[current]) {
        extract = false;  // refused: nothing is written with an unconfirmed grid
      } else {
        *st.WorkSpectrum = r;
        // The name is cut at its first dot and numbered from the first kept episode: "run.EP1" in
        // mode 2 gives "run-0Ep.abs".
        const std::string name = path.filename().string();
        const auto dot = name.find('.');
        const auto out = path.parent_path() / (name.substr(0, dot) + "-" + std::to_string(number) +
                                               "Ep." + ModeExtension(mode));
        try {
          files::WriteSpectrumFile(ctx, acq.files, out, &acq.fileHost());
        } catch (const std::exception& e) {
          ctx.dialogs.ShowError(e.what());
          extract = false;
        }
      }
    }
    // Taken before pixel 0 is overwritten below for drawing.
    const double t = r[0];
    if (display) {
      const bool labelled = number % every == 0 || RoundEven(t) >= v.EpisodeTimeEnd;
      if (labelled && canvas) {
        // The first half is labelled at the right end of the traces, the second half at the left.
        // With 20 episodes at rising times, 5 is labelled on the right and 10, 15 and 19 on the
        // left; 0 is left out.
        const bool rightSide = number < n / 2;
        if (!rightSide || number >= 5) {
          const std::string text =
              EpisodeTimeLabel(t, previous, v.EpisodeTimeEnd, rightSide && !unitDrawn);
          if (rightSide && !text.empty()) unitDrawn = true;
          // Raised by the same offset as the trace, so the label sits level with its episode's
          // baseline.
          const int y = height - st.PlotBottom -
                        static_cast<int>(std::floor(number * step * st.PlotScaleY)) - ch.height / 2;
          const int x = rightSide ? left + static_cast<int>(count * scaleX) + ch.width
                                  : std::max(0, left - 5 * ch.width);
          canvas->SetFont(graph::Font{});
          canvas->SetBrush(graph::kWhite, false);
          canvas->Text(x, y, text);
        }
      }
      // The time would otherwise be drawn as a spectrum value.
      r[0] = r[1];
      Spectrum& work = *st.WorkSpectrum;
      for (int p = 0; p <= kLastPixel; ++p)
        work[static_cast<std::size_t>(p)] =
            static_cast<float>(number * step + r[static_cast<std::size_t>(p)]);
      st.PlotLeft = left;
      st.PlotScaleX = scaleX;
      acq.display().PlotTrace(work);
      left += RoundEven(count * o);
      scaleX += o / 10.0;
      st.ViewChannel = st.ViewChannel % kMaxChannels + 1;
    } else if (acq.files.TimeSeriesMode) {
      TimeSeriesSample(acq, v, r);
    }
    previous = t;
    ++number;
  }
  if (!stopped) host.Progress(n + n, n + n);  // done: a progress display closes
  reader.Close();
  loadedName1 = savedName;
  st.PlotLeft = savedLeft;
  st.PlotBottom = savedBottom;
  st.PlotScaleX = savedScaleX;
  st.PlotScaleY = savedScaleY;
  *st.WorkSpectrum = *st.ChannelSpectra[1];
  st.ViewChannel = 1;
  return true;
}

void OpenEpisodicFile(acquisition::Acquisition& acq, ViewerState& v,
                      const std::filesystem::path& path, std::string& loadedName1, ViewerHost& host,
                      const std::function<void()>& quietSnapshot) {
  auto& st = acq.st;
  auto& dialogs = acq.ctx.dialogs;
  loadedName1 = path.string();
  st.DisplayFrozen = false;
  st.SnapshotOn = false;
  if (quietSnapshot) quietSnapshot();
  st.ZoomStart = 0;
  st.ZoomEnd = kLastPixel;
  st.ZoomWidth = kLastPixel;
  v.EpisodesToSkip = 0;
  const auto answer = dialogs.Message(
      MessageKind::Confirmation, "",
      "Display full spectrum Episodic 3D graph ?\r(else select wavelength vs. time)",
      platform::kYes | platform::kNo);
  // Any answer but Yes selects the time series.
  const bool timeSeries = answer != DialogResult::Yes;
  if (timeSeries) {
    acq.files.TimeSeriesMode = true;
    v.SampleCount = 0;
    SelectTraceWavelengths(acq, v);
    for (int i = 1; i <= kMaxChannels; ++i) st.ChannelSpectra[i]->fill(0);
    st.AuxSpectrum->fill(0);
  }
  for (;;) {
    const auto skip = dialogs.Input("Number of Episodes to skip", "", "0");
    // Cancelling keeps the skip of 0 set above.
    if (!skip) break;
    const auto value = common::ParseInteger(*skip);
    // The upper limit keeps the value within int.
    if (value && *value >= 0 && *value <= 2000000000LL) {
      v.EpisodesToSkip = static_cast<int>(*value);
      break;
    }
    dialogs.Beep();
  }
  st.EpisodeDisplay = true;
  if (!timeSeries) {
    // The question asks about skipping, so Yes turns extraction off.
    v.ExtractEpisodes =
        dialogs.Message(MessageKind::Confirmation, "",
                        "Skip episode extraction to files ?\r\r[Yes for 3D episode display only]",
                        platform::kYes | platform::kNo) != DialogResult::Yes;
  } else {
    st.EpisodeDisplay = false;
  }
  EpisodicViewer(acq, v, path, loadedName1, host);
  if (timeSeries) {
    st.EpisodeDisplay = false;
    st.ViewChannel = v.TraceCount + 1;
    acq.files.TimeSeriesTraceCount = v.TraceCount;
    st.ZoomStart = 0;
    // Leaves about 5 % free after the last sample: 200 samples give a zoom end of 210, capped at
    // kLastPixel.
    st.ZoomEnd = std::min(RoundEven(v.SampleCount * 1.05), kLastPixel);
    st.ZoomWidth = st.ZoomEnd;
    for (int p = std::clamp(v.SampleCount, 0, kSpectrumLength); p <= kLastPixel; ++p) {
      (*st.WorkSpectrum)[static_cast<std::size_t>(p)] = 0;
      for (int c = 1; c <= kMaxChannels; ++c)
        (*st.ChannelSpectra[c])[static_cast<std::size_t>(p)] = 0;
    }
  }
}

}  // namespace veridan::episodic
