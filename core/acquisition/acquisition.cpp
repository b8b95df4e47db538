// The acquisition engine's ports with their do-nothing forms, and the default seams.
#include "core/acquisition/acquisition.h"

#include "core/acquisition/acquisition_controls.h"
#include "core/instrument/eeprom.h"
#include "core/instrument/gain.h"
#include "core/instrument/multiplexer.h"
#include "core/state/measurement_mode.h"

namespace veridan::acquisition {

namespace {

class NullDisplay : public Display {
 public:
  void PlotTrace(const Spectrum&) override {}
  void DrawCursor() override {}
  void UpdateStatusLine() override {}
  std::string StatusLineText() override { return {}; }
  void DrawAutoGrowthMark() override {}
  double LargestDisplayedValue(const Spectrum&) override { return 0; }
  void Snapshot() override {}
};

// The two yes/no questions answer false, so code that asks whether the light monitor runs or a
// model is loaded takes the path without them.
class NullApplications : public ApplicationFeed {
 public:
  void DoColorCielab() override {}
  void DoColorLight() override {}
  void DoChem() override {}
  void DoSpecIdLibrarySearch() override {}
  void DoSpecIdLibs() override {}
  bool LightMonitorRunning() override { return false; }
  void DoUVM() override {}
  bool ChemometricModelLoaded() override { return false; }
  void DoCM() override {}
  void WaveRatioReadout() override {}
  void ShowChemometricAnalyzer() override {}
  void ShowLibrarySearch() override {}
  void ShowLightMonitorModal() override {}
};

using NullProgram = NullProgramHost;

class NullPort : public platform::PortOutput {
 public:
  void Write(int, std::uint8_t) override {}
};

}  // namespace

bool MissingCalibrationRadiometry::LoadIrradianceCalibration(state::Context& ctx, int channel) {
  if (channel < 1 || channel > kMaxChannels || ctx.state.IcfLoaded[channel]) return true;
  const auto path = ctx.InstallFile("KV" + std::to_string(channel) + ".icf");
  ctx.dialogs.ShowError("Radiometer Calibration file not found: \r" + path.string());
  state::SetMeasurementMode(ctx, state::ModeScope);
  ctx.Repaint();
  return false;
}

void InstrumentHooks::SetXTiming(state::Context& ctx, int level) {
  // The namespace qualifier is essential: without it the name would find this member function
  // first instead of the free function that does the work.
  acquisition::SetXTiming(ctx, level);
}

// The channel is ignored, as the same table file is read whichever channel asks.
void InstrumentHooks::LoadPotTable(state::Context& ctx, int) {
  instrument::LoadDigPotFile(ctx);
}

void InstrumentHooks::ReadUnitEeprom(state::Context& ctx, int channel) {
  instrument::ReadUnitEeprom(ctx, channel);
}

void InstrumentHooks::ApplyGain(state::Context& ctx, int channel) {
  instrument::ApplyGain(ctx, channel);
  // Read after the call, so the channel records the level that is current once the gain has been
  // applied.
  ctx.state.Gain.GainLevel[channel] = ctx.state.Gain.CurrentGainLevel;
}

Acquisition::Acquisition(state::Context& context, AcquisitionPorts ports)
    : ctx(context), st(context.state), ports_(ports) {
  static NullDisplay nullDisplay;
  static NullApplications nullApplications;
  static MissingCalibrationRadiometry missingRadiometry;
  static NullProgram nullProgram;
  static InstrumentHooks defaultInstrument;
  static NullPort nullPort;
  static ControlsView nullControls;
  // Ports filled here can be dereferenced by the accessors without a test. The sound, episodes,
  // spectra and microNir ports stay null when not given, so their users have to check them.
  if (!ports_.display) ports_.display = &nullDisplay;
  if (!ports_.applications) ports_.applications = &nullApplications;
  if (!ports_.radiometry) ports_.radiometry = &missingRadiometry;
  if (!ports_.program) ports_.program = &nullProgram;
  if (!ports_.instrument) ports_.instrument = &defaultInstrument;
  if (!ports_.muxPort) ports_.muxPort = &nullPort;
  if (!ports_.controls) ports_.controls = &nullControls;
}

void Acquisition::PlaySound(const std::string& name) {
  if (!ports_.sound) return;
  std::error_code ec;
  const auto file = ctx.InstallFile(name);
  // The error_code form does not throw, so a path that cannot be examined counts as a missing file
  // and no sound is played.
  if (std::filesystem::exists(file, ec)) ports_.sound->PlayWave(file);
}

void Acquisition::SwitchMux(int position, bool switchOff) {
  instrument::SwitchMux(ctx, *ports_.muxPort, position, switchOff);
}

void Acquisition::SetTimerEnabled(bool enabled) {
  // The remembered flag and the host's timer change together here; switching the host's timer
  // directly would leave the flag out of date.
  cycle.TimerEnabled = enabled;
  program().SetScanTimerEnabled(enabled);
}

void Acquisition::FileHostAdapter::DrawWorkSpectrum() {
  // The work spectrum is a pointer that can still be empty, in which case nothing is drawn.
  if (acq_.st.WorkSpectrum) acq_.display().PlotTrace(*acq_.st.WorkSpectrum);
}

void Acquisition::FileHostAdapter::PlayWave(const std::filesystem::path& file) {
  if (acq_.ports_.sound) acq_.ports_.sound->PlayWave(file);
}

}  // namespace veridan::acquisition
