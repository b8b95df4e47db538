// The analyzer's instrument calibration: a correction spectrum from a gold-standard file and
// the scan of a calibration sample.
#include <algorithm>
#include <charconv>

#include "core/applications/chemometrics/analyzer.h"
#include "core/platform/paths.h"

namespace veridan::applications::chemometrics {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;

namespace {

// Builds an instrument correction by dividing a gold-standard spectrum and a fresh scan of a
// calibration sample pixel by pixel. DoCAL leads the user through it with dialogs, and an answer
// that stops the procedure returns at once, so what was changed before that step stays changed.
// The work spectrum is shared ground: it first holds the live scan, then the gold file, then the
// finished ratio, so each must be copied out before the next arrives. The correction flag is
// raised only at the end, after the ratio has gone to the CAL file.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// The whole text must be one number once blanks at both ends are gone: " 1.1 " gives 1.1, while
// "1,1" stops at the comma and gives nullopt. Zero and negative numbers are accepted.
std::optional<double> ScaleFactor(const std::string& text) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan", hence the finite test.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

Spectrum CalibrationRatio(const Spectrum& gold, const Spectrum& sample, bool flip) {
  Spectrum r{};
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (flip) {
      // Only an exact zero divisor is replaced: sample 5 over gold 0 gives about 5000 instead of
      // infinity.
      r[i] = sample[i] / (gold[i] == 0.0f ? 0.001f : gold[i]);
    } else {
      r[i] = gold[i] / (sample[i] == 0.0f ? 0.001f : sample[i]);
    }
  }
  return r;
}

void DoCAL(AnalyzerApplication& app) {
  auto& ctx = app.ctx;
  auto& st = ctx.state;
  auto& d = ctx.dialogs;
  if (!st.WorkSpectrum || !st.AuxSpectrum) return;
  const fs::path icd = platform::ResolveFile(ctx.installDir, "KVverCAL.icd");
  const fs::path cal = platform::ResolveFile(ctx.installDir, "KVverCAL.cal");
  // With the correction on, a call only switches it off; the procedure itself runs on the next
  // call.
  if (st.AbsorbanceCorrectionOn) {
    if (Exists(icd)) {
      d.Message(MessageKind::Warning, "",
                "Starting Instrument CAL procedure...\r\rPlease REDO \"Save white ref\"",
                platform::kOk);
      st.AbsorbanceCorrectionOn = false;
      app.window.staticText2.clear();
    } else if (d.Message(MessageKind::Warning, "", "DISABLE Instrument CAL?",
                         platform::kNo | platform::kOk) == DialogResult::Ok) {
      st.AbsorbanceCorrectionOn = false;
      app.window.staticText2.clear();
      d.Message(MessageKind::Warning, "",
                "Instrument CAL has just been DISABLED!\r\rTo Re-ENABLE CAL you must Re-Start...",
                platform::kOk);
    }
    return;
  }
  if (d.Message(MessageKind::Confirmation, "",
                "Starting Instrument CAL procedure...\r\rDid you recently \"Save white ref?\"",
                platform::kYes | platform::kNo | platform::kCancel) != DialogResult::Yes) {
    return;
  }
  if (!Exists(icd)) {
    d.ShowError("CAL file missing: KVverCAL.icd");
    return;
  }
  // The clamp keeps the channel usable as a row index for the reference spectra below.
  const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  // Channel 4's reference row is the scratch copy of the current one; channel 3's keeps the
  // calibration sample.
  st.ReferenceSpectra[4] = st.ReferenceSpectra[ch];
  if (d.Message(MessageKind::Confirmation, "", "Place CAL sample on fixture and wait for numbers",
                platform::kOk | platform::kCancel) == DialogResult::Cancel) {
    return;
  }
  // Taken after the user confirms, and before ReadSpectrum replaces the work spectrum with the
  // gold file.
  const Spectrum sample = *st.WorkSpectrum;
  st.ReferenceSpectra[3] = sample;
  if (!app.instrument || !app.instrument->ReadSpectrum(icd)) return;
  const Spectrum gold = *st.WorkSpectrum;
  bool flip = false;
  const int inGaAs = std::min(st.InGaAsNumPix, kLastPixel);
  if (st.ChannelDetectorType[ch] > 4 && inGaAs > 0) {
    const auto top = std::max_element(gold.begin(), gold.begin() + inGaAs + 1);
    if (*top > 65534.0f) {
      d.ShowError("Gold max error in KVverCAL.icd");
      return;
    }
    const auto p = static_cast<std::size_t>(top - gold.begin());
    // A flat gold spectrum has its first maximum at pixel 0; pixel 256 is then compared instead.
    const std::size_t q = p == 0 ? 256 : p;
    // Gold 40000 against sample 50000 at the peak sets flip, so the ratio there is 1.25 and not
    // 0.8.
    flip = gold[q] < sample[q];
  }
  if (d.Message(MessageKind::Confirmation, "", "Ok to flip", platform::kYes | platform::kNo) ==
      DialogResult::Yes) {
    // Yes reverses the choice made by the peak test; it does not simply mean "flipped".
    flip = !flip;
  }
  Spectrum ratio = CalibrationRatio(gold, sample, flip);
  // A cancelled box keeps its default, as the input box always answers.
  const std::string answer = d.Input("Scale up [1.1]", "1.0", "1.0").value_or("1.0");
  const auto scale = ScaleFactor(answer);
  if (!scale) {
    // Ends the procedure with nothing stored, rather than ending the program.
    std::string message = "'";
    message.append(answer).append("' is not a valid floating point value");
    d.ShowError(message);
    return;
  }
  if (*scale != 1.0) {
    // An instrument without an InGaAs part scales its whole spectrum.
    const int last = inGaAs > 0 ? inGaAs : kLastPixel;
    for (int i = 0; i <= last; ++i) ratio[i] *= static_cast<float>(*scale);
  }
  *st.WorkSpectrum = ratio;
  *st.AuxSpectrum = ratio;
  // Puts back the row saved at the start, which matters for channel 3, whose row was overwritten
  // by the sample.
  st.ReferenceSpectra[ch] = st.ReferenceSpectra[4];
  if (Exists(cal) && d.Message(MessageKind::Confirmation, "", "CAL file exists - Ok to overwrite?",
                               platform::kOk | platform::kCancel) == DialogResult::Cancel) {
    // Cancelling keeps the old file and leaves the correction off, though both spectra already
    // hold the new ratio.
    return;
  }
  app.instrument->WriteSpectrum(cal);
  st.AbsorbanceCorrectionOn = true;
  app.window.staticText2.assign(1, '+');  // assign: GCC 12 warns falsely on "="
  app.instrument->QuietSnapshotCommand();
  app.PredictionEnabled = true;
}

}  // namespace veridan::applications::chemometrics
