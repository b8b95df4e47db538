// Changing the measurement mode, including the radiometric mode's return to the calibration
// integration times.
#include "measurement_mode.h"

#include <algorithm>
#include <filesystem>

#include "common/ini_file.h"

namespace veridan::state {

int DrainScan(Context& ctx, int channel) {
  if (!ctx.device) return platform::kScanNotInit;
  auto& st = ctx.state;
  // At 100 ms and one scan to average the budget is 300 + 5000 = 5300 ms. Settings of zero or less
  // count as 1, and 3LL keeps the product in 64 bits.
  const std::int64_t budget =
      3LL * std::max(st.IntegrationMs, 1) * std::max(st.ScansToAverage, 1) + 5000;
  const auto start = ctx.clock.MonotonicMs();
  const float* spectrum = nullptr;
  int result = ctx.device->Scan(channel, &spectrum);
  while (result > 0 && ctx.clock.MonotonicMs() - start < budget) {
    ctx.clock.Wait(2);
    result = ctx.device->Scan(channel, &spectrum);
  }
  return result;
}

namespace {

std::string CalTimeQuestion(int calMinMs) {
  return "The detector has been adjusted away from optimal\rcalibration time of " +
         std::to_string(calMinMs) + " ms.\r\rWould you like to keep this new time (Yes/No)?\r\r" +
         "Remember to Take a dark spectrum and\r" + "if RangeError there is too much light.\r" +
         "If possible back away from source or\r" + "Install DX2-AP aperture or filter or\r" +
         "Decrease detector integration time.";
}

// Returns false when the user chose to keep the current times (the mode change ends there).
bool ReturnToCalibrationTimes(Context& ctx) {
  auto& st = ctx.state;
  const int ch = st.CurrentChannel;
  // Without an .icf file for the current channel nothing is restored, and the mode change goes on.
  if (!std::filesystem::exists(ctx.InstallFile("KV" + std::to_string(ch) + ".icf"))) return true;

  const common::IniFile ini(ctx.InstallFile("kv.ini"));
  const int calXt = ini.ReadInteger("Cal", "XTrate", 2);
  const int calAvg = ini.ReadInteger("Cal", "ScansToAvg", 1);
  const int calSmooth = ini.ReadInteger("Cal", "PixSmoothing", 1);
  const int calTemp = ini.ReadInteger("Cal", "TempComp", 0);
  st.Radiometric.WattFluxCal = ini.ReadBool("Cal", "WattFluxCal", false);
  st.Radiometric.WattSRCal = ini.ReadBool("Cal", "WattSRCal", false);
  st.Radiometric.FluxArea = st.Radiometric.WattFluxCal ? 0.999999 : 1.0;

  // The range test comes first so that a channel outside 1..8 never indexes ChannelHasData.
  const bool hasData = ch >= 1 && ch <= kMaxChannels && st.ChannelHasData[ch];
  if (!hasData) st.IntegrationMs = st.ChannelCalIntegrationMs[1];

  if (!st.DisplayFrozen && hasData && st.CalTimeQuestionPending) {
    st.CalTimeQuestionPending = false;
    const auto answer =
        ctx.dialogs.Message(platform::MessageKind::Confirmation, "", CalTimeQuestion(st.CalMinMs),
                            platform::kYes | platform::kNo);
    // Yes keeps the adjusted time, so it is No that goes on to restore the calibration times. The
    // flux settings read above stay in force either way.
    if (answer == platform::DialogResult::Yes) return false;
  }

  if (!ctx.device) return true;
  if (st.SpectroVer > 0) {
    ctx.device->XtRate(calXt);
  }
  ctx.device->Update(calAvg, calSmooth, calTemp);
  AcquireScanBusy(ctx);
  // Rate takes no channel, and counting down makes channel 1's time the last one sent when it has
  // data. Each channel is drained before its Rate call, so a pending scan is finished or given up
  // first. Channels without data only get their stored time changed.
  for (int c = st.ChannelCount; c >= 1; --c) {
    st.ChannelIntegrationMs[c] = st.ChannelCalIntegrationMs[c];
    if (st.ChannelHasData[c]) {
      DrainScan(ctx, c);
      ctx.device->Rate(st.ChannelCalIntegrationMs[c]);
    }
  }
  // Set after the loop because DrainScan sizes its budget from IntegrationMs.
  st.IntegrationMs = st.CalMinMs;
  if (st.Multigraph) {
    st.NextChannel = 1;
    st.CurrentChannel = 1;
  } else if (st.CurrentChannel != 1) {
    DrainScan(ctx, st.CurrentChannel);
  }
  st.ScanBusy = false;
  return true;
}

}  // namespace

void SetMeasurementMode(Context& ctx, int mode) {
  auto& st = ctx.state;
  // The mode is stored before the calibration question, so a Yes there leaves the new mode set but
  // skips the resets at the end.
  st.MeasurementMode = mode;
  st.AutoScaleOn = false;
  // A stored minimum of 0 counts as none, and YBottom then keeps its value.
  if (mode >= 1 && mode <= 6 && st.YMinByMode[mode] != 0) {
    st.YBottom = st.YMinByMode[mode];
    st.YRangeSet = true;
  }
  if (mode == ModeRadiometric) {
    // 3000 is also the ceiling: calibration times of 3000, 3000, 3000 and 30 give 30, while a
    // single channel at 5000 gives 3000.
    st.CalMinMs = 3000;
    bool differs = false;
    for (int ch = 1; ch <= st.ChannelCount && ch <= kMaxChannels; ++ch) {
      st.CalMinMs = std::min(st.CalMinMs, st.ChannelCalIntegrationMs[ch]);
      if (st.ChannelIntegrationMs[ch] != st.ChannelCalIntegrationMs[ch]) differs = true;
    }
    if (differs) {
      st.CalTimeQuestionPending = true;
      if (!ReturnToCalibrationTimes(ctx)) return;
    }
  }
  st.IcfLoaded.fill(false);
  st.ReferenceButtonHint = mode == ModeRadiometric ? "Light monitor" : "Save reference spectrum";
  if (mode == ModeScope) {
    st.SavedStatusValid = false;
    st.ScanBusy = false;
    st.DisplayFrozen = false;
    st.OverlayOn = false;
    st.OverlayCount = 0;
  }
}

}  // namespace veridan::state
