// The radiometer calibration procedure and calibration set files.
#include "core/radiometry/calibration.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/atomic_file.h"
#include "common/ini_file.h"
#include "common/number_format.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/capture.h"
#include "core/acquisition/scan_cycle.h"
#include "core/files/spectrum_file.h"
#include "core/instrument/settings.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"
#include "core/state/measurement_mode.h"

namespace veridan::radiometry {

using common::FormatFixed;
using platform::DialogResult;
using platform::MessageKind;
using state::Context;

namespace {

std::string N(long long v) {
  return std::to_string(v);
}

// The channel is clamped to 0..kMaxChannels before the lookup, so an index outside the channel
// arrays falls to the nearest valid one.
float Wl(const state::InstrumentState& st, int ch, int pixel) {
  return instrument::PixelWavelength(st, std::clamp(ch, 0, kMaxChannels), pixel);
}

// Inverse of Wl. A wavelength outside the channel lands on an end pixel, so the result can index a
// Spectrum directly; the trims and the range cut below rely on that and do no bounds check of
// their own.
int PixelOf(const state::InstrumentState& st, int ch, float nm) {
  return std::clamp(instrument::WavelengthPixel(st, ch, nm), 0, kLastPixel);
}

// Any answer other than `yes` counts as a refusal, so No and Cancel look the same to the caller.
// Steps that must tell the two apart call dialogs.Message themselves.
bool Confirm(Context& ctx, const std::string& text, platform::Buttons buttons,
             DialogResult yes = DialogResult::Yes) {
  return ctx.dialogs.Message(MessageKind::Confirmation, "", text, buttons) == yes;
}

// Runs the scan cycle until `done` (or the budget is spent).
bool RunScans(Radiometer& r, const std::function<bool()>& done, int budgetMs) {
  // A RunScansUntil hook on the Radiometer replaces the real scan cycle entirely. It receives the
  // budget as a duration, while the acquisition function below takes an absolute deadline on the
  // monotonic clock, hence the addition there.
  if (r.RunScansUntil) return r.RunScansUntil(done, budgetMs);
  auto& acq = r.acq();
  return acquisition::RunScansUntil(acq, done, acq.ctx.clock.MonotonicMs() + budgetMs);
}

// Four times the length of one averaged measurement plus five seconds. With 100 ms and 3 scans
// that is 4 * 100 * 3 + 5000 = 6200 ms; the max calls keep a zero or negative setting from
// shrinking the budget below 5004 ms.
int ScanBudgetMs(const state::InstrumentState& st) {
  return 4 * std::max(st.IntegrationMs, 1) * std::max(st.ScansToAverage, 1) + 5000;
}

// The scope spectrum's dark baseline (the running mean of the dark row), which is not lamp
// light and must not enter the calibration.
float ScopeBaseline(const state::InstrumentState& st, int ch) {
  // With the baseline option off the result is 0, and the subtraction in step 7 leaves the scope
  // spectrum as it is.
  if (!st.AverageDarkBaseline) return 0;
  const auto& d = st.DarkSpectra[ch];
  float b = 0;
  // Every step halves the weight of all earlier pixels, so the last few pixels dominate and this
  // is not the arithmetic mean. A constant dark of 100 gives 50, 75, 87.5 and so on towards 100.
  for (int i = state::SkipPixels(st, ch); i <= kLastPixel; ++i) b = (b + d[i]) / 2;
  return b;
}

}  // namespace

// Version 3 has four times the default limit and version 4 four times that of version 3 (7, 28,
// 112). An unknown version gets the default. Being above zero, the limit also keeps step 10 from
// dividing by zero counts.
int LowSignalLimit(int spectroVer) {
  return spectroVer == 3 ? 28 : spectroVer == 4 ? 112 : 7;
}

std::optional<std::string> DimLampMessage(const state::InstrumentState& st, int ch,
                                          const Spectrum& lamp) {
  // With the factor of 10 this asks for 70 counts by default, 280 for version 3 and 1120 for
  // version 4.
  const int needed = kLampAboveDarkFactor * LowSignalLimit(st.SpectroVer);
  // The search starts at the first pixel after the skipped ones, so a high value in the skipped
  // pixels cannot pass for lamp light.
  int peak = state::SkipPixels(st, ch);
  for (int i = peak; i <= kLastPixel; ++i) {
    if (lamp[i] > lamp[peak]) peak = i;
  }
  if (lamp[peak] >= needed) return std::nullopt;
  // A peak below zero, possible once the baseline is subtracted, is reported as 0 counts. The
  // wavelength tells the user where the strongest light was found.
  return "The lamp spectrum is not clearly above the dark: at most " +
         FormatFixed(std::max(lamp[peak], 0.0f), 0, 0) + " counts above it (at " +
         FormatFixed(Wl(st, ch, peak), 0, 1) + " nm), at least " + N(needed) +
         " needed.\r\rIs the calibration lamp on and its light reaching the receptor?\r"
         "KV" +
         N(ch) + ".icf was not changed.";
}

// Keeps the same 1:4:16 proportion between the versions as LowSignalLimit: 250, 1000, 4000.
int UvWarningLimit(int spectroVer) {
  return spectroVer == 3 ? 1000 : spectroVer == 4 ? 4000 : 250;
}

// spectroType matters for version 4 alone. An unknown version gives an empty string, which leaves
// the prompt of step 2 readable without a model name.
std::string ModelLabel(int spectroVer, int spectroType) {
  switch (spectroVer) {
    case 1:
      return "Non-KD";
    case 2:
      return "KD-12";
    case 3:
      return "KD-14";
    case 4:
      return spectroType == 3 ? "OL-16" : "KD-16";
    case 5:
      return "FERN-line";
    default:
      return "";
  }
}

// The new factors, kind flags and aperture value stay in local variables until step 16 has written
// the ICF. Up to there a return leaves the old calibration file in place, so a new early exit
// belongs before the write and a new commit after it.
void IrradianceCalibration1Click(Radiometer& r) {
  auto& acq = r.acq();
  auto& ctx = acq.ctx;
  auto& st = ctx.state;
  auto& dialogs = ctx.dialogs;
  const auto yesCancel = platform::kYes | platform::kCancel;
  const auto yesNo = platform::kYes | platform::kNo;

  // 1. The calibration-set dialog comes first; loading or saving a set ends here.
  r.s.CalSetHandled = false;
  SetupandLoadCalibrationfile1Click(r);
  // The flag is set as soon as the user picks load or save, even if that is abandoned later.
  // Cancel in that first dialog leaves it false, and that is the way into the lamp calibration.
  if (r.s.CalSetHandled) return;

  // 2, 3. Scope mode and the dark.
  state::SetMeasurementMode(ctx, state::ModeScope);
  ctx.Repaint();
  // The channel is taken once and used for the dark, the lamp, the file name and the settings, so
  // all of them refer to the same channel.
  const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  if (!Confirm(ctx,
               "Radiometer CALibration for " + ModelLabel(st.SpectroVer, st.SpectroType) +
                   " spectrometer...\r\rConfirm detector time set for max spectrum with lamp "
                   "ON\rset scan-avg, smoothing sm, resolution xt, temp-comp tc\rstandard... "
                   "avg=3, sm=1, xt=3, tc=off, 30<time<1000\r\rAre you ready to take DARK "
                   "spectrum (lamp OFF/blocked) ?",
               yesCancel)) {
    return;
  }
  // 4. The dark command; its capture happens on the next scan.
  acquisition::Dark1Click(acq);
  // Tested before waiting: after a cancelled dark command the wait below would have no new dark to
  // wait for.
  if (acq.capture.DarkCancelled) return;
  // The wait ends when the scan cycle clears DarkCapturePending. Running out of budget ends the
  // procedure before any lamp data is taken.
  if (!RunScans(
          r, [&] { return !st.DarkCapturePending; }, ScanBudgetMs(st))) {
    dialogs.ShowError("The dark spectrum was not captured.");
    return;
  }
  // 5.
  st.Radiometric.AperturePercent[ch] = 100;

  // 6, 7. The lamp.
  if (!Confirm(ctx,
               "Now ENABLE calibration lamp spectrum\rto capture maximum unsaturated "
               "profile.\r\rAre you ready to capture LAMP spectrum ?",
               yesCancel)) {
    return;
  }
  // Scans already under way may still hold the dark; take two fresh ones with the lamp on.
  const int target = st.ScanCount + 2;
  // Twice the budget, because two scans are awaited: with ScanCount at 40 the wait ends at 42.
  if (!RunScans(
          r, [&] { return st.ScanCount >= target; }, 2 * ScanBudgetMs(st))) {
    dialogs.ShowError("No lamp spectrum was captured.");
    return;
  }
  // A copy, since scans may replace the live buffer while the dialogs below are open.
  const Spectrum scope = *st.WorkSpectrum;
  const float full = static_cast<float>(state::DetectorFullScale(st));
  // Saturation is tested on the scope values before the baseline comes off. With a full scale of
  // 4096 and a baseline of 50, a clipped pixel would read 4046 afterwards and pass unnoticed.
  if (std::any_of(scope.begin(), scope.end(), [&](float v) { return v >= full; })) {
    dialogs.ShowError("Spectrum saturated, decrease integration time !");
    return;
  }
  Spectrum lamp = scope;
  const float baseline = ScopeBaseline(st, ch);
  for (float& v : lamp) v -= baseline;
  // A lamp left off (or blocked) gives factors of noise or zeros; the calibration in the
  // install folder must not be replaced by them.
  if (const auto dim = DimLampMessage(st, ch, lamp)) {
    dialogs.ShowError(*dim);
    return;
  }

  // 8. The lamp's certified data.
  const auto file =
      dialogs.OpenFile("Load calibration data (*.icd or *.txt) for lamp...", ctx.installDir,
                       "Radiometer cal data (*.ICD *.icd);;Radiometer cal data "
                       "(*.TXT *.txt)");
  if (!file) return;
  std::string error;
  // The certified data comes back resampled onto this channel's pixels, so that (*data)[i] and
  // lamp[i] belong to the same wavelength in step 10.
  const auto data = ReadChannelSpectrum(st, ch, *file, error);
  if (!data) {
    dialogs.ShowError(error);
    return;
  }

  // 9. Kind of calibration; the flags are committed with the file.
  st.Radiometric.FluxArea = 1.0;
  double scale = 1.0;
  bool fluxCal = false, srCal = false;
  // Irradiance and radiance leave the loop by break with the scale at 1. The W/nm branch ends it
  // through kindChosen, because its format question can also send the user back to the start.
  for (bool kindChosen = false; !kindChosen;) {
    scale = 1.0;
    fluxCal = srCal = false;
    const auto a = dialogs.Message(MessageKind::Confirmation, "",
                                   "Verify Calibraton data is Watts/m^2/nm (irradiance)?\r\r"
                                   "No=Watts/sr/m^2/nm (radiance) or W/nm (radiant power)",
                                   platform::kYes | platform::kNo | platform::kCancel);
    if (a == DialogResult::Cancel) return;
    if (a == DialogResult::Yes) break;
    const auto b = dialogs.Message(MessageKind::Confirmation, "",
                                   "Verify Calibraton data is Watts/sr/m^2/nm (radiance)?\r\r"
                                   "No=Watts/nm (radiant power)",
                                   platform::kYes | platform::kNo | platform::kCancel);
    if (b == DialogResult::Cancel) return;
    if (b == DialogResult::Yes) {
      srCal = true;
      break;
    }
    long long format = 0;
    for (;;) {
      auto answer =
          dialogs.Input("Select watts/nm data format", "1=watt 2=mw 3=uw [0=cancel]", "1");
      // Cancel here ends the whole calibration, while the answer 0 returns to the first question
      // about the kind of data.
      if (!answer) return;
      // A typing slip must not end the program: beep and ask again.
      if (auto v = common::ParseInteger(common::Trim(*answer))) {
        format = *v;
        break;
      }
      dialogs.Beep();
    }
    if (format == 0) continue;
    // The scale brings the lamp data to watts: 5 mW becomes 0.005 and 5 uW becomes 0.000005.
    // Format 1 keeps it at 1.0.
    if (format == 2) scale = 0.001;
    if (format == 3) scale = 0.000001;
    fluxCal = true;
    kindChosen = true;
  }

  // 10. Factors per count.
  const int low = LowSignalLimit(st.SpectroVer);
  Spectrum icf{};
  for (int i = 0; i <= kLastPixel; ++i) {
    // A weak pixel is divided by -1, which makes the factor of positive lamp data negative, and
    // the next step turns that into 0. With a limit of 7 and lamp data of 0.5, 6 counts give -0.5
    // and so 0, while 1000 counts give 0.0005.
    const float counts = lamp[i] < low ? -1.0f : lamp[i];
    const float v = static_cast<float>(scale * (*data)[i] / counts);
    // A factor of 0 means "not calibrated" in the ICF. Infinities and NaN from the lamp data end
    // there too, so they cannot spread into readouts.
    icf[i] = v < 0 || !std::isfinite(v) ? 0.0f : v;
  }

  // 11. Near-infrared and blue-end trims of silicon detectors.
  if (st.ChannelDetectorType[ch] < 5 && Wl(st, ch, kLastPixel) > 1100) {
    // The pixel at 1100 nm is itself cut. Refusing leaves the factors beyond it as measured.
    if (Confirm(ctx, "Trim CAL at 1100nm ?", yesNo)) {
      for (int i = PixelOf(st, ch, 1100); i <= kLastPixel; ++i) icf[i] = 0;
    }
    const float start = Wl(st, ch, 0);
    // A channel starting between 320 and 350 nm loses its factors up to and including the 350 nm
    // pixel, without a question. This sits inside the outer condition, so it applies just to
    // channels that also reach beyond 1100 nm.
    if (start > 320 && start < 350) {
      for (int i = 0; i <= PixelOf(st, ch, 350); ++i) icf[i] = 0;
    }
  }

  // 12..14. Standard or UV path.
  bool uvPending = r.s.UvStagePending;
  // Set on the visible path, so that step 16 keeps these factors in AuxSpectrum for a later UV run
  // to join onto.
  bool keepVisible = false;
  bool rescaled = false;
  double lifter = 1.0;
  float apertureT = r.s.CalApertureT;
  // The UV path needs a channel that starts at 290 nm or below and more than 500 lamp counts
  // there. A lamp without that much UV light takes the visible path even on a UV channel.
  const bool uvPath = Wl(st, ch, 0) <= 290 && lamp[PixelOf(st, ch, 290)] > 500;
  if (!uvPath) {
    // A visible calibration is the first half of a UV+VIS pair. Leaving the stage pending makes
    // the next run on the UV path offer the join.
    uvPending = true;
    keepVisible = true;
    if (!Confirm(ctx,
                 "Standard receptor attached (DX1,DX2,HX2) ?\r(No = DX2 aperture or ND filter)",
                 yesNo)) {
      std::optional<double> t;
      for (;;) {
        // The prompt starts from the transmission of the last completed calibration, so a repeated
        // run needs no retyping.
        const std::string def = FormatFixed(r.s.CalApertureT, 1, 1);
        auto answer = dialogs.Input("Enter %T for aperture/filter", def, def);
        if (!answer) return;
        t = common::ParseFloat(common::Trim(*answer));
        // A transmission of 0 or less would zero or invert the calibration.
        if (t && std::isfinite(*t) && *t > 0) break;
        dialogs.Beep();
      }
      apertureT = static_cast<float>(*t);
      // Lamp counts taken through the filter are too low and the factors too high by the same
      // ratio. At 50 %T, data of 1 over 500 counts gives 0.002; times 0.5 that is 0.001, the
      // factor for the full 1000 counts.
      for (float& v : icf) v = static_cast<float>(v * (*t / 100.0));
    }
  } else {
    // 370 nm is the joint: UV factors are used up to this pixel, visible factors above it.
    const int p = PixelOf(st, ch, 370);
    const int uvLimit = UvWarningLimit(st.SpectroVer);
    // A weak UV signal is reported but does not stop the calibration; the user decides in the
    // dialogs that follow.
    if (lamp[p] < uvLimit) {
      dialogs.ShowWarning("UV lower than " + N(uvLimit) + " counts @ 370nm");
    }
    if (uvPending && Confirm(ctx, "Create UV+VIS cal ?", yesNo)) {
      // A zero factor at 370 nm means too little light at the joint, so there is nothing to fit
      // the two halves together by.
      if (icf[p] <= 0) {
        dialogs.ShowError("Aborting... UV370 = " + FormatFixed(icf[p], 1, 5));
      } else {
        const int now = st.ChannelIntegrationMs[ch];
        const int cal = st.ChannelCalIntegrationMs[ch];
        if (cal != now && cal > 0) {
          rescaled = true;
          // Brings the UV factors to the integration time of the visible run. Measured at 200 ms
          // against a calibration at 100 ms they are doubled, because the same light gives half
          // the counts in half the time.
          for (float& v : icf) v = static_cast<float>(v * (static_cast<double>(now) / cal));
        }
        // AuxSpectrum must still hold the visible factors stored by step 16 of the earlier run.
        const Spectrum& visible = *st.AuxSpectrum;
        // The lift is an offset, not a ratio. With 0.012 visible and 0.010 UV at the joint, 0.002
        // is added to the UV factors and the curves meet there without a step. It is taken after
        // the rescaling, when both halves belong to one integration time.
        const float lift = visible[p] - icf[p];
        for (float& v : icf) v += lift;
        for (int i = p + 1; i <= kLastPixel; ++i) icf[i] = visible[i];
        lifter = lift;
        const auto a = dialogs.Message(
            MessageKind::Information, "",
            "UV lifter @370nm = " + FormatFixed(lift, 5, 3) + "\r\r(abort to re-run UV)",
            platform::kOk | platform::kAbort);
        // OK closes the pair. Abort leaves the stage pending, and AuxSpectrum is not overwritten
        // on this path, so the UV run can be repeated against the same visible factors.
        if (a == DialogResult::Ok) uvPending = false;
      }
    }
  }

  // 15. Range.
  if (!Confirm(ctx, "Full spectral range ?", yesNo)) {
    // The accepted range begins at pixel 15, not at pixel 0, and both limits are inclusive.
    const float lo = Wl(st, ch, 15), hi = Wl(st, ch, kLastPixel);
    for (;;) {
      auto a = dialogs.Input("Start wavelength", "", "");
      if (!a) return;
      auto b = dialogs.Input("End wavelength", "", "");
      if (!b) return;
      const auto s = common::ParseFloat(common::Trim(*a));
      const auto e = common::ParseFloat(common::Trim(*b));
      const auto inside = [&](const std::optional<double>& v) { return v && *v >= lo && *v <= hi; };
      if (inside(s) && inside(e)) {
        const int ps = PixelOf(st, ch, static_cast<float>(*s));
        const int pe = PixelOf(st, ch, static_cast<float>(*e));
        // Both end pixels keep their factors. A start above the end, say pixels 500 and 300,
        // clears everything, and the check in step 16 then refuses to write.
        for (int i = 0; i < ps; ++i) icf[i] = 0;
        for (int i = pe + 1; i <= kLastPixel; ++i) icf[i] = 0;
        break;
      }
      if (!s || !e) dialogs.Beep();
      // Declining another try leaves the factors uncut and the procedure goes on with the range it
      // had.
      if (dialogs.Message(MessageKind::Error, "", "Error - try again ?", yesNo) !=
          DialogResult::Yes) {
        break;
      }
    }
  }

  // 16. Write the ICF, unless nothing of it is left to calibrate with.
  if (std::none_of(icf.begin(), icf.end(), [](float v) { return v > 0; })) {
    dialogs.ShowError(
        "No calibration factor above zero: the lamp data does not cover the "
        "lamp spectrum's range.\r\rKV" +
        N(ch) + ".icf was not changed.");
    return;
  }
  // WriteSpectrumFile takes no spectrum argument, so the factors are put into WorkSpectrum for the
  // write and the spectrum on screen is put back afterwards.
  const Spectrum shown = *st.WorkSpectrum;
  *st.WorkSpectrum = icf;
  const bool exportWas = acq.files.ExportEnabled;
  // Export is off during this write, so that it does not apply to the ICF; the user's setting
  // returns on both ways out.
  acq.files.ExportEnabled = false;
  try {
    files::WriteSpectrumFile(ctx, acq.files, ctx.InstallFile("KV" + N(ch) + ".icf"));
  } catch (...) {
    acq.files.ExportEnabled = exportWas;
    *st.WorkSpectrum = shown;
    // Passing the exception on skips all commits below, so the flags and times in memory still
    // describe the previous calibration.
    throw;
  }
  acq.files.ExportEnabled = exportWas;
  *st.WorkSpectrum = shown;
  // The factors in memory come from the old file. Clearing the mark makes the next
  // LoadIrradianceCalibration read the new one.
  st.IcfLoaded[ch] = false;
  r.s.UvStagePending = uvPending;
  r.s.CalApertureT = apertureT;
  if (keepVisible) *st.AuxSpectrum = icf;
  st.Radiometric.WattFluxCal = fluxCal;
  st.Radiometric.WattSRCal = srCal;
  st.Radiometric.FluxArea = fluxCal ? kFluxCalArea : 1.0;
  const int now = st.ChannelIntegrationMs[ch];
  st.Radiometric.CalDefaultMs = now;
  // After a rescaled join the factors belong to the earlier calibration time, which must stay.
  // Otherwise TimeRatio would correct for the time a second time.
  if (!rescaled) st.ChannelCalIntegrationMs[ch] = now;

  // 17. The calibration conditions.
  const auto iniPath = ctx.InstallFile(instrument::kSettingsFileName);
  common::IniFile ini(iniPath);
  ini.WriteInteger("Cal", "XTrate", st.XTimingLevel);
  ini.WriteInteger("Cal", "ScansToAvg", st.ScansToAverage);
  ini.WriteInteger("Cal", "PixSmoothing", st.BoxcarLevel);
  ini.WriteBool("Cal", "Mod32smoothing", st.Mod32Enabled);
  ini.WriteInteger("Cal", "TempComp", st.TempCompensation);
  ini.WriteBool("Cal", "WattFluxCal", fluxCal);
  ini.WriteBool("Cal", "WattSRCal", srCal);
  // Without a join this stores the neutral starting value, 1.000.
  ini.WriteString("Cal", "UVLifter", FormatFixed(lifter, 5, 3));
  // The times the factors belong to are saved with them, not only at exit.
  ini.WriteInteger("Cal", "csf", st.Radiometric.CalDefaultMs);
  ini.WriteInteger("Cal", "Csf" + N(ch), st.ChannelCalIntegrationMs[ch]);
  ini.WriteBool("Setup", "R6Ovride", true);
  ini.SaveAs(iniPath);

  // 18.
  if (st.DisplayFrozen) acq.display().Snapshot();
  // Comes last because it persists the radiometric settings from the state, and so needs the flags
  // and flux area committed above.
  WattsperMeter21Click(r);
}

// ---- Calibration sets -----------------------------------------------------------------------

bool SaveCalibrationSet(Context& ctx, const std::filesystem::path& file, std::string& error) {
  auto& st = ctx.state;
  // The settings layer is built in a scratch file so the INI module formats it; the set file
  // itself is written once, whole.
  static int serial = 0;
  // Process id and counter together give each call its own scratch name, so neither a second
  // running instance nor a second save writes into the same file.
  const auto scratch =
      std::filesystem::temp_directory_path() /
      ("veridan-calset-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".ini");
  std::error_code ec;
  std::filesystem::remove(scratch, ec);
  common::IniFile ini(scratch);
  const int chans = std::clamp(st.ChannelCount, 1, kMaxChannels);
  ini.WriteString("Cal", "CalName", file.filename().string());
  const std::time_t now = std::chrono::system_clock::to_time_t(ctx.clock.Now());
  std::tm local{};
  localtime_r(&now, &local);
  char date[32], time[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  ini.WriteString("Cal", "CalDate", date);
  ini.WriteString("Cal", "CalTime", time);
  ini.WriteInteger("Cal", "NumChans", chans);
  // Times are stored for all kMaxChannels channels, whereas NumChans and the ICF blocks cover just
  // the channels in use.
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    ini.WriteInteger("Cal", "Csf" + N(ch), st.ChannelCalIntegrationMs[ch]);
  }
  ini.WriteInteger("Cal", "XTrate", st.XTimingLevel);
  ini.WriteInteger("Cal", "ScansToAvg", st.ScansToAverage);
  ini.WriteInteger("Cal", "PixSmoothing", st.BoxcarLevel);
  ini.WriteBool("Cal", "Mod32smoothing", st.Mod32Enabled);
  ini.WriteInteger("Cal", "TempComp", st.TempCompensation);
  ini.WriteBool("Cal", "WattFluxCal", st.Radiometric.WattFluxCal);
  ini.WriteBool("Cal", "WattSRCal", st.Radiometric.WattSRCal);
  for (int ch = 1; ch <= 4; ++ch) {
    ini.WriteInteger("Setup", "mgs" + N(ch), st.MultigraphStartNm[ch]);
    ini.WriteInteger("Setup", "mge" + N(ch), st.MultigraphEndNm[ch]);
  }
  std::string text;
  try {
    ini.Save();
    // Read back in binary, so the line endings written by the INI module enter the set unchanged.
    std::ifstream in(scratch, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    text = buf.str();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  std::filesystem::remove(scratch, ec);
  text += "\r\n";
  for (int ch = 1; ch <= chans; ++ch) {
    const auto icf = platform::ResolveFile(ctx.installDir, "KV" + N(ch) + ".icf");
    std::ifstream in(icf, std::ios::binary);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      // Any carriage return is removed before CRLF is added, so ICFs with either kind of line
      // ending give the same text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      text += line + "\r\n";
    }
    // The ":5" line ends a block and the blank line separates it from the next. LoadCalibrationSet
    // finds the blocks by exactly this pattern, so the two must change together.
    text += ":5\r\n\r\n";
  }
  try {
    common::WriteFileAtomic(file, text);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

bool LoadCalibrationSet(Radiometer& r, const std::filesystem::path& file, std::string& error) {
  auto& acq = r.acq();
  auto& ctx = acq.ctx;
  auto& st = ctx.state;
  // Opening the file first reports an unreadable set before any setting in the state has been
  // touched.
  std::ifstream probe(file, std::ios::binary);
  if (!probe) {
    error = "Cannot open file \"" + file.string() + "\"";
    return false;
  }
  probe.close();
  const common::IniFile ini(file);
  auto& rad = st.Radiometric;
  rad.CalName = ini.ReadString("Cal", "CalName", "");
  instrument::SplitCalName(rad);
  const int sets = std::clamp(ini.ReadInteger("Cal", "NumChans", 1), 0, kMaxChannels);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    // A missing time becomes 100 ms, unlike the processing settings below, which keep their
    // present value when the file lacks them.
    st.ChannelCalIntegrationMs[ch] = ini.ReadInteger("Cal", "Csf" + N(ch), 100);
  }
  st.XTimingLevel = ini.ReadInteger("Cal", "XTrate", st.XTimingLevel);
  st.ScansToAverage = ini.ReadInteger("Cal", "ScansToAvg", st.ScansToAverage);
  st.BoxcarLevel = ini.ReadInteger("Cal", "PixSmoothing", st.BoxcarLevel);
  st.Mod32Enabled = ini.ReadBool("Cal", "Mod32smoothing", st.Mod32Enabled);
  st.TempCompensation = ini.ReadInteger("Cal", "TempComp", st.TempCompensation);
  rad.WattFluxCal = ini.ReadBool("Cal", "WattFluxCal", rad.WattFluxCal);
  rad.WattSRCal = ini.ReadBool("Cal", "WattSRCal", rad.WattSRCal);
  for (int ch = 1; ch <= 4; ++ch) {
    st.MultigraphStartNm[ch] = ini.ReadInteger("Setup", "mgs" + N(ch), 0);
    st.MultigraphEndNm[ch] = ini.ReadInteger("Setup", "mge" + N(ch), 0);
  }
  // The flux area is not stored in the set; it follows from the kind of calibration, as in step 16
  // of the lamp procedure.
  rad.FluxArea = rad.WattFluxCal ? kFluxCalArea : 1.0;
  rad.FluxAreaItem = 0;

  // Device settings. A channel that never finishes its scan is given up after a bound.
  if (ctx.device) {
    acquisition::SetXTiming(ctx, st.XTimingLevel);
    if (!st.MiniNIR) ctx.device->Update(st.ScansToAverage, st.BoxcarLevel, st.TempCompensation);
  }
  for (int n = std::clamp(st.ChannelCount, 1, kMaxChannels); n >= 1; --n) {
    // The times are taken over without a device as well, so the time ratio starts at 1 for the
    // loaded factors.
    st.ChannelIntegrationMs[n] = st.ChannelCalIntegrationMs[n];
    if (ctx.device && !st.ScanBusy && st.ChannelHasData[n] && !st.MiniNIR) {
      const auto start = ctx.clock.MonotonicMs();
      const float* spectrum = nullptr;
      // Polls every 2 ms while the device reports a pending scan. The spectrum is discarded; the
      // loop just waits for a moment to change the time, and after kCalSetPollLimitMs the time is
      // set anyway.
      while (ctx.device->Scan(n, &spectrum) == platform::kScanPending &&
             ctx.clock.MonotonicMs() - start < kCalSetPollLimitMs) {
        ctx.clock.Wait(2);
      }
      ctx.device->Rate(st.ChannelCalIntegrationMs[n]);
    }
  }
  st.IntegrationMs = st.ChannelIntegrationMs[std::clamp(st.CurrentChannel, 1, kMaxChannels)];

  // ICF blocks: from the first line with a double quote; each block ends with its ":5" line,
  // and the separator after it opens the next block.
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool found = false;
  // The settings part of the set must hold no double quote, since the first line with one is taken
  // as the start of channel 1's block.
  while (std::getline(in, line)) {
    if (line.find('"') != std::string::npos) {
      found = true;
      break;
    }
  }
  for (int n = 1; n <= sets; ++n) {
    std::string block;
    if (found) {
      // The first line of a block is already in `line`: the quoted line for channel 1, the
      // separator read after ":5" for the later ones. Reading again at once would lose it.
      bool first = true;
      for (;;) {
        if (!first && !std::getline(in, line)) {
          found = false;
          break;
        }
        first = false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        block += line + "\r\n";
        if (line.find(":5") != std::string::npos) break;
      }
      // Reads the separator that will open the next block. At the end of the file there is none,
      // and the remaining channels get no lines.
      if (found && !std::getline(in, line)) found = false;
    }
    // Written for each channel up to NumChans, even with an empty block, so that no factors from
    // the previous set stay behind under the new settings.
    common::WriteFileAtomic(ctx.InstallFile("KV" + N(n) + ".icf"), block);
  }
  st.IcfLoaded.fill(false);
  if (st.MeasurementMode != state::ModeRadiometric) {
    state::SetMeasurementMode(ctx, state::ModeRadiometric);
  }
  acq.display().UpdateStatusLine();
  ctx.Repaint();
  return true;
}

void SetupandLoadCalibrationfile1Click(Radiometer& r) {
  auto& acq = r.acq();
  auto& ctx = acq.ctx;
  auto& st = ctx.state;
  auto& dialogs = ctx.dialogs;
  const auto a = dialogs.Message(MessageKind::Information, "",
                                 "Load Radiometer from Cal file?\rSave Radiometer to Cal = No",
                                 platform::kYes | platform::kNo | platform::kCancel);
  if (a == DialogResult::Cancel) return;
  // Set before any file is chosen: backing out of the file dialog still counts as handled and does
  // not lead into a lamp calibration.
  r.s.CalSetHandled = true;
  const auto folder = ctx.installDir / "KVCals";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string filter = "Calibration file (*.CAL *.cal)";
  std::string error;
  if (a == DialogResult::No) {
    if (dialogs.Message(MessageKind::Information, "",
                        "Save current setup to Cal file?\r (All KVx.ICF files + settings)",
                        platform::kYes | platform::kCancel) != DialogResult::Yes) {
      return;
    }
    if (st.DisplayFrozen || st.ScanBusy) {
      dialogs.ShowError("Radiometer MUST be operating to save Cal file");
      return;
    }
    // Channel 1's ICF is the least a set must have.
    if (!std::filesystem::exists(platform::ResolveFile(ctx.installDir, "kv1.icf"), ec)) {
      dialogs.ShowError("Kv1.icf file NOT found");
      return;
    }
    auto file =
        dialogs.SaveFile("Save Radiometer calibration for attached light receptor", folder, filter);
    if (!file) return;
    // The extension is added before the overwrite question, which therefore looks at the name that
    // will really be written.
    if (file->extension().empty()) file->replace_extension(".CAL");
    if (std::filesystem::exists(*file, ec) &&
        dialogs.Message(MessageKind::Warning, "", "File name exists - OVERWRITE?",
                        platform::kYes | platform::kNo) != DialogResult::Yes) {
      return;
    }
    st.Radiometric.CalName = file->filename().string();
    // Holding the scan flag keeps scans out while the settings and ICFs are gathered. It is
    // released right after the save, before the result is examined, so a failure does not leave
    // scanning blocked.
    if (!state::AcquireScanBusy(ctx)) return;
    const bool ok = SaveCalibrationSet(ctx, *file, error);
    st.ScanBusy = false;
    if (!ok) {
      dialogs.ShowError(error);
      return;
    }
    instrument::SplitCalName(st.Radiometric);
    dialogs.ShowInformation("Cal save completed");
    return;
  }
  const auto file =
      dialogs.OpenFile("Load Radiometer calibration for attached light receptor", folder, filter);
  if (!file) return;
  if (!LoadCalibrationSet(r, *file, error)) {
    dialogs.ShowError(error);
    return;
  }
  dialogs.Message(MessageKind::Confirmation, "", "Reminder to Save a new Dark!", platform::kOk);
}

}  // namespace veridan::radiometry
