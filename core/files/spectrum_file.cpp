// Writing and reading the spectrum text format.
#include "core/files/spectrum_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "core/files/foreign_spectra.h"
#include "core/files/line_reader.h"
#include "core/files/spectrum_data.h"
#include "core/instrument/wavelength.h"
#include "core/state/measurement_mode.h"

namespace veridan::files {

namespace {

// Turns the work spectrum into text and text back into a spectrum on the instrument's pixel axis.
// Writing picks one of three layouts (export grid, time series, one line per pixel), builds the
// text in memory and stores it in one go. Reading parses the file into per-thread arrays, then
// resamples them onto the channel's pixels, or copies them by index for a time series. Both
// directions change the shared work spectrum and use the auxiliary spectrum as the time axis, so
// the stores must be allocated first. In a time series the file with loading index 1 has to come
// first, because it sets the axis that later files are compared with.
constexpr const char* kCrLf = "\r\n";

bool Contains(const std::string& s, const char* what) {
  return s.find(what) != std::string::npos;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Channel 0 passes unchanged, so a table indexed with the result needs kMaxChannels + 1 entries.
int ClampChannel(int ch) {
  return std::clamp(ch, 0, kMaxChannels);
}

// Second header line: the status text, without its Raman-shift field on a cm-1 axis.
std::string StatusHeader(const state::InstrumentState& st, FileHost* host) {
  std::string status = host ? host->StatusLineText() : std::string();
  // The field is taken to be the last 11 characters: a text of 30 keeps 19, and one of 11 or fewer
  // becomes empty.
  if (st.RamanAxisLaserNm > 1) status.resize(status.size() > 11 ? status.size() - 11 : 0);
  return "\" " + status;
}

// Asks which trace of a time series to save; nullopt when the user cancels.
std::optional<int> AskTimeSeriesTrace(state::Context& ctx, int traces) {
  const std::string caption = "Time series channel to save [1.." + std::to_string(traces) + "]";
  const auto v = platform::AskInteger(ctx.dialogs, caption, "", "1");
  if (!v) return std::nullopt;
  return static_cast<int>(std::clamp<long long>(*v, 1, traces));
}

}  // namespace

// Later tests overwrite earlier ones, so their order is the priority: a UwattScale other than 1
// gives 9 whatever the modes say. With MmoleMode and LuxMode both on, none of the middle tests
// applies and the code stays 5.
int RadUnitCode(const state::InstrumentState& st) {
  int code = 5;
  if (st.MmoleMode && !st.LuxMode) code = 6;
  if (st.LuxMode && !st.MmoleMode && st.LuxScale == 1.0) code = 7;
  if (st.LuxMode && !st.MmoleMode && st.LuxScale != 1.0) code = 8;
  if (st.UwattScale != 1) code = 9;
  return code;
}

// Searches an upper-case copy, so the marker matches in either case, and cuts the original at the
// same position. "/opt/veridan/data/run.SSM" gives "data/run.SSM", while "/home/a.SSM" without a
// marker gives "home/a.SSM". The result is at most 40 characters, cut at the end, and empty when
// nothing follows the prefix.
std::string HeaderPathText(const std::string& path) {
  // The install-folder prefix ends in "...DAN" plus a separator; elsewhere only the root of
  // the path is dropped (there is no drive prefix on this system).
  const std::string upper = Upper(path);
  std::size_t start = std::string::npos;
  for (const char* marker : {"DAN/", "DAN\\"}) {
    const auto at = upper.find(marker);
    // The 4 is the length of either marker. The smaller position wins, so the cut follows the
    // first marker in the path.
    if (at != std::string::npos && (start == std::string::npos || at + 4 < start)) start = at + 4;
  }
  if (start == std::string::npos) start = path.find_first_not_of("/\\");
  if (start == std::string::npos || start >= path.size()) return {};
  return path.substr(start, 40);
}

void AppendPointLine(std::string& out, double x, double value, int xField) {
  out += xField == 7 ? common::FormatW7(x) : common::FormatFixed(x, xField, 2);
  out += "  ";
  out += common::FormatE5(value);
  out += kCrLf;
}

void PlayCompletionSound(const state::Context& ctx, FileHost* host) {
  if (!host) return;
  std::error_code ec;
  const auto wave = ctx.InstallFile("kvds.wav");
  if (std::filesystem::exists(wave, ec)) host->PlayWave(wave);
}

bool WriteSpectrumFile(state::Context& ctx, FileState& fs, const std::filesystem::path& path,
                       FileHost* host) {
  auto& st = ctx.state;
  if (!st.StoresAllocated()) throw std::runtime_error("Spectrum stores are not allocated");
  Spectrum& work = *st.WorkSpectrum;
  const std::string p = path.string();
  const int channel = ClampChannel(st.CurrentChannel);

  if (st.OpticalTriggerMode) work = *st.AuxSpectrum;
  // The pixel layout of an .IRR file carries its unit code as the 4th point's value (that is
  // the file format); the work spectrum keeps the measured pixel, so the display, the export
  // grid and later exports never see the code as light.
  int unitCode = 0;
  if (Contains(p, ".IRR")) unitCode = RadUnitCode(st);
  const bool memoryFile = Contains(p, "KVDark") || Contains(p, "KVRef");
  const bool icf = Contains(p, ".icf");

  std::string out;
  out.reserve(kSpectrumLength * 24 + 256);
  const std::string header1 = "\" File: " + HeaderPathText(p);
  const auto trailer = [&] {
    if (unitCode != 0) out += ": " + std::to_string(unitCode) + kCrLf;
  };

  if (!memoryFile && fs.ExportEnabled) {
    out += header1 + kCrLf;
    if (!icf) out += StatusHeader(st, host) + kCrLf;
    const ExportGrid& grid = fs.Export[channel];
    // A grid that cannot advance would never end; it yields the lines written so far.
    for (float x : ExportGridPoints(grid, GridEnd::Exclusive, kMaxGridPoints))
      AppendPointLine(out, x, instrument::ValueAtWavelength(st, channel, x), 7);
    trailer();
  } else if (fs.TimeSeriesMode) {
    if (fs.TimeSeriesTraceCount > 1) {
      const int traces = std::min(fs.TimeSeriesTraceCount, kMaxChannels);
      auto trace = AskTimeSeriesTrace(ctx, traces);
      if (!trace) return false;
      work = *st.ChannelSpectra[*trace];
    }
    const Spectrum& time = *st.AuxSpectrum;
    for (int i = 0; i <= kLastPixel; ++i) {
      out += common::FormatE5(time[i]);
      out += "  ";
      out += common::FormatE5(work[i]);
      out += kCrLf;
    }
  } else {
    out += header1 + kCrLf;
    if (!icf) {
      out += StatusHeader(st, host) + kCrLf;
    } else if (st.SpectroBus == 2) {
      for (int i = 2046; i <= kLastPixel; ++i) work[i] = 0;
    }
    // Only the pixels the instrument has: a MicroNIR's 768, not rows of made-up wavelengths.
    const int last = instrument::LastRealPixel(st, channel);
    for (int i = 0; i <= last; ++i)
      AppendPointLine(out, instrument::PixelWavelength(st, channel, i),
                      i == kUnitCodePoint && unitCode != 0 ? static_cast<float>(unitCode) : work[i],
                      6);
    trailer();
  }

  common::WriteFileAtomic(path, out);
  PlayCompletionSound(ctx, host);
  return true;
}

// Walks two ascending lists together: k over the pixels, j over the source intervals. Both axes
// must rise for this to work. Pixels outside the source range stay 0, as does kLastPixel, because
// the loop needs a pixel k + 1. With fewer than two points the output is all zeros and the result
// is true. On false, out may be partly filled and the caller has to clear it.
bool ResampleOntoChannel(const state::InstrumentState& st, int channel, const float* xs,
                         const float* ys, int count, Spectrum& out) {
  out.fill(0);
  const int ch = std::clamp(channel, 0, kMaxChannels);
  int k = 0, j = 0;
  while (j < count - 1 && k < kLastPixel) {
    const float w = instrument::PixelWavelength(st, ch, k);
    const float wNext = instrument::PixelWavelength(st, ch, k + 1);
    if (w < xs[j]) {
      ++k;
    } else if (w >= xs[j + 1]) {
      // Repeated x values are passed over here, so the division below has a divisor above zero.
      ++j;
    } else {
      // Linear interpolation: between (200, 10) and (201, 20) a pixel at 200.25 gets 10 + 10 *
      // 0.25 / 1 = 12.5.
      const float v = ys[j] + (ys[j + 1] - ys[j]) * (w - xs[j]) / (xs[j + 1] - xs[j]);
      // Catches a difference that overflows single precision, and a pixel wavelength that is not a
      // number, which fails both comparisons above and so lands here.
      if (!std::isfinite(v)) return false;
      out[k] = v;
      ++k;
      // Saves a round when the next pixel is already past this interval; an exact hit on its end
      // is left to the branch above.
      if (wNext > xs[j + 1]) ++j;
    }
  }
  return true;
}

namespace {

// Stores one point; false when reading ends here (a value that is no number or does not fit
// single precision, or the 2051st point).
bool AddPoint(OpenedPoints& r, std::optional<double> x, std::optional<double> y, float* xs,
              float* ys) {
  // The point is stored and counted even when it fails, so count includes the failing line. The
  // caller must make sure that count is below kSpectrumLength on entry.
  bool more = true;
  if (!x || !y) {
    r.conversionFailed = true;
    more = false;
  }
  // Values beyond single precision cannot be held; such a file is malformed.
  const double xv = x.value_or(0), yv = y.value_or(0);
  if (std::fabs(xv) > 3.4e38 || std::fabs(yv) > 3.4e38) {
    r.conversionFailed = true;
    more = false;
  }
  // Clamping comes before the cast because converting a double outside the float range is
  // undefined. A value of 1e39 is stored as 3.4e38, with the failure flag already set.
  xs[r.count] = static_cast<float>(std::clamp(xv, -3.4e38, 3.4e38));
  ys[r.count] = static_cast<float>(std::clamp(yv, -3.4e38, 3.4e38));
  ++r.count;
  // Filling the last slot ends reading without marking a failure.
  return more && r.count < kSpectrumLength;
}

}  // namespace

OpenedPoints ParseOpenedText(std::string_view text, bool icf, float* xs, float* ys,
                             bool fastNumbers) {
  OpenedPoints r;
  // A cut file's last value may have lost digits; nothing of it is taken.
  if (EndsMidLine(text)) {
    r.endsMidLine = true;
    std::fill(xs, xs + kSpectrumLength, 0.0f);
    std::fill(ys, ys + kSpectrumLength, 0.0f);
    return r;
  }
  const auto number = [fastNumbers](std::string_view t) {
    return fastNumbers ? ParseNumber(t) : common::ParseFloat(t);
  };
  // One line buffer per thread: after the first file no line allocates.
  static thread_local std::string line;
  bool stop = false;
  std::size_t pos = 0;
  while (!stop && pos < text.size()) {
    if (fastNumbers) {
      // Runs of the program's own point lines, straight into the arrays.
      const char* const next = ReadProgramDataLines(text.data() + pos, text.data() + text.size(),
                                                    xs, ys, r.count, kSpectrumLength);
      pos = static_cast<std::size_t>(next - text.data());
      if (r.count == kSpectrumLength) break;
      if (pos >= text.size()) break;
    }
    // Lines end at LF; a line is cut at the bounded reader's length and one CR is dropped.
    const std::size_t lf = text.find('\n', pos);
    const std::size_t lineEnd = lf == std::string_view::npos ? text.size() : lf;
    std::string_view view = text.substr(pos, std::min(lineEnd - pos, LineReader::kMaxLine));
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (!view.empty() && view.back() == '\r') view.remove_suffix(1);

    // The common point line (no colon, quote or comma) is read in place.
    if (std::none_of(view.begin(), view.end(),
                     [](char c) { return c == ':' || c == '"' || c == ','; })) {
      const auto first = view.find_first_not_of(' ');
      if (first == std::string_view::npos) continue;
      const std::string_view body = view.substr(first);
      const auto space = body.find(' ');
      const std::string_view xText = common::Trim(body.substr(0, space));
      const std::string_view yText = space == std::string_view::npos
                                         ? std::string_view()
                                         : common::Trim(body.substr(space + 1));
      if (!AddPoint(r, number(xText), number(yText), xs, ys)) stop = true;
      continue;
    }
    line.assign(view);

    if (!line.empty() && Contains(line, "Wave:") && !icf) {
      r.statusText = line;
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      std::string rest = line;
      rest.erase(colon, 1);
      if (auto v = common::ParseInteger(common::Trim(rest));
          v && *v >= INT32_MIN && *v <= INT32_MAX) {
        r.radUnitCode = static_cast<int>(*v);
        r.radiometric = true;
      } else {
        r.radUnitCode = 0;
      }
      continue;
    }
    if (line.empty() || Contains(line, "\"") || Contains(line, ":")) continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string_view body = std::string_view(line).substr(first);
    const auto space = body.find(' ');
    const std::string_view xText = common::Trim(body.substr(0, space));
    const std::string_view yText =
        space == std::string_view::npos ? std::string_view() : common::Trim(body.substr(space + 1));
    if (!AddPoint(r, number(xText), number(yText), xs, ys)) stop = true;
  }
  // Zero past the points read (written once, not cleared first and then overwritten).
  std::fill(xs + r.count, xs + kSpectrumLength, 0.0f);
  std::fill(ys + r.count, ys + kSpectrumLength, 0.0f);
  return r;
}

namespace {

// The laser wavelength of a Raman file, asked until it is a positive number; false when the
// user cancels.
bool AskExcitation(state::Context& ctx, FileState& fs, const std::string& fileName) {
  const double proposal = ctx.state.RamanLaserNm > 1 ? ctx.state.RamanLaserNm : 785.0;
  for (;;) {
    const auto answer =
        ctx.dialogs.Input("Raman spectrum", "Excitation wavelength (nm) of " + fileName,
                          common::FormatGeneral(proposal));
    if (!answer) return false;
    const auto v = common::ParseFloat(*answer);
    if (v && *v > 0) {
      fs.RamanExcitationNm = *v;
      return true;
    }
    ctx.dialogs.Beep();
  }
}

// The open command's reading of another program's file; `text` is the whole file.
bool ReadForeignSpectrumFile(state::Context& ctx, FileState& fs, const std::string& p,
                             const std::string& name, std::string_view text, FileHost* host) {
  auto& st = ctx.state;
  ForeignReadOptions options;
  if (fs.RamanExcitationNm > 0) options.excitationNm = fs.RamanExcitationNm;
  ForeignFile f = ParseForeignSpectra(text, name, options);
  if (!f.ok() && f.needsExcitation && AskExcitation(ctx, fs, name)) {
    options.excitationNm = fs.RamanExcitationNm;
    f = ParseForeignSpectra(text, name, options);
  }
  std::string problem = f.error;
  if (f.ok() && fs.TimeSeriesMode) problem = "a time series is made of the program's own files";
  if (!problem.empty()) {
    ctx.dialogs.ShowError("Fatal error reading " + p + ": " + problem);
    if (host) host->RepaintAll();
    return false;
  }
  fs.ForeignSpectrumCount = static_cast<int>(f.spectra.size());
  const auto index =
      static_cast<std::size_t>(std::clamp(fs.ForeignSpectrumIndex, 0, fs.ForeignSpectrumCount - 1));
  const SpectrumData d = ToSpectrumData(f.spectra[index]);
  fs.ForeignDisplayType = d.kind == SpectrumKind::Absorbance     ? 2
                          : d.kind == SpectrumKind::Transmission ? 3
                                                                 : 1;
  Spectrum& work = *st.WorkSpectrum;
  // Every point of the file, not only the first 2051, onto the channel's pixel axis.
  if (!ResampleOntoChannel(st, ClampChannel(st.CurrentChannel), d.x.data(), d.y.data(),
                           static_cast<int>(d.x.size()), work)) {
    work.fill(0);
    ctx.dialogs.ShowError("Fatal error reading " + p + ": a value is not a finite number");
    if (host) host->RepaintAll();
    return false;
  }
  if (st.SpectralIdMode && st.ViewChannel >= 1 && st.ViewChannel <= kMaxChannels &&
      st.LibrarySlots[st.ViewChannel])
    *st.LibrarySlots[st.ViewChannel] = work;
  if (!st.Multigraph && !fs.PlotSuppressed && host) host->DrawWorkSpectrum();
  return true;
}

}  // namespace

bool ReadSpectrumFile(state::Context& ctx, FileState& fs, const std::filesystem::path& path,
                      FileHost* host) {
  auto& st = ctx.state;
  if (!st.StoresAllocated()) throw std::runtime_error("Spectrum stores are not allocated");
  const std::string p = path.string();
  const std::string upper = Upper(p);

  st.DisplayFrozen = true;
  if (host) host->SetSnapshotChecked(true);
  st.ScanBusy = true;
  fs.LoadedRadUnitCode = 0;

  const WholeFile file = ReadWholeFile(path);
  if (file.cannotOpen) throw std::runtime_error("Cannot open file \"" + p + "\"");
  fs.ForeignDisplayType = 0;
  fs.ForeignSpectrumCount = 1;
  if (!file.error.empty() && IsForeignSpectrumExtension(path)) {
    ctx.dialogs.ShowError("Fatal error reading " + p + ": " + file.error);
    if (host) host->RepaintAll();
    return false;
  }
  if (IsForeignSpectrumFile(file.text, path.filename().string()))
    return ReadForeignSpectrumFile(ctx, fs, p, path.filename().string(), file.text, host);

  // Reading buffers: static extent, the reader never allocates per point.
  static thread_local std::array<float, kSpectrumLength> xs;
  static thread_local std::array<float, kSpectrumLength> ys;
  const OpenedPoints opened = ParseOpenedText(file.text, Contains(p, ".icf"), xs.data(), ys.data());
  const int count = opened.count;
  const bool conversionFailed = opened.conversionFailed;
  if (opened.statusText) {
    st.SavedStatusText = *opened.statusText;
    st.SavedStatusValid = true;
  }
  fs.LoadedRadUnitCode = opened.radUnitCode;
  if (opened.radiometric) state::SetMeasurementMode(ctx, state::ModeRadiometric);
  // The 4th point of a pixel-layout .IRR is its unit code (5..9), not light: the spectrum
  // takes the neighbours' value there. (The trailer after 2051 points is not read here.)
  if (Contains(p, ".IRR") && count == kSpectrumLength) {
    const float code = ys[kUnitCodePoint];
    if (code >= 5 && code <= 9 && code == std::floor(code)) {
      ys[kUnitCodePoint] = (ys[kUnitCodePoint - 1] + ys[kUnitCodePoint + 1]) / 2;
    }
  }

  const int channel = st.CurrentChannel;
  if (st.SpectralIdMode && st.ViewChannel >= 1 && st.ViewChannel <= kMaxChannels) {
    int slot = st.ViewChannel;
    if (st.Multigraph) {
      slot = 1;
      for (int ch = std::min(st.ChannelCount, kMaxChannels); ch >= 2; --ch) {
        if (std::floor(instrument::PixelWavelength(st, ch, 0)) == std::floor(xs[0])) {
          slot = ch;
          break;
        }
      }
    }
    if (st.LibrarySlots[slot]) std::copy(ys.begin(), ys.end(), st.LibrarySlots[slot]->begin());
  }

  bool error = conversionFailed || count < 40 || opened.endsMidLine;
  if (!error) {
    Spectrum& work = *st.WorkSpectrum;
    work.fill(0);
    const int axisChannel = ClampChannel(channel);
    if (!fs.TimeSeriesMode) {
      error = !ResampleOntoChannel(st, axisChannel, xs.data(), ys.data(), count, work);
    } else if (fs.LoadingFileIndex == 1) {
      std::copy(xs.begin(), xs.end(), st.AuxSpectrum->begin());
      std::copy(ys.begin(), ys.end(), work.begin());
      const float mode = work[kLastPixel];
      if (mode >= 1 && mode <= 5) fs.SnapshotMode = static_cast<int>(mode);
      int last = -1;
      for (int i = kLastPixel; i >= 0; --i) {
        if ((*st.AuxSpectrum)[i] > 0) {
          last = i;
          break;
        }
      }
      if (last >= 0) {
        const int n = last + 1;
        const int end = n + static_cast<int>(std::nearbyint(0.05 * n));
        st.ZoomStart = 0;
        st.ZoomEnd = std::min(end, kLastPixel);
        st.ZoomWidth = st.ZoomEnd - st.ZoomStart;
        st.Zoomed = st.ZoomEnd < kLastPixel;
      }
    } else {
      const Spectrum& time = *st.AuxSpectrum;
      if (xs[0] == time[0] && xs[1] == time[1] && xs[2] == time[2] && xs[3] == time[3]) {
        std::copy(ys.begin(), ys.end(), work.begin());
      } else {
        ctx.dialogs.ShowError("Time series mismatch with \r" + p);
      }
    }
    if (error) {
      // A fault part-way through resampling leaves no half-filled spectrum behind.
      work.fill(0);
    } else {
      if (channel >= 1 && channel <= kMaxChannels) {
        if (Contains(upper, ".DRK")) {
          st.DarkSpectra[channel] = work;
        } else if (Contains(upper, ".REF")) {
          st.ReferenceSpectra[channel] = work;
        }
      }
      if (!st.Multigraph && !fs.PlotSuppressed && host) host->DrawWorkSpectrum();
    }
  }

  if (error) {
    ctx.dialogs.ShowError("Fatal error reading " + p +
                          (opened.endsMidLine ? std::string(": ") + kEndsMidLine : std::string()));
    if (host) host->RepaintAll();
    return false;
  }
  return true;
}

}  // namespace veridan::files
