// Conversion factors from irradiance calibration files, unit and set-up commands, readouts.
#include "core/radiometry/radiometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/ini_file.h"
#include "common/number_format.h"
#include "core/acquisition/processing.h"
#include "core/acquisition/scan_cycle.h"
#include "core/files/spectrum_data.h"
#include "core/instrument/settings.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"
#include "core/state/measurement_mode.h"

namespace veridan::radiometry {

using common::FormatFixed;
using platform::DialogResult;
using state::Context;
using state::InstrumentState;

namespace {

std::string N(int v) {
  return std::to_string(v);
}

// Channels count from 1. Index 0 exists in the arrays, which is why Wl accepts it, but it has no
// ICF.
bool ValidChannel(int ch) {
  return ch >= 1 && ch <= kMaxChannels;
}

float Wl(const InstrumentState& st, int ch, int pixel) {
  return instrument::PixelWavelength(st, std::clamp(ch, 0, kMaxChannels), pixel);
}

// Last pixel that carries light on detectors with fewer pixels than the full frame.
int LastActivePixel(int detectorType) {
  if (detectorType == 5) return 512;
  if (detectorType == 6) return 1024;
  return kLastPixel;
}

std::filesystem::path Installed(const Context& ctx, const std::string& name) {
  return platform::ResolveFile(ctx.installDir, name);
}

// The overload with an error code is used, so a path that cannot be examined counts as absent
// instead of throwing during a repaint.
bool Exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Asks until the answer parses as a number; nullopt when the user cancels.
std::optional<double> AskNumber(Context& ctx, const std::string& caption, const std::string& prompt,
                                const std::string& def) {
  return platform::AskNumber(ctx.dialogs, caption, prompt, def);
}

// The factors in ReferenceSpectra have unit, smoothing and aperture already multiplied in.
// Clearing the marks makes LoadIrradianceCalibration rebuild each channel when it is next asked
// for it, and must follow any change to those inputs that concerns all channels.
void ClearIcfLoaded(InstrumentState& st) {
  st.IcfLoaded.fill(false);
}

// Sets the unit flags after the switch to radiometric mode and rebuilds every channel.
void ApplyUnits(Radiometer& r, bool mmole, bool lux, double luxScale, int uwattScale) {
  auto& ctx = r.acq().ctx;
  auto& st = ctx.state;
  st.MmoleMode = mmole;
  st.LuxMode = lux;
  st.LuxScale = luxScale;
  st.UwattScale = uwattScale;
  ClearIcfLoaded(st);
  PersistRadiometricSettings(ctx);
  ctx.Repaint();
}

// The unit commands all begin in radiometric mode.
void SetUnits(Radiometer& r, bool mmole, bool lux, double luxScale, int uwattScale) {
  // The mode switch comes before the flags, so whatever it changes in the state cannot overwrite
  // the unit chosen here.
  state::SetMeasurementMode(r.acq().ctx, state::ModeRadiometric);
  ApplyUnits(r, mmole, lux, luxScale, uwattScale);
}

// The area is applied in ComputeReadout and is not part of the channel factors, so a repaint is
// enough and no ICF has to be read again. An area of exactly 1.0 stands for "no area" throughout
// the readout code.
void SetFluxArea(Radiometer& r, double area, int item) {
  auto& ctx = r.acq().ctx;
  ctx.state.Radiometric.FluxArea = area;
  ctx.state.Radiometric.FluxAreaItem = item;
  ctx.Repaint();
}

void DrawReadout(Radiometer& r, const std::string& text) {
  graph::Canvas* canvas = r.canvas();
  // Without a canvas nothing is drawn, but the callers have already stored their values, so log
  // records still work.
  if (!canvas) return;
  canvas->SetBrush(graph::kWhite, true);
  canvas->SetFont(graph::Font{18, false, graph::kBlack});
  canvas->Text(65, 30, text);
  // The default font and the earlier brush state are put back so that later drawing on the shared
  // canvas is not affected.
  canvas->SetFont(graph::Font{});
  canvas->SetBrush(graph::kWhite, false);
}

// Per-channel factors before the unit: the ICF resampled, optionally smoothed, and corrected
// for the aperture.
std::optional<Spectrum> CalibrationFactors(Context& ctx, int n, std::string& error) {
  auto& st = ctx.state;
  const auto path = Installed(ctx, "KV" + N(n) + ".icf");
  auto f = ReadChannelSpectrum(st, n, path, error);
  if (!f) return std::nullopt;
  // Smoothing runs on the resampled factors with the boxcar level in force now, not the one used
  // at calibration. The last argument is true just for the InGaAs channel, and then only if such
  // pixels exist.
  if (st.Radiometric.IcfSmoothing && st.BoxcarLevel > 0) {
    acquisition::BoxcarSmooth(*f, st.BoxcarLevel, st.InGaAsNumPix > 0 && n == st.InGaAsChannel);
  }
  auto& ap = st.Radiometric.AperturePercent[n];
  // `ap` refers to the state, so an unset aperture of 0 is stored as 100 there as well as being
  // kept out of the division.
  if (ap == 0) ap = 100;
  // A 10 % aperture lets a tenth of the light through, so its factors are multiplied by 10; 100 %
  // changes nothing.
  const float k = static_cast<float>(100.0 / ap);
  for (float& v : *f) v *= k;
  return f;
}

void BuildWattFactors(InstrumentState& st, int n, const Spectrum& f) {
  // Counts times this factor give the spectrum in the chosen unit. Calibrated at 100 ms, measured
  // at 200 ms and shown in uW/cm^2, k is 0.5 * 100 = 50.
  const float k = static_cast<float>(TimeRatio(st, st.CurrentChannel) * st.UwattScale);
  auto& out = st.ReferenceSpectra[n];
  for (int i = 0; i <= kLastPixel; ++i) out[i] = f[i] * k;
}

// The photopic weighting of lux factors; false (after its message) when lux cannot be shown.
bool WeightPhotopic(Radiometer& r, Context& ctx, int n) {
  auto& st = ctx.state;
  // Pixel 15 must lie at 380 nm or below and the last pixel at 780 nm or above.
  const bool covers = !(Wl(st, n, 15) > 380 || Wl(st, n, kLastPixel) < 780);
  // The presence of KV400color.txt in the install folder is itself the switch; its content is not
  // read here. It admits a current channel whose pixel 15 lies below 401 nm.
  const bool relaxed =
      Exists(Installed(ctx, "KV400color.txt")) && Wl(st, st.CurrentChannel, 15) < 401;
  // Channel 1 alone is refused for its range. A further channel may hold just a part of the
  // visible range and contribute that part.
  if (!covers && !relaxed && n == 1) {
    ctx.dialogs.ShowError("Spectro range 380-780nm needed for LUX");
    return false;
  }
  const auto path = Installed(ctx, "photopic.dat");
  if (!Exists(path)) {
    ctx.dialogs.ShowError("File not found: \r" + path.string());
    return false;
  }
  std::string error;
  auto v = ReadChannelSpectrum(st, n, path, error);
  if (!v) {
    ctx.dialogs.ShowError(error);
    return false;
  }
  auto& out = st.ReferenceSpectra[n];
  // Multiplies in place, so the caller must have filled the lux factors just before, and a second
  // call would weight them twice. Each failing path above returns before this loop and leaves the
  // factors as they were.
  for (int i = 0; i <= kLastPixel; ++i) out[i] *= (*v)[i];
  (void)r;
  return true;
}

}  // namespace

// ---- Helpers ------------------------------------------------------------------------------

std::optional<Spectrum> ReadChannelSpectrum(const InstrumentState& st, int channel,
                                            const std::filesystem::path& path, std::string& error) {
  // An unreadable file and data that cannot be resampled give the same message, and neither
  // returns a partly filled spectrum.
  const auto result = files::ReadSpectrumData(path);
  if (!result.data) {
    error = "Fatal error reading " + path.string();
    return std::nullopt;
  }
  const auto& d = *result.data;
  Spectrum out{};
  if (!files::ResampleOntoChannel(st, channel, d.x.data(), d.y.data(), static_cast<int>(d.x.size()),
                                  out)) {
    error = "Fatal error reading " + path.string();
    return std::nullopt;
  }
  return out;
}

// Converts factors from the calibration time to the present one. Calibrated at 100 ms and measured
// at 200 ms the ratio is 0.5: the same light gives twice the counts, so each count stands for half
// as much.
double TimeRatio(const InstrumentState& st, int channel) {
  const int ch = std::clamp(channel, 1, kMaxChannels);
  const int now = st.ChannelIntegrationMs[ch];
  // A channel without a time yet is treated as measured at its calibration time, which also avoids
  // dividing by zero.
  if (now <= 0) return 1.0;
  return static_cast<double>(st.ChannelCalIntegrationMs[ch]) / now;
}

// Trapezoid rule in 1 nm steps: all values are added, then half of each end is taken off. A
// constant 2 from 400 to 402 gives 6 - 2 = 4, which is 2 over 2 nm. Equal limits give 0; endNm
// must not lie below startNm.
double IntegrateWholeNm(const std::function<double(double nm)>& valueAt, int startNm, int endNm) {
  double sum = 0;
  for (int nm = startNm; nm <= endNm; ++nm) sum += valueAt(nm);
  sum -= (valueAt(startNm) + valueAt(endNm)) / 2.0;
  return sum;
}

// Looks up each wavelength anew. The overload with a sampler uses the same rule but remembers the
// pixel positions, which pays off for readouts repeated with every scan.
double IntegrateNm(InstrumentState& st, int channel, int startNm, int endNm) {
  return IntegrateWholeNm(
      [&](double nm) { return instrument::ValueAtWavelength(st, channel, static_cast<float>(nm)); },
      startNm, endNm);
}

const float* WavelengthSampler::Sample(const InstrumentState& st, int channel, double start,
                                       double step, int count) {
  const int ch = std::clamp(channel, 0, kMaxChannels);
  const auto& k = st.Wavelength.Coefficients[ch];
  const bool clamp = st.Wavelength.ClampWavelengthLookups;
  // Everything the pixel positions depend on is compared: channel, grid, lookup clamping,
  // wavelength coefficients and the last real pixel. A new influence on FractionalPixel must be
  // added here and stored below, or readouts keep using old positions after it changes.
  if (!valid_ || ch != channel_ || start != start_ || step != step_ || count != count_ ||
      clamp != clamp_ || k.C1 != k_.C1 || k.C2 != k_.C2 || k.C3 != k_.C3 || k.C4 != k_.C4 ||
      instrument::LastRealPixel(st, ch) != last_) {
    last_ = instrument::LastRealPixel(st, ch);
    // A low index of -1 marks a wavelength without a pixel; its value is 0 later. Wavelengths
    // skipped by a continue below keep that mark.
    low_.assign(count, -1);
    high_.assign(count, -1);
    fraction_.assign(count, 0.0f);
    values_.assign(count, 0.0f);
    for (int n = 0; n < count; ++n) {
      double x = 0;
      if (!instrument::FractionalPixel(st, ch, static_cast<float>(start + n * step), x)) continue;
      const double fi = std::floor(x), fj = std::floor(x + 1);
      // Written so that NaN fails it too. Converting NaN or a value outside the range of int would
      // be undefined behaviour.
      if (!(fi >= -1e9 && fj <= 1e9)) continue;
      int i = static_cast<int>(fi), j = static_cast<int>(fj);
      if (clamp) {
        // Outside the limits both indices meet on the same pixel. At x = 10.5 both become 13; the
        // fraction is then -2.5 but multiplies a difference of 0, so the value of pixel 13 is
        // held.
        i = std::clamp(i, 13, kLastPixel);
        j = std::clamp(j, 13, kLastPixel);
      }
      const int last = last_;
      // On a detector shorter than the full frame, a position just past the last real pixel takes
      // that pixel's value and does not mix in the unused one after it.
      if (last < kLastPixel && j == last + 1 && i == last) j = last;
      if (i < 0 || i > last || j < 0 || j > last) continue;
      low_[n] = i;
      high_[n] = j;
      fraction_[n] = static_cast<float>(x - i);
    }
    valid_ = true;
    channel_ = ch;
    start_ = start;
    step_ = step;
    count_ = count;
    clamp_ = clamp;
    k_ = k;
  }
  // The source spectrum is chosen on every call and is not part of the comparison above, so new
  // scans show up without rebuilding positions. Channel 0 has no spectrum of its own in multigraph
  // mode and yields zeros.
  const Spectrum* s = nullptr;
  if (!st.Multigraph) {
    s = st.WorkSpectrum.get();
  } else if (ch >= 1) {
    s = st.SpectralIdMode ? st.LibrarySlots[ch].get() : st.ChannelSpectra[ch].get();
  }
  for (int n = 0; n < count; ++n) {
    const int i = low_[n];
    if (i < 0 || !s) {
      values_[n] = 0;
      continue;
    }
    const int j = high_[n];
    // Linear interpolation: position 100.25 between values 10 and 14 gives 10 + 0.25 * 4 = 11.
    values_[n] = (*s)[i] + fraction_[n] * ((*s)[j] - (*s)[i]);
  }
  // The pointer refers to the sampler's own buffer and holds until its next Sample call, so
  // callers that need two results at once need two samplers.
  return values_.data();
}

double IntegrateNm(const InstrumentState& st, int channel, int startNm, int endNm,
                   WavelengthSampler& sampler) {
  // An empty range integrates to 0. Beyond this point count is at least 1, so the first and last
  // values used for the trapezoid correction exist.
  if (endNm < startNm) return 0;
  const int count = endNm - startNm + 1;
  const float* v = sampler.Sample(st, channel, startNm, 1.0, count);
  double sum = 0;
  for (int n = 0; n < count; ++n) sum += v[n];
  return sum - (v[0] + v[count - 1]) / 2.0;
}

std::optional<double> ComputeReadout(InstrumentState& st) {
  // A throwaway state gives the same number as a lasting one; the positions are just worked out
  // again on each call.
  RadiometerState scratch;
  return ComputeReadout(st, scratch);
}

// Returns nullopt when the current channel does not cover what the unit needs, and the caller then
// shows nothing. The samplers in `rs` are kept per channel, so channels summed in multigraph mode
// do not evict each other's positions.
std::optional<double> ComputeReadout(InstrumentState& st, RadiometerState& rs) {
  const int c = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  const auto& rad = st.Radiometric;
  const float start0 = Wl(st, c, 0), end0 = Wl(st, c, kLastPixel);
  if (st.LuxMode) {
    // Light from 400 to 700 nm is the least for lux, whatever band the user has set.
    if (!(start0 <= 400 && end0 >= 700)) return std::nullopt;
  } else if (!st.Multigraph) {
    // Outside lux the user's band must lie within the channel. Multigraph skips this check, since
    // there the band may be spread over several channels and is clipped for each of them.
    if (!(rad.UserBandStartNm >= start0 && end0 >= rad.UserBandEndNm)) return std::nullopt;
  }
  double value = 0;
  if (st.Multigraph) {
    for (int i = 1; i <= std::min(st.ChannelCount, kMaxChannels); ++i) {
      int s = rad.UserBandStartNm, e = rad.UserBandEndNm;
      const float chStart = Wl(st, i, 0);
      const int chEnd = static_cast<int>(std::lround(Wl(st, i, kLastPixel)));
      // Clips the band to the part this channel holds. For a band of 400..700, a channel of
      // 350..600 adds 400..600 and one of 600..1000 adds 600..700.
      if (s >= chStart && chEnd < e) {
        e = chEnd;
      } else if (s < chStart && chEnd >= e) {
        s = static_cast<int>(std::lround(chStart));
      }
      // A channel entirely outside the band ends up with its start above its end, for example 600
      // and 500, and adds nothing.
      if (s <= e) value += IntegrateNm(st, i, s, e, rs.ReadoutSamplers[i]);
    }
  } else if (st.LuxMode) {
    // Every whole nm of the channel inside the photopic table; 400..700 is the least a
    // channel must cover (checked above).
    const int from = std::max(kPhotopicFirstNm, static_cast<int>(std::ceil(start0)));
    // Start is rounded up and end down, so no whole nanometre outside the channel's wavelengths
    // enters the sum.
    const int to = std::min(kPhotopicLastNm, static_cast<int>(std::floor(end0)));
    value = IntegrateNm(st, c, from, to, rs.ReadoutSamplers[c]);
  } else {
    value = IntegrateNm(st, c, rad.UserBandStartNm, rad.UserBandEndNm, rs.ReadoutSamplers[c]);
  }
  if (st.UwattScale != 1) {
    if (!rad.WattFluxCal && st.UwattScale == 100 && rad.FluxArea != 1.0) {
      // The factors already carry the scale to uW/cm^2, so the area in square metres is turned
      // into square centimetres: 50 uW/cm^2 over 0.0001 m^2 is 50 * 0.0001 * 10000 = 50 uW.
      value *= rad.FluxArea * 10000.0;
    }
  } else if (!rad.WattFluxCal) {
    // Per-square-metre values times the area give the total: watts from W/m^2, lumens from lux. A
    // calibration in W/nm already yields total power and must not be multiplied again.
    value *= rad.FluxArea;
  }
  // Noise around zero can make the sum slightly negative; the readout shows 0 instead.
  if (value < 0) value = 0;
  return value;
}

// The tests run from PAR over lux and microwatts to plain watts, and within each of them an area
// takes precedence over a radiance calibration. The trailing spaces are the gap before the number,
// because ReadoutText appends it directly.
std::string ReadoutLabel(const InstrumentState& st) {
  const auto& rad = st.Radiometric;
  const bool area = rad.FluxArea != 1.0;
  if (st.MmoleMode) return "PAR:   ";
  if (st.LuxMode) {
    if (st.LuxScale != 1.0) return "Footcandles:  ";
    if (area) return "Lumen flux:  ";
    if (rad.WattSRCal) return "Cd/m^2:   ";
    return "LUX:    ";
  }
  if (st.UwattScale != 1) return area ? "Rflux uWatts:  " : "uWatts/cm^2:   ";
  if (area) return "Watt flux:  ";
  if (rad.WattSRCal) return "Watt/sr/m^2:    ";
  return "Watts/m^2:     ";
}

// Follows the same order of tests as ReadoutLabel, so that the logged quantity and unit agree with
// the label on screen. A unit added to one has to be added to the other.
applications::LogRecord ReadoutLogRecord(const InstrumentState& st, double value) {
  const auto& rad = st.Radiometric;
  const bool area = rad.FluxArea != 1.0;
  std::string name = "irradiance", unit = "W/m2";
  if (st.MmoleMode) {
    name = "PAR";
    unit = "umol/m2/s";
  } else if (st.LuxMode) {
    if (st.LuxScale != 1.0) {
      name = "illuminance", unit = "fc";
    } else if (area) {
      name = "luminous flux", unit = "lm";
    } else if (rad.WattSRCal) {
      name = "luminance", unit = "cd/m2";
    } else {
      name = "illuminance", unit = "lx";
    }
  } else if (st.UwattScale != 1) {
    if (area) {
      name = "radiant flux", unit = "uW";
    } else {
      unit = "uW/cm2";
    }
  } else if (area) {
    name = "radiant flux", unit = "W";
  } else if (rad.WattSRCal) {
    name = "radiance", unit = "W/sr/m2";
  }
  std::string label = ReadoutLabel(st);
  // Cuts the label's padding, so "LUX:    " is logged as "LUX:".
  label.erase(label.find_last_not_of(' ') + 1);
  // YPF and PPE go along in PAR mode alone. They are read from the state, where UpdateReadouts
  // left them, and are not computed here.
  applications::LogRecord rec = ReadoutLogRecord(
      label, name, value, unit, st.MmoleMode ? std::optional<double>(rad.YpfValue) : std::nullopt,
      st.MmoleMode ? std::optional<double>(rad.PpeValue) : std::nullopt);
  rec.channel = st.CurrentChannel;
  return rec;
}

applications::LogRecord ReadoutLogRecord(const std::string& label, const std::string& name,
                                         double value, const std::string& unit,
                                         std::optional<double> ypf, std::optional<double> ppe) {
  applications::LogRecord rec;
  rec.application = "radiometer";
  rec.values.push_back({name, value, unit});
  // A missing quantity is left out of the record altogether, so a logged 0 is a computed value and
  // not a placeholder.
  if (ypf) rec.values.push_back({"YPF", *ypf, "umol/m2/s"});
  if (ppe) rec.values.push_back({"PPE", *ppe, ""});
  rec.texts.emplace_back("label", label);
  return rec;
}

std::string ReadoutText(const InstrumentState& st, double value) {
  // Digits beyond seven characters are cut, not rounded: 1234.5678 is shown as 1234.56. This keeps
  // the text width steady.
  return ReadoutLabel(st) + FormatFixed(value, 7, 4).substr(0, 7) + " ";
}

bool ReadRqeTable(const std::filesystem::path& path, RadiometerState& s) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Commas become spaces, so comma-separated and blank-separated tables are read by the same
    // code. A comma therefore cannot serve as a decimal sign.
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    // Keeps the point as decimal sign whatever locale the program runs under.
    fields.imbue(std::locale::classic());
    double nm = 0, rqe = 0, red = 0, farRed = 0;
    if (!(fields >> nm >> rqe >> red >> farRed)) break;  // a read error ends the table
    // Rows are placed by their own wavelength, so a table starting at 300 nm serves a
    // computation starting at 350 nm without shifting the curves.
    const long row = std::lround((nm - kRqeFirstNm) * 2.0) + 1;
    // Rows are half a nanometre apart and count from 1, so a wavelength 10 nm above kRqeFirstNm is
    // row 21. One outside the table is skipped and reading goes on.
    if (row < 1 || row > kRqeRows) continue;
    s.Rqe[row] = {static_cast<float>(rqe), static_cast<float>(red), static_cast<float>(farRed)};
  }
  s.RqeLoaded = true;
  return true;
}

void PhotonWeights(Context& ctx, RadiometerState& s) {
  auto& st = ctx.state;
  auto& rad = st.Radiometric;
  // Cleared first, so every early return below leaves zeros and not the values of an earlier
  // spectrum.
  rad.YpfValue = 0;
  rad.PpeValue = 0;
  const int c = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  double start = 350.0;
  const float w30 = Wl(st, c, 30);
  // The curves need pixel 30 at 350 nm or below and the last pixel at 800.5 nm or above. A channel
  // reaching 300 nm starts the sum there, others at 350 nm.
  if (w30 > 350) return;
  if (w30 <= 300) start = 300.0;
  if (Wl(st, c, kLastPixel) < 800.5) return;
  // The table is read once and kept in the state. While the file is missing the mark stays false,
  // so a file installed later is picked up by the next readout.
  if (!s.RqeLoaded) {
    const auto path = Installed(ctx, "KVRQE.dat");
    if (!Exists(path) || !ReadRqeTable(path, s)) return;
  }
  double ypf = 0, red = 0, farRed = 0;
  // The first row matches the start wavelength and the sampling step is 0.5 nm, so sample n and
  // row first + n share a wavelength in the loop below.
  const int first = static_cast<int>(std::lround((start - kRqeFirstNm) * 2.0)) + 1;
  const int count = kRqeRows - first + 1;  // up to 799.5 nm
  const float* values = s.PhotonSampler.Sample(st, c, start, 0.5, count);
  for (int n = 0, row = first; n < count; ++n, ++row) {
    const double v = values[n];
    ypf += v * s.Rqe[row].rqe;
    red += v * s.Rqe[row].red;
    farRed += v * s.Rqe[row].farRed;
  }
  // Halved because each sample stands for half a nanometre.
  rad.YpfValue = static_cast<float>(ypf / 2.0);
  red /= 2.0;
  farRed /= 2.0;
  // Red of 3 and far-red of 1 give 3 / 4 = 0.75. Without any red light the result is 0, which also
  // keeps a dark spectrum from dividing 0 by 0.
  rad.PpeValue = red != 0 ? static_cast<float>(red / (red + farRed)) : 0.0f;
}

// ---- The seam -----------------------------------------------------------------------------

bool Radiometer::LoadIrradianceCalibration(Context& ctx, int n) {
  auto& st = ctx.state;
  // True means there is nothing to do: either the channel takes no calibration or its factors are
  // still valid. IcfLoaded is what keeps the file from being read again for every scan.
  if (!ValidChannel(n) || st.IcfLoaded[n]) return true;
  const auto path = Installed(ctx, "KV" + N(n) + ".icf");
  // Back to Scope before the message: the window repaints behind it, and counts drawn as
  // watts there would show a number without a calibration.
  if (!Exists(path)) {
    state::SetMeasurementMode(ctx, state::ModeScope);
    ctx.Repaint();
    ctx.dialogs.ShowError("Radiometer Calibration file not found: \r" + path.string());
    return false;
  }
  std::string error;
  const auto f = CalibrationFactors(ctx, n, error);
  if (!f) {
    // A damaged calibration is reported like a missing one: no factors, back to Scope.
    state::SetMeasurementMode(ctx, state::ModeScope);
    ctx.Repaint();
    ctx.dialogs.ShowError(error);
    return false;
  }
  const int c0 = st.CurrentChannel;
  auto& out = st.ReferenceSpectra[n];
  if (st.MmoleMode && !st.LuxMode) {
    // The number of photons for a given energy grows with the wavelength, so the factor includes
    // each pixel's own wavelength: the same watts at 700 nm count 1.75 times as much as at 400 nm.
    const double k = kPhotonFactor * TimeRatio(st, c0);
    for (int i = 0; i <= kLastPixel; ++i) {
      out[i] = static_cast<float>(Wl(st, n, i) * k * (*f)[i]);
    }
  } else if (st.LuxMode && !st.MmoleMode) {
    // LuxScale is 1 for lux and converts to footcandles otherwise. The photopic curve is not
    // included yet; WeightPhotopic multiplies it in afterwards.
    const double k = kLumensPerWatt * st.LuxScale * TimeRatio(st, n);
    const double kw = TimeRatio(st, c0) * st.UwattScale;
    auto& watts = st.Radiometric.LuxModeWattFactor;
    for (int i = 0; i <= kLastPixel; ++i) {
      out[i] = static_cast<float>((*f)[i] * k);
      // The unweighted watt factors are kept beside the lux factors, because the photopic
      // weighting falls to zero at the edges and could not be divided out again.
      watts[i] = static_cast<float>((*f)[i] * kw);
    }
    if (!WeightPhotopic(*this, ctx, n)) {
      // Lux is switched off; the channel then shows watts, so its factors must be watts too.
      st.LuxMode = false;
      if (acq_) acq_->cycle.RepaintPending = true;
      // Overwrites the lux factors already in `out`, starting again from the untouched calibration
      // in f.
      BuildWattFactors(st, n, *f);
    }
  } else {
    BuildWattFactors(st, n, *f);
  }
  // Reached just with usable factors. The failing paths return earlier and leave the mark clear,
  // so the next call tries the file again.
  st.IcfLoaded[n] = true;
  return true;
}

// Called to refresh the number on screen: checks that the factors exist, integrates, stores the
// result in the state for log records and draws it. It does not build factors itself.
void Radiometer::UpdateReadouts(Context& ctx) {
  auto& st = ctx.state;
  // A live readout needs the factors of every channel it adds; a frozen one shows what was
  // measured (or a saved irradiance spectrum). Factors not built yet are built by the next
  // scan; a missing calibration file is said instead of a number.
  if (!st.DisplayFrozen) {
    const int c = std::clamp(st.CurrentChannel, 1, kMaxChannels);
    // Multigraph adds up channels 1 to ChannelCount, so each of those needs factors; otherwise the
    // current channel alone does.
    const int last = st.Multigraph ? std::clamp(st.ChannelCount, 1, kMaxChannels) : c;
    for (int n = st.Multigraph ? 1 : c; n <= last; ++n) {
      if (st.IcfLoaded[n]) continue;
      if (!Exists(Installed(ctx, "KV" + N(n) + ".icf"))) {
        DrawReadout(*this, ReadoutLabel(st) + "no calibration (KV" + N(n) + ".icf) ");
      }
      return;
    }
  }
  const auto value = ComputeReadout(st, s);
  if (!value) return;
  st.Radiometric.RadReadout = static_cast<float>(*value);
  // Cleared in all units, so values from an earlier PAR readout do not outlive a change of unit.
  // PhotonWeights fills them again in PAR mode.
  st.Radiometric.YpfValue = 0;
  st.Radiometric.PpeValue = 0;
  if (st.MmoleMode) PhotonWeights(ctx, s);
  DrawReadout(*this, ReadoutText(st, *value));
}

void Radiometer::WaveRatioReadout(Context& ctx) {
  auto& st = ctx.state;
  // In radiometric mode UpdateReadouts draws its number at the same position, so the ratio gives
  // way. Without an attached acquisition there are no ratio wavelengths to read.
  if (st.MeasurementMode == state::ModeRadiometric || !acq_) return;
  const int c = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  float a = instrument::ValueAtWavelength(st, c, acq_->processing.WaveRatioA);
  float b = instrument::ValueAtWavelength(st, c, acq_->processing.WaveRatioB);
  if (a < 0) a = 0;
  // A denominator of zero or less is replaced by 0.0001, so the ratio stays finite: a numerator of
  // 5 then shows 50000.
  if (b <= 0) b = 0.0001f;
  DrawReadout(*this, "Ratio:  " + FormatFixed(a / b, 6, 4).substr(0, 6) + " ");
}

// ---- Commands -----------------------------------------------------------------------------

void WattsperMeter21Click(Radiometer& r) {
  // Both flags off selects watts, and a scale of 1 leaves the factors in the unit of the
  // calibration.
  SetUnits(r, false, false, 1.0, 1);
}
void Irr1Click(Radiometer& r) {
  WattsperMeter21Click(r);
}
void uWattspersquarecentimeter1Click(Radiometer& r) {
  auto& ctx = r.acq().ctx;
  // The mode switch may re-read the calibration kind, so it comes first.
  state::SetMeasurementMode(ctx, state::ModeRadiometric);
  // One W/m^2 is 1000000 uW over 10000 cm^2, hence 100. A flux calibration has no area to convert
  // and takes the full 1000000. ComputeReadout recognises the per-area case by the value 100, so
  // the two must agree.
  ApplyUnits(r, false, false, 1.0, ctx.state.Radiometric.WattFluxCal ? 1000000 : 100);
}
void uMolesperMeter2perSec1Click(Radiometer& r) {
  SetUnits(r, true, false, 1.0, 1);
}
void I1Click(Radiometer& r) {
  SetUnits(r, false, true, 1.0, 1);
}
void Lumen1Click(Radiometer& r) {
  I1Click(r);
}
void Lumenperfoot2Footcandles1Click(Radiometer& r) {
  // Footcandles are lux mode with another scale. ReadoutLabel tells them apart by LuxScale
  // differing from 1.0.
  SetUnits(r, false, true, kFootcandleScale, 1);
}

// The last argument records which menu item is active: 1 to 3 for the fixed receptors, 4 for a
// typed area, 5 for none.
void DX1AreaClick(Radiometer& r) {
  SetFluxArea(r, kDx1Area, 1);
}
void DX21Click(Radiometer& r) {
  SetFluxArea(r, kDx2Area, 2);
}
void HX2AreaClick(Radiometer& r) {
  SetFluxArea(r, kHx2Area, 3);
}
void ResetAreaClick(Radiometer& r) {
  SetFluxArea(r, 1.0, 5);
}

void OtherAreaClick(Radiometer& r) {
  auto& ctx = r.acq().ctx;
  const std::string current = FormatFixed(ctx.state.Radiometric.FluxArea, 1, 5);
  const auto v = AskNumber(ctx, "Flux area in Square Meter", current, current);
  if (!v) return;
  // Zero or a negative number is taken as "no area", since it would otherwise blank or invert the
  // readout.
  SetFluxArea(r, *v <= 0 ? 1.0 : *v, 4);
}

void SetupRangeforWattPSD1Click(Radiometer& r) {
  auto& ctx = r.acq().ctx;
  auto& st = ctx.state;
  auto& rad = st.Radiometric;
  const int c = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  // An integer answer, nullopt on Cancel; a beep and 0 for text that is no integer.
  const auto askInteger = [&](const std::string& caption, int current) -> std::optional<long long> {
    auto answer = ctx.dialogs.Input(caption, N(current), N(current));
    if (!answer) return std::nullopt;
    if (auto v = common::ParseInteger(common::Trim(*answer))) return *v;
    ctx.dialogs.Beep();
    // Unreadable text yields LLONG_MIN, so 0 remains an ordinary answer and is judged by the range
    // tests instead.
    return LLONG_MIN;
  };
  for (;;) {
    const auto start = askInteger("Start of wavelength range -example 400", rad.UserBandStartNm);
    if (!start) return;
    bool ok = *start != LLONG_MIN;
    // Checked in single-channel mode only; in multigraph the band may begin in any channel and
    // ComputeReadout clips it.
    if (ok && !st.Multigraph && Wl(st, c, 0) > *start) {
      ctx.dialogs.ShowError("Your spectro starts at " + common::FormatW6(Wl(st, c, 0)));
      ok = false;
    }
    if (ok) {
      const auto end = askInteger("End of wavelength range -example 700", rad.UserBandEndNm);
      if (!end) return;
      ok = *end != LLONG_MIN;
      if (ok) {
        // In multigraph the upper limit comes from the last channel in use, which is taken to
        // reach furthest into the red.
        const int endChannel = st.Multigraph ? std::clamp(st.ChannelCount, 1, kMaxChannels) : c;
        const int lastPixel = st.ChannelDetectorType[endChannel] > 4
                                  ? LastActivePixel(st.ChannelDetectorType[endChannel])
                                  : kLastPixel;
        const float channelEnd = Wl(st, endChannel, lastPixel);
        if (*end > channelEnd) {
          ctx.dialogs.ShowError("Your spectro ends at " +
                                N(static_cast<int>(std::lround(channelEnd))));
          ok = false;
        } else if (*end <= *start) {
          ok = false;  // an empty range would integrate nothing
        } else {
          // Both ends are kept only together, so a refused end never leaves half a range.
          rad.UserBandStartNm = static_cast<int>(*start);
          rad.UserBandEndNm = static_cast<int>(*end);
          PersistRadiometricSettings(ctx);
          ctx.Repaint();
          return;
        }
      }
    }
    // Each refused entry arrives here, also after a more specific message, and the loop then asks
    // for both ends again from the values still stored.
    ctx.dialogs.ShowError("Integer or Range");
  }
}

void SetupICFcompensationforAperture1Click(Radiometer& r) {
  auto& ctx = r.acq().ctx;
  auto& st = ctx.state;
  for (;;) {
    int ch = 1;
    // With a single channel the question is skipped and channel 1 is used.
    if (st.ChannelCount >= 2) {
      auto answer =
          ctx.dialogs.Input("Select channel where Aperture installed", "1-8  exit=0", "1");
      if (!answer) return;
      const auto v = common::ParseInteger(common::Trim(*answer));
      if (!v) {
        ctx.dialogs.Beep();
        continue;
      }
      // 0 and any number outside the channels leave without a change, whereas text that is no
      // integer beeps and asks again.
      if (*v < 1 || *v > kMaxChannels) return;
      ch = static_cast<int>(*v);
    }
    auto answer =
        ctx.dialogs.Input("Enter %T value for Aperture", "Example=10.2  remove=100  exit=0",
                          FormatFixed(st.Radiometric.AperturePercent[ch], 1, 1));
    if (!answer) return;
    const auto v = common::ParseFloat(common::Trim(*answer));
    if (!v || !std::isfinite(*v)) {
      ctx.dialogs.Beep();
      continue;
    }
    // Zero or less means exit, so no aperture is stored that would make the 100 / ap correction
    // infinite or negative.
    if (*v <= 0) return;
    st.Radiometric.AperturePercent[ch] = *v;
    // The aperture is multiplied into the factors when they are built, so this channel must be
    // rebuilt; the others are unaffected and keep theirs.
    st.IcfLoaded[ch] = false;
    PersistRadiometricSettings(ctx);
    ctx.Repaint();
    return;
  }
}

void IrradianceICFfiles1Click(Radiometer& r) {
  auto& ctx = r.acq().ctx;
  ctx.state.Radiometric.IcfSmoothing = !ctx.state.Radiometric.IcfSmoothing;
  // Smoothing is applied while the factors are built, so switching it affects all channels and
  // they are all marked for rebuilding.
  ClearIcfLoaded(ctx.state);
  PersistRadiometricSettings(ctx);
}

void PersistRadiometricSettings(Context& ctx) {
  const auto& st = ctx.state;
  const auto& rad = st.Radiometric;
  const auto path = ctx.InstallFile(instrument::kSettingsFileName);
  // Opened on the existing settings file and saved to the same path, with the present state
  // written over the radiometric entries.
  common::IniFile ini(path);
  instrument::WriteIrradianceSettings(ini, st);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    // Stored with one decimal: an aperture of 10.24 is used as such in this session but written as
    // 10.2.
    ini.WriteString("Cal", "ap" + N(ch), FormatFixed(rad.AperturePercent[ch], 3, 1));
  }
  ini.SaveAs(path);
}

}  // namespace veridan::radiometry
