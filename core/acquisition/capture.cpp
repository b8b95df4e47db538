// Dark and reference capture commands.
#include "core/acquisition/capture.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "core/files/dark_ref_memory.h"
#include "core/files/spectrum_file.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"

namespace veridan::acquisition {

using platform::DialogResult;
using platform::MessageKind;

namespace {

// Handles the dark and reference commands, which normally only raise a pending flag and zero
// CaptureCounter, so that a coming scan supplies the stored row. The checks before that look at
// RawSpectrum, the scan already at hand. Only with multi-graph display and an active multiplexer
// does the dark command copy RawSpectrum itself, into the dark rows and the file. An episodic run
// or radiometric mode diverts the commands to other work, and no capture is requested.
bool OnInGaAsChannel(const state::InstrumentState& st) {
  return st.InGaAsNumPix > 0 && st.CurrentChannel == st.InGaAsChannel;
}

// Largest minus smallest raw count of the last scan, when the check applies.
std::optional<double> DarkVariance(const state::InstrumentState& st) {
  const int start = OnInGaAsChannel(st) ? 3 : 35;
  const Spectrum& raw = st.RawSpectrum;
  // The starting values bracket 16-bit counts. An all-zero scan leaves largest at 0 and brings
  // smallest down to 0, so the variance is 0 and raises no question.
  float largest = 0, smallest = 65535;
  int largestPixel = start;
  for (int i = start; i <= 2045; ++i) {
    if (raw[i] > largest) {
      largest = raw[i];
      largestPixel = i;
    }
    if (raw[i] < smallest) smallest = raw[i];
  }
  // On the InGaAs channel only a peak within the InGaAs pixels counts.
  if (start == 3 && largestPixel >= st.InGaAsNumPix) return std::nullopt;
  return static_cast<double>(largest) - static_cast<double>(smallest);
}

}  // namespace

void Dark1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& dialogs = acq.ctx.dialogs;
  // During an episodic run the button takes no dark. It leaves one episode for each channel, so
  // the run winds down, and it lets plotting resume.
  if (acq.cycle.EpisodicActive) {
    for (int ch = 1; ch <= std::clamp(st.ChannelCount, 1, kMaxChannels); ++ch) {
      acq.cycle.EpisodesLeft[ch] = 1;
    }
    acq.files.PlotSuppressed = false;
    st.OpticalTriggerMode = false;
    return;
  }
  // Hold stays set once the user agrees to the dark; of the paths here only the cancel branch
  // clears it.
  if (st.Mux.Active) {
    for (int p = 1; p <= std::min(st.Mux.Chans, 4); ++p) {
      if (st.Mux.DarkNorm[p]) acq.SwitchMux(p, true);
    }
    st.Mux.Hold = true;
  }

  // The limit follows the unit's count range: version 4 allows 500 * 16 = 8000 counts, and version
  // 3 with detector type 3 allows 2000 * 16 = 32000.
  int limit = st.SpectroVer == 3 ? 2000 : 500;
  if (st.SpectroVer == 4 || st.SpectroType == 3) limit *= 16;
  const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  acq.capture.DarkCancelled = false;
  auto answer = DialogResult::Yes;
  const auto variance = DarkVariance(st);
  // The comparison is strict, so a variance equal to the limit passes. From 2000 ms upwards the
  // question is not asked. With the multiplexer active the confirmation below takes its place, so
  // the user sees at most one question.
  if (variance && !st.Mux.Active && *variance > limit && st.ChannelIntegrationMs[ch] <= 1999) {
    answer = dialogs.Message(MessageKind::Warning, "",
                             "Large DARK scan variance\r(" +
                                 std::to_string(static_cast<long long>(std::trunc(*variance))) +
                                 ") - save anyway ?",
                             platform::kYes | platform::kCancel);
  }
  if (st.Mux.Active) {
    answer = dialogs.Message(MessageKind::Confirmation, "", "Ready to take DARK spectrum ?",
                             platform::kYes | platform::kCancel);
  }
  if (answer != DialogResult::Yes) {
    acq.capture.DarkCancelled = true;
    st.Mux.Hold = false;
    return;
  }
  if (!(st.Multigraph && st.Mux.Active)) {
    st.DarkCapturePending = true;
    st.CaptureCounter = 0;
    return;
  }
  // Through the multiplexer every position sees the same detector: one dark serves all.
  const int last = std::clamp(st.Mux.Chans + st.Mux.Base, 0, kMaxChannels);
  for (int n = 1; n <= last; ++n) {
    st.DarkSpectra[n] = st.RawSpectrum;
    st.DarkMemoryKept[n] = false;
  }
  // The file holds the stored dark, in the layout the start-up reads.
  files::WriteDarkRefRow(acq.ctx, "KVDark", ch, st.RawSpectrum);
  files::PlayCompletionSound(acq.ctx, &acq.fileHost());
  st.Mux.ReturnPosition = st.Mux.Position;
}

void Dark1MouseUP(Acquisition& acq, bool rightButton) {
  // Clears the rows in memory only, so later subtraction of the dark changes nothing; the stored
  // dark file is not touched here.
  if (!rightButton) return;
  for (auto& row : acq.st.DarkSpectra) row.fill(0);
  acq.PlaySound("kvds.wav");
}

void Reference1Click(Acquisition& acq) {
  auto& st = acq.st;
  if (st.MeasurementMode == state::ModeRadiometric) {
    // The window is modal, so the call returns when it closes and LightMonitor is true just while
    // it is open.
    st.ActiveApplications.LightMonitor = true;
    st.MmoleMode = false;
    st.LuxMode = false;
    acq.ctx.Repaint();
    acq.applications().ShowLightMonitorModal();
    st.ActiveApplications.LightMonitor = false;
    return;
  }
  int start = 2045;
  if (st.InGaAsNumPix >= 1 && st.CurrentChannel == st.InGaAsChannel) {
    start = std::min(st.InGaAsNumPix, kLastPixel);
  }
  const float fullScale = static_cast<float>(state::DetectorFullScale(st));
  int saturatedPixel = -1;
  // Walking downwards lets the last match win, so the message names the lowest saturated pixel:
  // with 900 and 1200 saturated, 900 remains.
  for (int i = start; i >= 35; --i) {
    if (st.RawSpectrum[i] >= fullScale) saturatedPixel = i;
  }
  bool store = true;
  if (saturatedPixel >= 0) {
    const int ch = std::clamp(st.CurrentChannel, 0, kMaxChannels);
    const std::string nm = common::FormatW6(instrument::PixelWavelength(st, ch, saturatedPixel));
    store = acq.ctx.dialogs.Message(
                MessageKind::Warning, "",
                "Reference saturated at " + nm + "nm" + "\r" + "Save new reference anyway ?",
                platform::kYes | platform::kNo) == DialogResult::Yes;
  }
  if (store) {
    st.ReferenceCapturePending = true;
    st.CaptureCounter = 0;
  }
  st.IcfLoaded.fill(false);
  // Makes the next DriftCorrect that works with a reference wavelength take a fresh base value.
  st.DriftCapturePending = true;
}

}  // namespace veridan::acquisition
