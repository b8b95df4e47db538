// Per-scan processing arithmetic and the processing option commands.
#include "core/acquisition/processing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "common/number_format.h"
#include "core/acquisition/fast_log.h"
#include "core/instrument/settings.h"
#include "core/instrument/wavelength.h"

namespace veridan::acquisition {

using platform::Buttons;
using platform::DialogResult;
using platform::MessageKind;

namespace {

// Turns a scan into the values the current measurement mode shows, working in place on one array.
// ProcessSpectrum smooths it, applies the mode's arithmetic with the channel's dark and reference
// rows, then takes derivatives and finally the logarithm. ProcessedThisTick guards that path: once
// set, further calls leave the spectrum alone until it is cleared. Drift correction runs inside
// the absorbance and transmission modes and may read another channel's result. The commands change
// settings that later scans pick up, while the log command also converts the present work spectrum
// at once.
struct SavGolTable {
  int half;
  float divisor;
  float weights[11];  // by distance 0..half
};

// Quadratic/cubic Savitzky-Golay smoothing weights for windows of 9, 13, 17 and 21 points.
constexpr SavGolTable kSavGol[5] = {
    {0, 1, {1}},
    {4, 231, {59, 54, 39, 14, -21}},
    {6, 143, {25, 24, 21, 16, 9, 0, -11}},
    {8, 323, {43, 42, 39, 34, 27, 18, 7, -6, -21}},
    {10, 3059, {329, 324, 309, 284, 249, 204, 149, 84, 9, -76, -171}},
};

int CurrentSkip(const state::InstrumentState& st) {
  return state::SkipPixels(st, st.CurrentChannel);
}

bool IsInGaAsChannel(const state::InstrumentState& st) {
  return st.InGaAsNumPix > 0 && st.CurrentChannel == st.InGaAsChannel;
}

void ClearIcfLoaded(state::InstrumentState& st) {
  st.IcfLoaded.fill(false);
}

// Integer input box that beeps and asks again on text that is not a whole number; nullopt
// when the user cancels.
std::optional<long long> AskInteger(state::Context& ctx, const std::string& caption,
                                    const std::string& current) {
  return platform::AskInteger(ctx.dialogs, caption, current, current);
}

// Numbers in message texts: the shortest plain form ("200", "345.5"), whatever the locale.
std::string FormatGeneral(double v) {
  return common::FormatGeneral(v);
}

void ScopeMode(const state::InstrumentState& st, Spectrum& p, const Spectrum& d, int s) {
  // With the option off the baseline stays 0 and the result is plain p - d, which may be negative.
  // With it on, a flat dark of 100 counts gives a baseline of practically 100, which lifts the
  // whole trace. The last pixel alone carries half the weight.
  float baseline = 0;
  if (st.AverageDarkBaseline) {
    // Running mean: each later pixel halves the weight of all earlier ones. (Halving by a
    // multiplication is exact and shortens the serial chain.)
    for (int i = s; i <= kLastPixel; ++i) baseline = (baseline + d[i]) * 0.5f;
  }
  for (int i = 0; i <= kLastPixel; ++i) p[i] = baseline + p[i] - d[i];
}

void AbsorbanceMode(Acquisition& acq, Spectrum& p, const Spectrum& d, const Spectrum& r, int s) {
  auto& st = acq.st;
  AbsorbanceOf(std::span<float>(p).subspan(s), std::span<const float>(d).subspan(s),
               std::span<const float>(r).subspan(s));
  if (st.AbsorbanceCorrectionOn && st.AuxSpectrum) {
    const Spectrum& aux = *st.AuxSpectrum;
    for (int i = s; i <= kLastPixel; ++i) p[i] *= aux[i];
  }
  DriftCorrect(acq, p, s, true);
  // Pixel s is overwritten too, so the first computed value left is at s + 1. The filler is
  // positive and therefore has a logarithm: LogDisplay turns 0.001 into -3. It is written last
  // because the steps above work on pixel s as well.
  for (int i = 0; i <= s; ++i) p[i] = 0.001f;
}

// The reference row is passed writable because TransmissionOf may raise entries in it.
void TransmissionMode(Acquisition& acq, Spectrum& p, const Spectrum& d, Spectrum& r, int s) {
  TransmissionOf(std::span<float>(p).subspan(s), std::span<const float>(d).subspan(s),
                 std::span<float>(r).subspan(s));
  DriftCorrect(acq, p, s, false);
  for (int i = 0; i <= s; ++i) p[i] = 0.001f;
}

// The scan itself is not used from pixel s upwards; pixels below s keep the values they came with.
void ReferenceMode(Spectrum& p, const Spectrum& d, const Spectrum& r, int s) {
  for (int i = s; i <= kLastPixel; ++i) p[i] = r[i] - d[i];
}

void RadiometricMode(Acquisition& acq, Spectrum& p, const Spectrum& d, const Spectrum& r, int s) {
  auto& st = acq.st;
  const int ch = st.CurrentChannel;
  // This must come before r is used, since the call builds the conversion vector in that very row.
  // On failure the spectrum stays as it was, without dark subtraction.
  if (!acq.radiometry().LoadIrradianceCalibration(acq.ctx, ch)) return;
  float f = 0;
  // With temperature compensation on, the saturation limit drops by the value read at pixel 0 or
  // 12: a full scale of 65535 and 1000 counts there give 64535. The test has to run before
  // IrradianceOf replaces the counts.
  if (st.TempCompensation >= 1) f = s == 3 ? p[0] : p[12];
  const float limit = static_cast<float>(state::DetectorFullScale(st)) - f;
  bool saturated = false;
  for (int i = s; i <= kLastPixel; ++i)
    if (p[i] >= limit) saturated = true;
  IrradianceOf(std::span<float>(p).subspan(s), std::span<const float>(d).subspan(s),
               std::span<const float>(r).subspan(s));
  for (int i = 0; i <= s; ++i) p[i] = 0;
  auto& blink = acq.processing.SaturationBlink[ch];
  // While scans stay saturated the flag flips from one to the next, which makes it blink; one
  // unsaturated scan turns it off.
  blink = saturated && !blink;
  acq.radiometry().UpdateReadouts(acq.ctx);
}

}  // namespace

// Computes -log10((p - d) / (r - d)) in place. With p = 600, d = 100 and r = 5100 the ratio is 500
// / 5000 = 0.1 and the absorbance 1. The d and r spans must be at least as long as p, as only p's
// length is consulted.
void AbsorbanceOf(std::span<float> p, std::span<const float> d, std::span<const float> r) {
  const std::size_t n = p.size();
  // Ratios first; values without a logarithm are marked and set after the vector pass. A
  // spectrum's marks stay on the stack; longer rows (from scripts) take the heap.
  std::array<bool, kSpectrumLength> marks;
  std::vector<bool> more(n > marks.size() ? n : 0);
  const auto none = [&](std::size_t i) -> decltype(auto) {
    return n > marks.size() ? static_cast<bool>(more[i]) : marks[i];
  };
  for (std::size_t i = 0; i < n; ++i) {
    const float span = r[i] - d[i];
    // Where the reference does not exceed its dark there is no usable divisor, so the
    // dark-corrected count stands in for the ratio.
    const float t = span > 0 ? (p[i] - d[i]) / span : p[i] - d[i];
    // The negated comparison also catches NaN, which a plain t <= 0 would let through.
    const bool no = !(t > 0) || !std::isfinite(t);
    if (n > marks.size()) {
      more[i] = no;
    } else {
      marks[i] = no;
    }
    // The placeholder 1 keeps the promise made to Log10Positive that its input is positive and
    // finite. The marked entries are set to 0 afterwards.
    p[i] = no ? 1.0f : t;
  }
  Log10Positive(p.data(), static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i) p[i] = none(i) ? 0.0f : -p[i];
}

// Gives percent: p = 600, d = 100 and r = 1100 yield 500 / 1000 * 100 = 50. Results are not
// limited, so a scan below its dark comes out negative.
void TransmissionOf(std::span<float> p, std::span<const float> d, std::span<float> r) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    // A reference equal to its dark would divide by zero; it is raised by one count, in the
    // stored row, so the next scans find it raised too.
    if (r[i] - d[i] == 0) r[i] += 1;
    p[i] = (p[i] - d[i]) / (r[i] - d[i]) * 100.0f;
  }
}

// Here r holds conversion factors, not a measured reference, so it multiplies: a factor of 0.5 and
// 300 counts over a dark of 100 give 100. Values below zero become 0.
void IrradianceOf(std::span<float> p, std::span<const float> d, std::span<const float> r) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const float v = r[i] * (p[i] - d[i]);
    p[i] = v >= 0 ? v : 0.0f;  // also catches NaN
  }
}

void SavitzkyGolay(Spectrum& p, int level) {
  if (level <= 0) return;
  // Levels above 4 use the widest table. The weights add up to the divisor when both sides are
  // counted: for level 1, 59 + 2 * (54 + 39 + 14 - 21) = 231, so a flat spectrum keeps its height.
  const SavGolTable& t = kSavGol[std::min(level, 4)];
  const int half = t.half;
  // Only pixels with a full window on both sides are smoothed; the edges keep their input values.
  // At level 1 that leaves out pixels 0 to 4 and the last four.
  const int first = half + 1;
  const int last = kLastPixel - half;
  // Every output reads unsmoothed values only: the sums are formed from the untouched input
  // before any pixel is written. Distance-outer loops let the compiler vectorise them.
  std::array<float, kSpectrumLength> sum;
  for (int i = first; i <= last; ++i) sum[i] = t.weights[0] * p[i];
  for (int dist = 1; dist <= half; ++dist) {
    const float w = t.weights[dist];
    for (int i = first; i <= last; ++i) sum[i] += w * (p[i - dist] + p[i + dist]);
  }
  for (int i = first; i <= last; ++i) p[i] = sum[i] / t.divisor;
}

void BoxcarSmooth(Spectrum& p, int level, bool ingaasChannel) {
  if (level < 1 || level > 4) return;
  // Half widths: levels 1 to 4 average 5, 9, 17 and 33 pixels.
  static constexpr int kHalf[5] = {0, 2, 4, 8, 16};
  const int h = kHalf[level];
  // Keeps the window from reaching past pixel 2049. At the low end, starting at 30 with the widest
  // half of 16 reads down to pixel 14.
  const int last = 2049 - h;
  const Spectrum b = p;  // every mean reads the unsmoothed copy
  const auto mean = [&b](int j, int half) {
    float sum = 0;
    for (int k = j - half; k <= j + half; ++k) sum += b[k];
    return sum / static_cast<float>(2 * half + 1);
  };
  int start = 30;
  if (ingaasChannel && level >= 3) {
    // The low pixels get a fixed 9-pixel window, because the level's own would not fit: at pixel 7
    // a half width of 8 would read index -1, while 4 reads from pixel 3.
    for (int j = 7; j <= 30; ++j) p[j] = mean(j, 4);
    start = 31;
  }
  for (int j = start; j <= last; ++j) p[j] = mean(j, h);
}

void BoxcarSmooth(state::InstrumentState& st) {
  if (!st.WorkSpectrum) return;
  BoxcarSmooth(*st.WorkSpectrum, st.BoxcarLevel, IsInGaAsChannel(st));
}

void DriftCorrect(Acquisition& acq, Spectrum& p, int s, bool absorbance) {
  auto& st = acq.st;
  auto& proc = acq.processing;
  const float ref = st.DriftReference;
  const int cur = st.CurrentChannel;
  // DriftReference has two meanings: above 8 it is a wavelength in the current channel, above 0 up
  // to 8 it is the number of another channel. At 0 neither branch runs.
  if (ref > 8) {
    if (st.DriftCapturePending) {
      // The base is taken once, from the first scan after a request. In delta mode a base of 0.20
      // and a later 0.25 shift absorbance by 0.05. Otherwise the base is 0 and the full 0.25 is
      // subtracted, which pins the reference point to zero.
      st.DriftBaseValue = proc.DriftMode ? instrument::ValueAtWavelength(st, cur, ref) : 0.0f;
      st.DriftCapturePending = false;
    }
    const float v = instrument::ValueAtWavelength(st, cur, ref);
    if (absorbance) {
      const float shift = v - st.DriftBaseValue;
      for (int i = s; i <= kLastPixel; ++i) p[i] -= shift;
    } else {
      float t = v - st.DriftBaseValue;
      // Avoids a division by zero when the reference value equals the base.
      if (t == 0) t = 1;
      for (int i = s; i <= kLastPixel; ++i) p[i] = p[i] * 100.0f / t;
    }
  } else if (ref > 0) {
    // A fraction is dropped, so 2.7 means channel 2. A channel cannot correct itself, and the
    // bounds keep the table and slot indexes valid.
    const int k = static_cast<int>(std::floor(ref));
    if (k == cur || k < 1 || k > kMaxChannels || cur < 0 || cur > kMaxChannels) return;
    const DriftLookupPlan& plan = PlanDriftLookup(proc.DriftPlan, st, cur, k);
    // The lookup reads the drift channel's last result, or the live spectrum itself outside
    // multi-graph operation, exactly where the wavelength lookup would.
    const Spectrum* source = !st.Multigraph      ? &p
                             : st.SpectralIdMode ? st.LibrarySlots[k].get()
                                                 : st.ChannelSpectra[k].get();
    // Rewritten for each pixel, so the state stored after the loop is that of the last one.
    bool outOfRange = false;
    for (int i = s; i <= kLastPixel; ++i) {
      outOfRange = plan.Low[i] < 0;
      float q = 0;
      if (!outOfRange && source) {
        const float a = (*source)[plan.Low[i]], b = (*source)[plan.High[i]];
        // Linear interpolation between two neighbouring pixels: values 10 and 20 with a fraction
        // of 0.25 give 12.5. With no source spectrum q stays 0, so absorbance is left unchanged.
        q = a + plan.Fraction[i] * (b - a);
      }
      if (absorbance) {
        p[i] -= q;
      } else {
        // Outside channel k's range, and where it has nothing yet, the divisor is 1.
        const float divisor = (outOfRange || q == 0) ? 1.0f : q;
        p[i] = p[i] * 100.0f / divisor;
      }
    }
    st.Wavelength.WavelengthOutOfRange = outOfRange;
  }
}

// Maps each pixel of one channel to the position of the same wavelength in the drift channel. The
// mapping is kept between scans, so the per-pixel wavelength lookups are not repeated for each
// spectrum.
const DriftLookupPlan& PlanDriftLookup(DriftLookupPlan& plan, const state::InstrumentState& st,
                                       int channel, int driftChannel) {
  const auto& own = st.Wavelength.Coefficients[channel];
  const auto& other = st.Wavelength.Coefficients[driftChannel];
  const bool clamp = st.Wavelength.ClampWavelengthLookups;
  // The stored copies of both coefficient sets are compared by value, so an edited calibration
  // forces a rebuild even when the channel numbers stay the same.
  if (plan.Valid && plan.Channel == channel && plan.DriftChannel == driftChannel &&
      plan.Clamp == clamp && plan.Own == own && plan.Other == other) {
    return plan;
  }
  plan.Valid = true;
  plan.Channel = channel;
  plan.DriftChannel = driftChannel;
  plan.Clamp = clamp;
  plan.Own = own;
  plan.Other = other;
  for (int i = 0; i <= kLastPixel; ++i) {
    // -1 marks a pixel without a counterpart. It is set first, so each early continue below leaves
    // the mark in place, and DriftCorrect tests Low for it.
    plan.Low[i] = -1;
    plan.High[i] = -1;
    plan.Fraction[i] = 0;
    double x = 0;
    const float nm = instrument::PixelWavelength(st, channel, i);
    if (!instrument::FractionalPixel(st, driftChannel, nm, x)) continue;
    // For x = 100.25 the neighbours are 100 and 101 and the fraction is 0.25.
    const double fi = std::floor(x), fj = std::floor(x + 1);
    // Checked before the casts because converting a double outside the int range is undefined. The
    // negated form rejects NaN too.
    if (!(fi >= -1e9 && fj <= 1e9)) continue;
    int lo = static_cast<int>(fi), hi = static_cast<int>(fj);
    // With clamping on, positions off the edge use the edge pixel. For x = 5.5 both indexes become
    // 13 and the fraction -7.5, which does no harm: the two values are the same, so their
    // difference is 0.
    if (clamp) {
      lo = std::clamp(lo, 13, kLastPixel);
      hi = std::clamp(hi, 13, kLastPixel);
    }
    if (lo < 0 || lo > kLastPixel || hi < 0 || hi > kLastPixel) continue;
    plan.Low[i] = static_cast<std::int16_t>(lo);
    plan.High[i] = static_cast<std::int16_t>(hi);
    plan.Fraction[i] = static_cast<float>(x - lo);
  }
  return plan;
}

void ApplyDerivative(Acquisition& acq, Spectrum& p) {
  auto& st = acq.st;
  int g = st.DerivativeGap;
  // Gaps outside 1..15 would reach beyond the spectrum.
  if (g > 15 || g < 1) g = 15;
  switch (st.DerivativeType) {
    case 0:
      // Runs upwards so that p[i + g] is still unchanged when it is read. The last g pixels have
      // no partner and keep their values.
      for (int i = 0; i <= kLastPixel - g; ++i) p[i] = p[i + g] - p[i];
      break;
    case 2:
      // Runs downwards for the same reason, as the partner now lies below. The sign is opposite to
      // type 0: a rise of 2 per pixel with a gap of 5 gives -10 here and +10 there.
      for (int i = kLastPixel; i >= g; --i) p[i] = p[i - g] - p[i];
      break;
    case 1: {
      if (!st.AuxSpectrum) return;
      Spectrum& aux = *st.AuxSpectrum;
      // Half the gap, rounded up: a gap of 4 compares pixels 2 to either side, a gap of 5 compares
      // pixels 3 to either side.
      const int h = (g + 1) / 2;
      if (acq.processing.SymmetricCopyDue) {
        aux = p;
        if (st.DerivativeOrder > 1) acq.processing.SymmetricCopyDue = false;
      } else {
        acq.processing.SymmetricCopyDue = true;
      }
      for (int i = h; i <= kLastPixel - h; ++i) p[i] = aux[i + h] - aux[i - h];
      // Blanks the low edge. Since g is never smaller than h, this covers the pixels the loop
      // above could not reach.
      for (int i = 0; i <= g; ++i) p[i] = 0;
      break;
    }
    default:
      break;
  }
}

// Converts the whole array to log10, so 1000 becomes 3. Zero, negative and NaN values become -3,
// the same level as 0.001.
void LogDisplay(Spectrum& p) {
  std::array<float, kSpectrumLength> special;  // result of values without a plain logarithm
  std::array<bool, kSpectrumLength> isSpecial;
  for (int i = 0; i <= kLastPixel; ++i) {
    const float v = p[i];
    isSpecial[i] = !(v > 0) || !std::isfinite(v);
    special[i] = v > 0 ? v : -3.0f;  // +infinity keeps its value
    // Log10Positive accepts only positive finite input, so special values are parked as 1 during
    // the vector pass and replaced afterwards.
    if (isSpecial[i]) p[i] = 1.0f;
  }
  Log10Positive(p.data(), kSpectrumLength);
  for (int i = 0; i <= kLastPixel; ++i) {
    if (isSpecial[i]) p[i] = special[i];
  }
}

void ProcessSpectrum(Acquisition& acq, Spectrum& p) {
  auto& st = acq.st;
  auto& proc = acq.processing;
  if (proc.ProcessedThisTick) return;
  // Smoothing comes first and so acts on the counts, before the dark and reference rows enter the
  // arithmetic.
  if (st.SavGolLevel > 0) SavitzkyGolay(p, st.SavGolLevel);
  proc.ProcessedThisTick = true;

  const int ch = st.CurrentChannel;
  // An invalid channel has no dark or reference row to index, so the mode step is skipped; the
  // derivative and log steps still run.
  if (ch >= 1 && ch <= kMaxChannels) {
    const int s = CurrentSkip(st);
    const Spectrum& d = st.DarkSpectra[ch];
    Spectrum& r = st.ReferenceSpectra[ch];
    switch (st.MeasurementMode) {
      case state::ModeScope:
        ScopeMode(st, p, d, s);
        break;
      case state::ModeAbsorbance:
        AbsorbanceMode(acq, p, d, r, s);
        break;
      case state::ModeTransmission:
        TransmissionMode(acq, p, d, r, s);
        break;
      case state::ModeReference:
        ReferenceMode(p, d, r, s);
        break;
      case state::ModeRadiometric:
        RadiometricMode(acq, p, d, r, s);
        break;
      default:
        break;
    }
  }

  if (st.DerivativeOrder > 0) {
    ApplyDerivative(acq, p);
    // The second pass works on the result of the first. With type 0 and a gap of 1, pixels 1, 4, 9
    // become 3, 5 and then 2.
    if (st.DerivativeOrder == 2) ApplyDerivative(acq, p);
  }
  // The logarithm has to be last, since a derivative of logarithms would be something else.
  // Negative slopes therefore show as -3.
  if (st.LogY) LogDisplay(p);
}

void ProcessingChangedWarning(Acquisition& acq) {
  if (acq.st.WarningMessagesOn) acq.ctx.dialogs.ShowWarning(instrument::kProcessingChangedWarning);
}

void BoxCar1Click(Acquisition& acq) {
  auto& st = acq.st;
  // Snapshot works as a toggle, so it is called only on a frozen display, which it releases. This
  // happens before the question and holds even if the user cancels.
  if (st.DisplayFrozen) acq.display().Snapshot();
  auto v =
      AskInteger(acq.ctx, "Pixel smoothing level 0-4 (0=None)", std::to_string(st.BoxcarLevel));
  if (!v) return;
  // Clamped while still a long long, so a huge entry cannot wrap in the cast: 12 becomes 4 and -3
  // becomes 0.
  st.BoxcarLevel = static_cast<int>(std::clamp<long long>(*v, 0, 4));
  if (!st.MiniNIR && acq.ctx.device) {
    // The device takes averaging, smoothing and temperature compensation in one call, so the two
    // unchanged values are sent along.
    acq.ctx.device->Update(st.ScansToAverage, st.BoxcarLevel, st.TempCompensation);
  }
  ProcessingChangedWarning(acq);
  ClearIcfLoaded(st);
}

void SavitzkyGolay1Click(Acquisition& acq) {
  auto& st = acq.st;
  if (st.DisplayFrozen) acq.display().Snapshot();
  auto v = AskInteger(acq.ctx, "Savitsky Golay level 0-4 (0=None)", std::to_string(st.SavGolLevel));
  if (!v) return;
  // No device call is needed, because this smoothing is done in ProcessSpectrum.
  st.SavGolLevel = static_cast<int>(std::clamp<long long>(*v, 0, 4));
  ProcessingChangedWarning(acq);
}

void Msodulo321Click(Acquisition& acq) {
  auto& st = acq.st;
  if (!(st.SpectroVer == 4 || st.SpectroType == 3)) return;  // the entry is disabled
  st.Mod32Enabled = !st.Mod32Enabled;
}

void Displaypersistance1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto v = AskInteger(acq.ctx, "Display persistance level 0-9 (0=None)",
                      std::to_string(st.PersistLevel));
  if (!v) return;
  st.PersistLevel = static_cast<int>(std::clamp<long long>(*v, 0, 9));
}

void Averg1Click(Acquisition& acq) {
  acq.st.AverageDarkBaseline = !acq.st.AverageDarkBaseline;
}

namespace {

void ChooseDerivative(Acquisition& acq, int order) {
  auto& st = acq.st;
  // Choosing the active order again switches the derivative off and restores the axis from 0 to
  // full scale; choosing the other order changes over directly. The Y limits are set before
  // RecomputeYScale because it works from them.
  if (st.DerivativeOrder == order) {
    st.YBottom = 0;
    st.YTop = st.YFullScale;
    acq.display().RecomputeYScale();
    st.DerivativeOrder = 0;
    acq.display().RunZoomCommand();
    return;
  }
  st.DerivativeOrder = order;
  // Derivatives take both signs, so the axis starts symmetric about zero and the auto-scale
  // request then fits it to the data.
  st.YTop = 1;
  st.YBottom = -1;
  st.YRangeSet = true;
  st.AutoScaleOn = true;
  st.AutoScaleRequest = true;
  acq.ctx.Repaint();
}

}  // namespace

void N1stDerivative1Click(Acquisition& acq) {
  ChooseDerivative(acq, 1);
}
void N2ndDerivitive1Click(Acquisition& acq) {
  ChooseDerivative(acq, 2);
}

void Derivativesetup1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& dialogs = acq.ctx.dialogs;
  const std::string gapText = std::to_string(st.DerivativeGap);
  // The two questions are independent: cancelling or entering an invalid value keeps the old
  // setting and moves on to the next box.
  if (auto a = dialogs.Input("Set Derivative Gap size (2..15)", gapText, gapText)) {
    if (auto v = common::ParseInteger(*a); v && *v >= 2 && *v <= 15) st.DerivativeGap = int(*v);
  }
  const std::string typeText = std::to_string(st.DerivativeType);
  if (auto a = dialogs.Input("Set Dtype (0=left 1=symetric 2=right)", typeText, typeText)) {
    if (auto v = common::ParseInteger(*a); v && *v >= 0 && *v <= 2) st.DerivativeType = int(*v);
  }
  std::string text = "Gap = " + std::to_string(st.DerivativeGap) +
                     "  Dtype = " + std::to_string(st.DerivativeType) + "\r\r";
  if (st.DerivativeOrder == 0) text += "Derivative not enabled";
  dialogs.ShowInformation(text);
  acq.ctx.Repaint();
}

void Log1Click(Acquisition& acq) {
  auto& st = acq.st;
  if (!st.LogY) {
    st.LogY = true;
    // The spectrum at hand is converted here; later scans get their logarithm at the end of
    // ProcessSpectrum.
    if (st.WorkSpectrum) LogDisplay(*st.WorkSpectrum);
    st.AutoScaleRequest = true;
    st.AutoScaleOn = true;
  } else {
    st.LogY = false;
    if (st.WorkSpectrum) {
      // Undoes the logarithm, so 2 becomes 100. Values that LogDisplay had set to -3 return as
      // 0.001, not as what they were before.
      for (float& v : *st.WorkSpectrum) v = std::pow(10.0f, v);
    }
    st.AutoScaleRequest = true;
    st.AutoScaleOn = false;
    const int mode = st.MeasurementMode;
    if (mode >= 1 && mode < static_cast<int>(st.YMaxByMode.size())) {
      st.YMaxByMode[mode] = 0;
      st.YMinByMode[mode] = 0;
    }
  }
  acq.ctx.Repaint();
  if (st.DisplayFrozen) {
    // A frozen display has no new scan coming to redraw it, so the converted trace is drawn here.
    acq.display().RedrawTrace();
  } else {
    st.ScanBusy = false;
  }
}

void Wavelengthratio1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& proc = acq.processing;
  auto& dialogs = acq.ctx.dialogs;
  if (proc.WaveRatioOn) {
    proc.WaveRatioOn = false;
    return;
  }
  const int ch = std::clamp(st.CurrentChannel, 0, kMaxChannels);
  // The accepted range runs from pixel 15 to the last pixel of the current channel.
  const float low = instrument::PixelWavelength(st, ch, 15);
  const float high = instrument::PixelWavelength(st, ch, kLastPixel);
  // nullopt: invalid or out of range; cancelled: the user closed the box.
  bool cancelled = false;
  const auto ask = [&](const std::string& caption, float current) -> std::optional<float> {
    const std::string text = common::FormatFixed(current, 1, 1);
    auto answer = dialogs.Input(caption, text, text);
    if (!answer) {
      cancelled = true;
      return std::nullopt;
    }
    auto v = common::ParseFloat(*answer);
    if (!v) {
      dialogs.Beep();
      return std::nullopt;
    }
    if (*v < low || *v > high) return std::nullopt;
    return static_cast<float>(*v);
  };
  for (;;) {
    auto a = ask("Wavelength ratio A/B - Enter A", proc.WaveRatioA);
    std::optional<float> b;
    // B is asked for only after a valid A, and both are stored together. A failed B therefore
    // leaves the earlier pair intact, and a retry starts again with A.
    if (a) b = ask("Wavelength ratio A/B - Enter B", proc.WaveRatioB);
    if (a && b) {
      proc.WaveRatioA = *a;
      proc.WaveRatioB = *b;
      proc.WaveRatioOn = true;
      return;
    }
    // Cancelling either box ends the command without the retry question, since the test stops at
    // the first condition.
    if (cancelled || dialogs.Message(MessageKind::Error, "", "Out of range - try again ?",
                                     platform::kYes | platform::kNo) != DialogResult::Yes) {
      proc.WaveRatioOn = false;
      return;
    }
  }
}

void Driftcorrectreference1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& proc = acq.processing;
  auto& dialogs = acq.ctx.dialogs;
  const int cur = std::clamp(st.CurrentChannel, 0, kMaxChannels);
  for (;;) {
    const std::string current = common::FormatFixed(st.DriftReference, 1, 1);
    auto answer = dialogs.Input("Setup Drift Correct Reference",
                                "nnn.n=wavelength  n=chan  0=disable", current);
    if (!answer) return;
    auto parsed = common::ParseFloat(*answer);
    if (!parsed) {
      dialogs.Beep();
      // Unreadable text asks again, whereas cancelling leaves the present drift set-up as it was.
      continue;
    }
    const double value = *parsed;
    if (value > 8) {
      const float low = instrument::PixelWavelength(st, cur, 15);
      const float high = instrument::PixelWavelength(st, cur, kLastPixel);
      if (value < low || value > high) {
        dialogs.ShowWarning("Wavelength out of range");
        continue;
      }
      const auto kind = dialogs.Message(
          MessageKind::Confirmation, "",
          "Select drift correct processing type...\r\rYes=Delta from a base reference\r "
          "No=Absolute as a zero reference",
          platform::kYes | platform::kNo);
      // Any answer except No selects the delta type. The base itself is not read here; the pending
      // flag lets DriftCorrect take it from the next scan.
      proc.DriftMode = kind != DialogResult::No;
      st.DriftBaseValue = 0;
      st.DriftReference = static_cast<float>(value);
      st.DriftCapturePending = true;
      return;
    }
    if (value > 0) {
      proc.DriftMode = false;
      // Correcting by channel needs no base value, so a capture still pending from an earlier
      // wavelength set-up is dropped.
      st.DriftCapturePending = false;
      st.DriftBaseValue = 0;
      const int k = static_cast<int>(std::floor(value));
      if (st.ChannelCount == 1) {
        dialogs.ShowError("Only 1 channel enabled");
        st.DriftReference = 0;
        return;
      }
      if (st.ChannelAddress[k] < 1) {
        dialogs.ShowError("Spectrometer channel " + std::to_string(k) + " not enabled");
        st.DriftReference = 0;
        return;
      }
      st.DriftReference = static_cast<float>(value);
      const double startK = st.Wavelength.Coefficients[k].C3;
      for (int c = 1; c <= std::min(st.ChannelCount, kMaxChannels); ++c) {
        if (c == k) continue;
        const double startC = st.Wavelength.Coefficients[c].C3;
        // This only warns, and the reference set above stays in force. The limit is strict: C3
        // values of 200 and 225 pass, while 200 and 230 bring up a message, one for each channel
        // concerned.
        if (std::fabs(startC - startK) > 25) {
          dialogs.ShowWarning(
              "Large wavelength separation for drift correct !\r\rDc=" + FormatGeneral(startK) +
              "  Ch" + std::to_string(c) + "=" + FormatGeneral(startC));
        }
      }
      return;
    }
    // Zero (or below) switches drift correction off.
    st.DriftReference = 0;
    return;
  }
}

}  // namespace veridan::acquisition
