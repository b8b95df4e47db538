// Wavelength polynomials per channel, their inverses, the common axis and coefficient entry.
#include "wavelength.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <span>
#include <sstream>
#include <vector>

#include "common/number_format.h"
#include "core/instrument/settings.h"
#include "core/platform/paths.h"
#include "core/state/measurement_mode.h"

namespace veridan::instrument {

using common::FormatFixed;
using common::ParseFloat;
using platform::DialogResult;
using platform::MessageKind;
using state::Context;
using state::InstrumentState;
using state::WavelengthCoefficients;

namespace {

// Converts between detector pixels and wavelengths with a per-channel polynomial, C3 + C1 p + C2
// p^2 + C4 p^3, and lets the user enter its coefficients. PixelWavelength evaluates it;
// FractionalPixel inverts it, by CubicRoot when C4 is not zero, and WavelengthPixel and
// ValueAtWavelength build on that inverse. SetupCommonAxis derives entry 0, the shared axis, from
// the addressed channels, so the dialog runs it again after an edit. The state holds coefficients
// in program scale, while unit files, the entry dialog and the EEPROM writer use unit scale.
// Channel numbers given to Coef are clamped to the table.
const WavelengthCoefficients& Coef(const InstrumentState& st, int channel) {
  return st.Wavelength.Coefficients[std::clamp(channel, 0, kMaxChannels)];
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN gives 0, and the clamp keeps the
// cast within int.
int RoundHalfEven(double x) {
  if (!std::isfinite(x)) return x > 0 ? std::numeric_limits<int>::max() : 0;
  x = std::clamp(x, -2.0e9, 2.0e9);
  // nearbyint honours the current rounding mode, which is round-to-nearest-even by default.
  return static_cast<int>(std::nearbyint(x));
}

// Root of C4 p^3 + C2 p^2 + C1 p + (C3 - nm) = 0. The trigonometric form below gives the
// physical root for the usual negative cubic terms. For other signs its clamped argument can
// produce a value that is no root at all (a mirror-image pixel), so every candidate is first
// checked against the polynomial itself; among the true roots the one nearest the detector's
// pixel range wins, the trigonometric one first so results stay as they were where it is right.
double CubicRoot(const WavelengthCoefficients& k, double nm) {
  // C4 must not be zero, as the terms below divide by it; FractionalPixel sees to that.
  const double a = k.C4, b = k.C2, kk = k.C1, e = k.C3 - nm;
  const double ba = b / a;
  const double shift = b / (3 * a);
  // P and Q belong to the reduced cubic t^3 + P t + Q = 0, reached by p = t - shift, which is why
  // each root has shift subtracted.
  const double P = (3 * kk / a - ba * ba) / 3;
  const double Q = (2 * ba * ba * ba - 9 * b * kk / (a * a) + 27 * e / a) / 27;
  const double denom = std::sqrt(std::pow(std::fabs(P), 3) / 27);
  double r = denom > 0 ? (-Q / 2) / denom : (-Q / 2 >= 0 ? 1.0 : -1.0);
  r = std::clamp(r, -1.0, 1.0);
  const double classic =
      -2 * std::sqrt(std::fabs(P) / 3) * std::cos((std::acos(r) + std::numbers::pi) / 3) - shift;

  // At most four candidates; a fixed array, as this runs for every pixel of a walk.
  std::array<double, 4> candidates{classic};
  int count = 1;
  // D is the discriminant: above zero there is one real root, otherwise three (counting repeats),
  // which need the cosine form unless P is 0 as well.
  const double D = (Q / 2) * (Q / 2) + (P / 3) * (P / 3) * (P / 3);
  if (D > 0) {
    const double s = std::sqrt(D);
    candidates[count++] = std::cbrt(-Q / 2 + s) + std::cbrt(-Q / 2 - s) - shift;
  } else if (P < 0) {
    const double m = 2 * std::sqrt(-P / 3);
    const double theta = std::acos(std::clamp(3 * Q / (2 * P) * std::sqrt(-3 / P), -1.0, 1.0));
    for (int j = 0; j < 3; ++j)
      candidates[count++] = m * std::cos(theta / 3 - 2 * std::numbers::pi * j / 3) - shift;
  } else {
    candidates[count++] = std::cbrt(-Q) - shift;  // D == 0 with P == 0: a triple root
  }
  const std::span<double> roots(candidates.data(), static_cast<std::size_t>(count));
  const auto f = [&](double p) { return ((a * p + b) * p + kk) * p + e; };
  const auto df = [&](double p) { return (3 * a * p + 2 * b) * p + kk; };
  // A few Newton steps polish the closed-form roots, which lose digits when terms cancel.
  for (double& p : roots) {
    for (int n = 0; n < 4 && std::isfinite(p); ++n) {
      const double d = df(p);
      if (d == 0) break;
      p -= f(p) / d;
    }
  }
  const auto distance = [](double p) {
    if (!std::isfinite(p)) return std::numeric_limits<double>::infinity();
    return p < 0 ? -p : (p > kLastPixel ? p - kLastPixel : 0.0);
  };
  // A true root reproduces the wavelength to well under a thousandth of a nanometre.
  const double tolerance = 1e-6 * std::max(1.0, std::fabs(nm));
  double best = std::numeric_limits<double>::quiet_NaN();
  for (double p : roots) {
    if (!std::isfinite(p) || std::fabs(f(p)) > tolerance) continue;
    // The strict comparison keeps the earlier candidate on a tie, and all roots on the detector
    // tie at 0, so a true trigonometric root at index 0 wins there.
    if (std::isnan(best) || distance(p) < distance(best)) best = p;
  }
  if (std::isnan(best)) {
    // No candidate survived (pathological coefficients): keep the nearest one found.
    best = classic;
    for (double p : roots)
      if (distance(p) < distance(best)) best = p;
  }
  return best;
}

int LastPixelOfDetector(int detectorType) {
  if (detectorType == 5) return 512;
  if (detectorType == 2 || detectorType == 4 || detectorType == 6) return 1024;
  return 2048;
}

// All positions of an enabled multiplexer count as one channel: five addressed channels with four
// positions give 5 - 4 + 1 = 2. The result can be zero or less, so callers bound it or ask again.
int CountAddressedChannels(const InstrumentState& st) {
  int n = 0;
  for (int ch = 1; ch <= kMaxChannels; ++ch) n += st.ChannelAddress[ch] != 0 ? 1 : 0;
  if (st.Mux.Enabled) n = n - st.Mux.Chans + 1;
  return n;
}

}  // namespace

// Sums in long double and rounds to float once at the end. With C1 0.359, C2 0.000155, C3 200 and
// C4 0, pixel 1000 gives 200 + 359 + 155 = 714 nm.
float PixelWavelength(const InstrumentState& st, int channel, int pixel) {
  const auto& k = Coef(st, channel);
  const long double p = pixel;
  long double nm;
  if (k.C4 == 0) {
    nm = static_cast<long double>(k.C3) + k.C1 * p + k.C2 * p * p;
  } else {
    nm = k.C2 * p * p + (k.C1 * p + static_cast<long double>(k.C3)) + k.C4 * p * p * p;
  }
  return static_cast<float>(nm);
}

// Returns a table rebuilt only when the channel's coefficients differ from those it was built
// with, so no caller has to announce a change. Each thread has its own tables, which spares a
// lock. A held reference sees new values after a later call with changed coefficients.
const std::array<float, kSpectrumLength>& PixelWavelengths(const InstrumentState& st, int channel) {
  struct Cached {
    bool valid = false;
    WavelengthCoefficients k;
    std::array<float, kSpectrumLength> nm{};
  };
  static thread_local std::array<Cached, kMaxChannels + 1> cache;
  const int c = std::clamp(channel, 0, kMaxChannels);
  const auto& k = Coef(st, c);
  auto& entry = cache[c];
  if (!entry.valid || !(entry.k == k)) {
    for (int p = 0; p < kSpectrumLength; ++p) entry.nm[p] = PixelWavelength(st, c, p);
    entry.k = k;
    entry.valid = true;
  }
  return entry.nm;
}

// Unlike the state overload, an out-of-range channel is reported instead of clamped, and the start
// wavelength of channel 1 is returned.
float PixelWavelength(Context& ctx, int channel, int pixel) {
  if (channel > kMaxChannels || channel < 0) {
    ctx.dialogs.ShowError("Veridan problem");
    return static_cast<float>(ctx.state.Wavelength.Coefficients[1].C3);
  }
  return PixelWavelength(ctx.state, channel, pixel);
}

std::string PixelWavelengthText(const InstrumentState& st, int channel, int pixel) {
  const auto& k = Coef(st, channel);
  const double p = pixel;
  const double nm = k.C4 == 0 ? k.C3 + k.C1 * p + k.C2 * p * p
                              : k.C2 * p * p + (k.C1 * p + k.C3) + k.C4 * p * p * p;
  return FormatFixed(nm, 6, 2);
}

// Leaves a fractional pixel in the last argument and returns true, or returns false when no usable
// value came out; the argument is then not to be used. The result may lie off the detector.
bool FractionalPixel(const InstrumentState& st, int channel, float nm, double& pixel) {
  const auto& k = Coef(st, channel);
  if (k.C4 != 0) {
    pixel = CubicRoot(k, nm);
    return std::isfinite(pixel);
  }
  if (k.C2 == 0) {
    // Linear calibration: the quadratic formula would divide by zero.
    if (k.C1 == 0) return false;
    pixel = (nm - k.C3) / k.C1;
    return true;
  }
  const double d = k.C1 * k.C1 - 4 * k.C2 * (k.C3 - nm);
  if (d < 0) return false;
  // The plus root is the one on the side where wavelength rises with pixel. For 714 nm with the
  // coefficients 0.359, 0.000155 and 200, d is 0.447561, its root 0.669, and (0.669 - 0.359) /
  // 0.00031 = 1000.
  pixel = (std::sqrt(d) - k.C1) / (2 * k.C2);
  return std::isfinite(pixel);
}

// A return of 0 stands both for pixel 0 and for no solution. The result is not limited to the
// detector, so it can be negative or past the last pixel.
int WavelengthPixel(const InstrumentState& st, int channel, float nm) {
  const auto& k = Coef(st, channel);
  double x = 0;
  if (!FractionalPixel(st, channel, nm, x)) return 0;
  // A cubic calibration rounds down and the others round to nearest: 10.7 gives 10 here and 11
  // below.
  if (k.C4 != 0) {
    return static_cast<int>(std::clamp(std::floor(x), -2.0e9, 2.0e9));
  }
  return RoundHalfEven(x);
}

// A MiniNIR instrument fills just part of a spectrum: with 128 pixels the last one is 127. This
// covers channel 1 and the common axis; other channels use the full length.
int LastRealPixel(const InstrumentState& st, int channel) {
  const auto& m = st.MicroNir;
  if (st.MiniNIR && m.Pixels > 0 && m.Pixels <= kSpectrumLength && channel <= 1) {
    return m.Pixels - 1;
  }
  return kLastPixel;
}

// Interpolates between the two pixels around the wavelength. A return of 0 can be a real reading,
// so WavelengthOutOfRange tells a miss apart; it is reset on each call.
float ValueAtWavelength(InstrumentState& st, int channel, float nm) {
  auto& wl = st.Wavelength;
  wl.WavelengthOutOfRange = false;
  double x = 0;
  if (!FractionalPixel(st, channel, nm, x)) {
    wl.WavelengthOutOfRange = true;
    return 0;
  }
  const double fi = std::floor(x), fj = std::floor(x + 1);
  // Keeps the casts to int in range; written as a negation so that NaN fails it too.
  if (!(fi >= -1e9 && fj <= 1e9)) {
    wl.WavelengthOutOfRange = true;
    return 0;
  }
  int i = static_cast<int>(fi), j = static_cast<int>(fj);
  if (wl.ClampWavelengthLookups) {
    // Off-range lookups then take the edge value: pixel 5.5 puts both i and j at 13, so the
    // difference is 0 and f has no effect.
    i = std::clamp(i, 13, kLastPixel);
    j = std::clamp(j, 13, kLastPixel);
  }
  const int last = LastRealPixel(st, channel);
  // Within a pixel past a short detector's last pixel its value holds (the empty rows beyond
  // are no light); a full detector keeps the range 0..2050 as it is.
  if (last < kLastPixel && j == last + 1 && i == last) j = last;
  if (i < 0 || i > last || j < 0 || j > last) {
    wl.WavelengthOutOfRange = true;
    return 0;
  }
  const float f = static_cast<float>(x - i);
  const Spectrum* s = nullptr;
  if (!st.Multigraph) {
    s = st.WorkSpectrum.get();
  } else if (channel >= 1 && channel <= kMaxChannels) {
    s = st.SpectralIdMode ? st.LibrarySlots[channel].get() : st.ChannelSpectra[channel].get();
  }
  // A channel without a spectrum reads 0 and leaves WavelengthOutOfRange false.
  if (!s) return 0;
  return (*s)[i] + f * ((*s)[j] - (*s)[i]);
}

// Entry 0 is derived only while ChannelAddress[0] is 0; a non-zero address keeps coefficients
// entered by hand. A single channel lends its own, and several get an axis from the lowest start
// to the highest end.
void SetupCommonAxis(InstrumentState& st) {
  auto& wl = st.Wavelength;
  if (st.ChannelCount == 1) {
    if (st.ChannelAddress[0] == 0) wl.Coefficients[0] = wl.Coefficients[1];
    const int type = st.ChannelDetectorType[1];
    int end = -1;
    if (type == 5) end = 512;
    if (type == 2 || type == 6) end = 1024;
    if (end > 0) {
      st.ZoomStart = 0;
      st.ZoomEnd = end;
      st.ZoomWidth = end;
      st.Zoomed = true;
    }
    return;
  }
  if (st.ChannelAddress[0] != 0) return;

  double start = 1700, end = 0;
  for (int ch = 1; ch <= st.ChannelCount && ch <= kMaxChannels; ++ch) {
    if (st.ChannelAddress[ch] <= 0) continue;
    start = std::min(start, wl.Coefficients[ch].C3);
    end = std::max(end, static_cast<double>(PixelWavelength(
                            st, ch, LastPixelOfDetector(st.ChannelDetectorType[ch]))));
  }
  auto& axis = wl.Coefficients[0];
  axis.C3 = start;
  axis.C1 = (end - start) / 2050;
  axis.C2 = static_cast<float>(wl.Coefficients[1].C2);
  axis.C4 = static_cast<float>(wl.Coefficients[1].C4);
  // Bounded: odd coefficients (a negative slope, say) must not spin the loops forever.
  for (int n = 0; n < 1000 && end > PixelWavelength(st, 0, kLastPixel); ++n) axis.C1 *= 1.1;
  // The terms copied from channel 1 move the far end, so C1 first grows in 10 percent steps until
  // the axis covers end, then shrinks in 1 percent steps until it no longer passes it.
  for (int n = 0; n < 1000 && PixelWavelength(st, 0, kLastPixel) > end; ++n) axis.C1 *= 0.99;
  wl.CoefficientsChanged[0] = true;
}

// One unit pixel spans two program pixels, so replacing p by p / 2 divides the terms by 2, 4 and
// 8: a unit C1 of 0.718 becomes 0.359. C3, the value at pixel 0, stays.
WavelengthCoefficients UnitToProgramScale(const WavelengthCoefficients& unit) {
  return {unit.C1 / 2, unit.C2 / 4, unit.C3, unit.C4 / 8};
}

WavelengthCoefficients ProgramToUnitScale(const WavelengthCoefficients& prog) {
  return {prog.C1 * 2, prog.C2 * 4, prog.C3, prog.C4 * 8};
}

namespace {

struct CoefficientFile {
  std::string name;
  long long serial = 0;
  WavelengthCoefficients unit;
};

// First blank-delimited token of a line as a number; nullopt when it is not one.
std::optional<double> LeadingNumber(const std::string& line) {
  std::istringstream in(line);
  std::string token;
  in >> token;
  return ParseFloat(token);
}

// Expects six lines: name, serial number and c1 to c4 in unit scale. A missing line or an
// unreadable number rejects the whole file; further lines are ignored.
std::optional<CoefficientFile> ReadCoefficientFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 6 && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.size() < 6) return std::nullopt;
  CoefficientFile f;
  f.name = lines[0];
  std::istringstream serialIn(lines[1]);
  std::string serialText;
  serialIn >> serialText;
  const auto serial = common::ParseInteger(serialText);
  const auto c1 = LeadingNumber(lines[2]), c2 = LeadingNumber(lines[3]),
             c3 = LeadingNumber(lines[4]), c4 = LeadingNumber(lines[5]);
  if (!serial || !c1 || !c2 || !c3 || !c4) return std::nullopt;
  f.serial = *serial;
  f.unit = {*c1, *c2, *c3, *c4};
  return f;
}

}  // namespace

void InstallCoefficientFiles(Context& ctx) {
  auto& st = ctx.state;
  for (int n = 1; n <= kMaxChannels; ++n) {
    // One file per channel, the channel's digit in place of the N.
    std::string name = "specN.tss";
    name[4] = static_cast<char>('0' + n);
    const auto path = platform::FindFileCaseInsensitive(ctx.installDir, name);
    if (!path) continue;
    const auto file = ReadCoefficientFile(*path);
    if (!file) {
      ctx.dialogs.ShowError("TSS file problem on chan " + std::to_string(n));
      continue;
    }
    const auto answer =
        ctx.dialogs.Message(MessageKind::Information, "",
                            "Installing chan " + std::to_string(n) + " = " + file->name + "\r" +
                                "serial number : " + std::to_string(file->serial),
                            platform::kOk | platform::kCancel);
    if (answer != DialogResult::Ok) continue;
    st.ChannelAddress[n] = n;
    st.Wavelength.UnitName[n] = file->name;
    st.Wavelength.UnitSerial[n] = file->serial;
    st.Wavelength.Coefficients[n] = UnitToProgramScale(file->unit);
    st.Wavelength.CoefficientsChanged[n] = true;
    if (n == 1) st.Wavelength.Channel1Backup = st.Wavelength.Coefficients[1];
  }
  st.ChannelCount = std::clamp(CountAddressedChannels(st), 1, kMaxChannels);
}

namespace {

enum class Ask { Value, Cancelled, NotANumber };

// Asks for one number; a text that is not a number is reported, not retried, because the
// dialog then starts again at the channel question.
Ask AskNumber(Context& ctx, const std::string& caption, const std::string& defaultText,
              double& value) {
  const auto answer = ctx.dialogs.Input(caption, caption, defaultText);
  if (!answer) return Ask::Cancelled;
  const auto v = ParseFloat(*answer);
  if (!v) {
    ctx.dialogs.Beep();
    return Ask::NotANumber;
  }
  value = *v;
  return Ask::Value;
}

constexpr const char* kDialogCaption = "Unit calibration coefficients";

}  // namespace

// Claims the scan for the length of the dialog unless the display is frozen, and each way out
// after that has to clear ScanBusy again in the same case.
void Unitcalibrationcoef1Click(Context& ctx, CoefficientEepromWriter* eeprom) {
  auto& st = ctx.state;
  auto& wl = st.Wavelength;
  const bool frozen = st.DisplayFrozen;
  if (!frozen && !state::AcquireScanBusy(ctx)) return;
  st.CurrentChannel = 1;
  if (st.Multigraph && ctx.device) state::DrainScan(ctx, 1);

  int edited = -1;
  // Shared by the paths that applied something; the cancelling ones release the scan without
  // touching the axis.
  auto finish = [&] {
    SetupCommonAxis(st);
    if (edited >= 0 && edited == st.CurrentChannel) ctx.Repaint();
    if (!frozen) st.ScanBusy = false;
  };

  if (platform::FindFileCaseInsensitive(ctx.installDir, "spec1.tss")) {
    const auto answer = ctx.dialogs.Message(MessageKind::Confirmation, "",
                                            "Install coefficients using \"Spec1.TSS\" data files ?",
                                            platform::kYes | platform::kNo);
    if (answer == DialogResult::Yes) {
      InstallCoefficientFiles(ctx);
      finish();
      return;
    }
  }

  for (;;) {
    // Step: which channel.
    const auto chanText =
        ctx.dialogs.Input(kDialogCaption, "Cal coefficients - Select channel (1-8)", "1");
    if (!chanText) {
      if (!frozen) st.ScanBusy = false;
      return;
    }
    const auto chanNumber = common::ParseInteger(*chanText);
    if (!chanNumber || *chanNumber < 0) {
      ctx.dialogs.Beep();
      continue;
    }
    if (*chanNumber > 9) {
      if (!frozen) st.ScanBusy = false;
      return;
    }
    int n = static_cast<int>(*chanNumber);
    bool changed = false;
    // 9 edits channel 1 with EEPROM saving switched on, and counts as a change even if all four
    // values are accepted as shown. The switch stays on for later edits.
    if (n == 9) {
      n = 1;
      changed = true;
      wl.EepromSaveEnabled = true;
    }

    // Step: the four coefficients in unit scale.
    const auto shown = ProgramToUnitScale(wl.Coefficients[n]);
    const std::string ns = std::to_string(n);
    const bool mayDisable = n != 1 && st.ChannelAddress[n] != 0;
    const std::string defaults[4] = {FormatFixed(shown.C1, 14, 12), FormatFixed(shown.C2, 14, 12),
                                     FormatFixed(shown.C3, 6, 3), FormatFixed(shown.C4, 14, 12)};
    const std::string captions[4] = {"Unit " + ns + (mayDisable ? " c1 (0 = disable)" : " c1"),
                                     "Unit " + ns + " c2", "Unit " + ns + " c3 (start wavelength)",
                                     "Unit " + ns + " c4 (if no c4, enter 0)"};
    double values[4] = {};
    Ask outcome = Ask::Value;
    for (int i = 0; i < 4 && outcome == Ask::Value; ++i) {
      outcome = AskNumber(ctx, captions[i], defaults[i], values[i]);
      // Compared with the default text parsed back, not with the stored value, as formatting may
      // already have dropped digits; accepting a default is then no change.
      if (outcome == Ask::Value && values[i] != *ParseFloat(defaults[i])) changed = true;
    }
    if (outcome == Ask::Cancelled) {
      if (!frozen) st.ScanBusy = false;
      return;
    }
    if (outcome == Ask::NotANumber) continue;

    edited = n;
    const bool disable = values[0] == 0;
    WavelengthCoefficients unit{values[0], values[1], values[2], values[3]};
    if (disable) {
      // Disabling clears the address alone; the coefficients stay in place.
      st.ChannelAddress[n] = 0;
    } else {
      // The common axis keeps entered coefficients only with a non-zero address; its own
      // number 0 would make the next axis set-up discard them.
      st.ChannelAddress[n] = n == 0 ? 1 : n;
    }
    if (changed) wl.CoefficientsChanged[n] = true;

    const int count = CountAddressedChannels(st);
    if (count <= 0) continue;
    st.ChannelCount = std::min(count, kMaxChannels);

    if (!disable) {
      if (st.SpectroType == 3 && wl.EepromSaveEnabled && changed) {
        if (n == 1) {
          std::string error = "Unit EEPROM not reachable - new coefficients used until exit";
          // The writer receives unit scale. A failure is shown, but the coefficients below are
          // still applied for this run.
          if (!eeprom || !eeprom->WriteUnitCoefficients(ctx, unit, error)) {
            ctx.dialogs.ShowError(error);
          }
        } else {
          ctx.dialogs.ShowWarning(
              "Save to eeprom available only if chan1\rNew coefficient used until exit...");
        }
      }
      wl.Coefficients[n] = UnitToProgramScale(unit);
      if (n == 1) wl.Channel1Backup = wl.Coefficients[1];
    }
    finish();
    return;
  }
}

void RamanlaserforCM1Xaxis1Click(Context& ctx) {
  auto& st = ctx.state;
  for (;;) {
    const auto answer =
        ctx.dialogs.Input("Raman laser wavelength", "Raman Laser xxx.x nm (0=disab 1=ID enab)",
                          FormatFixed(st.RamanLaserNm, 3, 1));
    if (!answer) return;
    const auto v = ParseFloat(*answer);
    if (!v) {
      ctx.dialogs.Beep();
      continue;
    }
    st.RamanAxisLaserNm = *v;
    if (*v < 0) continue;
    st.RamanLaserNm = *v;
    break;
  }
  // 0 and 1 are switch values, not wavelengths, so the laser warning starts above 1.
  if (st.RamanLaserNm > 1 && st.WarningMessagesOn) {
    const auto answer = ctx.dialogs.Message(
        MessageKind::Warning, "Laser safety",
        "Laser radiation: wear laser safety goggles whenever the laser is on.\r"
        "Yes confirms that you have read and accept the instrument maker's laser safety "
        "agreement.\rAbort switches the Raman laser wavelength off.",
        platform::kYes | platform::kAbort);
    if (answer == DialogResult::Abort) {
      st.RamanLaserNm = 0;
      st.RamanAxisLaserNm = 0;
    }
  }
  ctx.Repaint();
}

// Switches the axis to the wavelength kept from the set-up dialog; asWavelength1Click zeroes
// RamanAxisLaserNm alone, so the laser value survives for switching back.
void asRamanCM11Click(Context& ctx) {
  auto& st = ctx.state;
  if (st.RamanLaserNm > 0) {
    st.RamanAxisLaserNm = st.RamanLaserNm;
  } else {
    ctx.dialogs.ShowWarning("Raman laser wavelength invalid - see Setup menu");
  }
  ctx.Repaint();
}

void asWavelength1Click(Context& ctx) {
  ctx.state.RamanAxisLaserNm = 0;
  ctx.Repaint();
}

}  // namespace veridan::instrument
