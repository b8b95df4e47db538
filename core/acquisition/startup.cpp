// Device start-up, per-channel initialisation and the shutdown sequence.
#include "core/acquisition/startup.h"

#include <algorithm>
#include <exception>

#include "common/atomic_file.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/files/dark_ref_memory.h"
#include "core/instrument/settings.h"
#include "core/instrument/wavelength.h"
#include "core/state/measurement_mode.h"

namespace veridan::acquisition {

using platform::MessageKind;

namespace {

// Brings the instrument up and takes it down again. StartDevice loads the settings, allocates the
// stores and opens the device; InitChannels opens the library on a first run and then gives the
// units their first scan and settings. The results are passed on in DeviceReady, DeviceOpen,
// DisplayFrozen and ScanBusy, which the scan cycle reads. ShutdownProgram reverses this, saving
// before it frees the stores and closes the library. It can be called from within start-up, so
// code that calls it must return without using the stores.
void ResetZoomWithoutInGaAs(state::InstrumentState& st) {
  if (st.InGaAsChannel == 0 && st.Zoomed) {
    st.ZoomStart = 0;
    st.ZoomEnd = kLastPixel;
    st.ZoomWidth = kLastPixel;
    st.Zoomed = false;
  }
}

void SetFullScaleAxis(state::InstrumentState& st, bool withPerModeRange) {
  // The detector's full scale is the default. A positive stored maximum for the current mode
  // replaces it, and YBottom and YRangeSet change in that case alone.
  const double full = state::DetectorFullScale(st);
  st.YFullScale = full;
  st.YTop = full;
  const int mode = st.MeasurementMode;
  if (withPerModeRange && mode >= 1 && mode < static_cast<int>(st.YMaxByMode.size()) &&
      st.YMaxByMode[mode] > 0) {
    st.YFullScale = st.YMaxByMode[mode];
    st.YTop = st.YMaxByMode[mode];
    st.YBottom = st.YMinByMode[mode];
    st.YRangeSet = true;
  }
}

// Opens the library; true when it reports at least one device.
bool OpenLibrary(Acquisition& acq) {
  auto* device = acq.ctx.device;
  if (!device) return false;
  device->Init();
  // Set as soon as Init returns, even if no device is then found, because ShutdownProgram closes
  // the library on this flag and not on DeviceOpen.
  acq.startup.LibraryInitialised = true;
  return device->DevCount() > 0;
}

// Polls one channel until its first scan completes (a time-out only starts the next try).
// A unit's first spectrum: asked for every 2 ms over the same 1.6 s as 80 polls 20 ms apart,
// so the start-up goes on as soon as the unit has exposed it.
bool FirstScan(Acquisition& acq, int channel) {
  auto* device = acq.ctx.device;
  constexpr int kBudgetMs = 80 * 20;
  constexpr int kPollMs = 2;
  // Makes up to 800 polls. The budget counts the waits alone, so slow Scan calls make the real
  // time longer than 1.6 s.
  for (int waited = 0; waited < kBudgetMs; waited += kPollMs) {
    const float* spectrum = nullptr;
    if (device->Scan(channel, &spectrum) == platform::kScanReady) return true;
    acq.ctx.clock.Wait(kPollMs);
  }
  return false;
}

}  // namespace

void StartDevice(Acquisition& acq) {
  auto& st = acq.st;
  auto& ctx = acq.ctx;
  // Saves killed half-way leave hidden temporary files; only our own pattern is removed.
  common::RemoveStaleTemporaryFiles(ctx.installDir);
  auto& problems = acq.startup.SettingsProblems;
  problems = instrument::LoadSettings(st, ctx.installDir);
  if (acq.startup.AfterLoadSettings) acq.startup.AfterLoadSettings(st);
  if (!problems.empty()) {
    acq.startup.SaveSettingsAtExit = false;
    std::string text = "Settings file problem:";
    for (const auto& p : problems) text += "\r" + p;
    text +=
        "\r\rDefaults are used where values could not be read, and kv.ini is left as it "
        "is: settings changed in this run will not be saved.";
    ctx.dialogs.ShowError(text);
  }
  acq.startup.InstalledAtLoad = st.Installed;
  const auto memoryProblems = files::LoadDarkRefMemory(ctx);
  if (!memoryProblems.empty()) {
    std::string text = "Dark or reference memory problem:";
    for (const auto& p : memoryProblems) text += "\r" + p;
    ctx.dialogs.ShowError(text);
    problems.insert(problems.end(), memoryProblems.begin(), memoryProblems.end());
  }
  acq.program().InstallExitHook();
  acq.startup.ShutdownRan = false;
  st.ShuttingDown = false;

  st.AllocateStores(acq.startup.SpectralIdSearchEnabled);
  bool slots = acq.startup.SpectralIdSearchEnabled;
  for (int ch = 1; ch <= kMaxChannels && slots; ++ch) slots = st.LibrarySlots[ch] != nullptr;
  acq.startup.SpectralIdSearchAvailable = slots;

  if (!st.MiniNIR && !st.Installed) {
    st.ScanBusy = true;
    return;
  }
  try {
    st.ScanBusy = true;
    bool ready = false;
    if (st.MiniNIR) {
      ready = acq.microNir() && acq.microNir()->Start();
      if (!ready) ctx.dialogs.ShowError("MicroNIR NOT found!");
    }
    SetFullScaleAxis(st, true);
    ResetZoomWithoutInGaAs(st);
    instrument::SetupCommonAxis(st);
    ctx.Repaint();
    if (!st.MiniNIR) ready = OpenLibrary(acq);
    if (ready) {
      st.DeviceOpen = true;
      st.Installed = true;
      st.ScanBusy = false;
      st.DeviceReady = true;
    } else {
      st.DisplayFrozen = true;
      if (!st.MiniNIR) ctx.dialogs.ShowInformation(kNoInstrumentText);
    }
  } catch (const std::exception&) {
    st.ScanBusy = true;
    ctx.dialogs.ShowError("Interface or driver setup problem...\r\rCheck port assignments.");
    st.Installed = false;
    st.DeviceOpen = false;
    ShutdownProgram(acq);
  }
}

void InitChannelsStep0(Acquisition& acq) {
  auto& st = acq.st;
  if (acq.startup.InstalledAtLoad || st.ShuttingDown) return;
  st.DeviceOpen = false;
  const bool ready = st.MiniNIR ? false : OpenLibrary(acq);
  if (ready) {
    st.DeviceReady = true;
    st.DeviceOpen = true;
    st.Installed = true;
    st.DisplayFrozen = false;
    st.ScanBusy = false;
    acq.instrument().SetupIntegrationSlider(acq.ctx);
  } else {
    st.DisplayFrozen = true;
    st.ScanBusy = true;
    st.Installed = true;
    ResetZoomWithoutInGaAs(st);
    SetFullScaleAxis(st, false);
    if (!st.MiniNIR) acq.ctx.dialogs.ShowInformation(kNoInstrumentText);
  }
}

void InitChannelSetup(Acquisition& acq) {
  auto& st = acq.st;
  auto& ctx = acq.ctx;
  auto* device = ctx.device;
  if (!st.DeviceReady || st.ShuttingDown || !device) return;
  auto& hooks = acq.instrument();

  int count = st.SpectroVer == 5 ? 1 : (st.MiniNIR ? 1 : device->DevCount());
  // More devices than channel rows cannot be served; the first eight are used.
  st.ChannelCount = std::clamp(count, 1, kMaxChannels);
  st.Multigraph = st.ChannelCount > 1;
  for (int ch = st.ChannelCount + 1; ch <= kMaxChannels; ++ch) st.ChannelAddress[ch] = 0;

  hooks.SetXTiming(ctx, st.XTimingLevel);

  if (st.SpectroVer != 5 && !st.MiniNIR) {
    device->Rate(10);
    if (st.ScansToAverage > 1) device->Update(1, st.BoxcarLevel, st.TempCompensation);
    int polls = 0;
    while (st.ScanBusy && polls < 20) {
      ctx.clock.Wait(10);
      ++polls;
    }
    if (st.ScanBusy) ctx.dialogs.ShowError("Startup problem1");
    st.ScanBusy = true;
    acq.SetTimerEnabled(false);
    for (int n = 1; n <= st.ChannelCount; ++n) {
      st.CurrentChannel = n;
      // Rate alone would reach the unit polled last, the previous channel's, leaving this
      // unit's first scan at its power-on time and the previous unit at 10 ms for good.
      device->RateOn(n, 10);
      if (!FirstScan(acq, n)) {
        ctx.dialogs.ShowError("Startup problem on chan" + std::to_string(n) + "\r\r" +
                              "Check if external trigger off");
        ShutdownProgram(acq);
        return;
      }
      hooks.LoadPotTable(ctx, n);
      // The unit's model: a fixed array decides the detector type, and a unit without the
      // records has no EEPROM to read.
      const auto model = device->Model(n);
      if (model && model->detectorType != 0) st.ChannelDetectorType[n] = model->detectorType;
      if (st.SpectroType == 3 && (!model || model->eeprom)) hooks.ReadUnitEeprom(ctx, n);
      if (st.ChannelDetectorType[n] == 3) hooks.SetXTiming(ctx, 0);
      if (st.Gain.GainTableKind[n] > 0) hooks.ApplyGain(ctx, n);
      device->RateOn(n, st.ChannelIntegrationMs[n]);
    }
    if (st.Gain.GainTableKind[1] <= 0 && st.Gain.GainTableKind[2] <= 0) hooks.HideGainMenus();
    acq.SetTimerEnabled(true);
    st.ScanBusy = false;
    const int kind = st.Gain.GainTableKind[std::clamp(st.CurrentChannel, 1, kMaxChannels)];
    if (kind == 1) device->New(3, 32, 0, 0);
    if (kind == 2) device->New(3, 128, 0, 0);
    if (kind > 0) device->New(2, 248, 0, 0);
  } else if (!st.MiniNIR) {
    device->Rate(st.ChannelIntegrationMs[1]);
  }
  if (!st.MiniNIR) device->Update(st.ScansToAverage, st.BoxcarLevel, st.TempCompensation);
  if (st.ChannelDetectorType[1] == 3) {
    hooks.SetXTiming(ctx, 0);
    hooks.DisableTimingEntries(true, false);
  }
  if (st.InGaAsNumPix > 0 && st.InGaAsChannel == 1 && st.SpectroVer == 1) {
    hooks.SetXTiming(ctx, 2);
    hooks.DisableTimingEntries(false, true);
  }
  if (st.ChannelCount > 1) st.Multigraph = true;
  // The time in force is the current channel's, which the unit was just sent; the general
  // saved time would otherwise be proposed, used for waits and sent again on a retry.
  if (!st.MiniNIR) {
    const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
    if (st.ChannelIntegrationMs[ch] > 0) st.IntegrationMs = st.ChannelIntegrationMs[ch];
  }
  if (st.ContinuousAcquisition) ApplyContinuousAcquisition(acq);
}

void InitChannels(Acquisition& acq) {
  // Step 0 has to run first, since on a first run it sets the DeviceReady that the set-up tests.
  InitChannelsStep0(acq);
  InitChannelSetup(acq);
}

void ShutdownProgram(Acquisition& acq, bool askNothing) {
  auto& st = acq.st;
  auto& ctx = acq.ctx;
  if (acq.startup.ShutdownRan) return;
  acq.startup.ShutdownRan = true;
  st.ShuttingDown = true;

  if (st.DisplayFrozen) {
    st.SnapshotOn = false;
    // The saved mode must be a live one.
    state::SetMeasurementMode(ctx, state::ModeScope);
    acq.program().SetScanTimerInterval(st.TimerIntervalMs);
    st.DisplayFrozen = false;
    ctx.Repaint();
    if (!askNothing)
      ctx.dialogs.Message(MessageKind::Confirmation, "", "Exiting program... ", platform::kOk);
  }
  if (st.ChannelCount == 1) {
    const int type = st.ChannelDetectorType[1];
    if (type == 2 || type == 4 || type == 5 || type == 6) {
      st.ZoomStart = 0;
      st.ZoomEnd = 2048;
      st.ZoomWidth = 2048;
      st.Zoomed = false;
    }
  }
  st.ScanBusy = true;
  acq.SetTimerEnabled(false);
  st.Wavelength.Coefficients[1] = st.Wavelength.Channel1Backup;

  // A settings or memory file that cannot be written must not keep the library open.
  try {
    if (acq.startup.SaveSettingsAtExit) instrument::SaveSettings(st, ctx.installDir);
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
  }
  try {
    if (acq.startup.SaveMemoryAtExit && st.StoresAllocated()) files::SaveDarkRefMemory(ctx);
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
  }
  st.FreeStores();
  acq.program().CloseHelperWindows();
  if (ctx.device && acq.startup.LibraryInitialised) {
    ctx.device->Close();
    acq.startup.LibraryInitialised = false;
  }
  if (acq.microNir()) acq.microNir()->Close();
  acq.startup.ApplicationEnded = true;
  acq.program().EndApplication();
}

}  // namespace veridan::acquisition
