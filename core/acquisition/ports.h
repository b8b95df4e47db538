// Interfaces through which the scan cycle reaches the graph, the application windows, the
// radiometric calibration, the program's window and timer, and the instrument set-up
// operations owned by other subsystems. Every port has a do-nothing form for headless use.
#pragma once

#include <string>

#include "core/state/context.h"

namespace veridan::acquisition {

// The graph and status line of the main window. (Full repaints go through the context's
// Repainter.)
class Display {
 public:
  virtual ~Display() = default;
  // Draws `spectrum` as the current channel's trace (also refreshes the status line).
  virtual void PlotTrace(const Spectrum& spectrum) = 0;
  virtual void DrawCursor() = 0;
  virtual void UpdateStatusLine() = 0;
  // The status line's current text (spectrum files carry it as their second header line).
  virtual std::string StatusLineText() = 0;
  // The red mark left of the Y axis drawn when the axis grew on its own.
  virtual void DrawAutoGrowthMark() = 0;
  // Largest value the current trace shows (the Y axis auto-growth compares it).
  virtual double LargestDisplayedValue(const Spectrum& spectrum) = 0;
  // The snapshot command: takes a snapshot of a live display or releases a frozen one.
  virtual void Snapshot() = 0;
  // Lets the window system process pending events once.
  virtual void ProcessMessages() {}
  // Recomputes the Y scale from YTop/YBottom, and runs the zoom command (graph interaction).
  virtual void RecomputeYScale() {}
  virtual void RunZoomCommand() {}
  // What drawing leaves in WorkSpectrum without drawing: in multi-graph operation the current
  // channel's trace on the common axis (applications read it after the trace).
  virtual void ResampleTrace() {}
  // Redraws the current trace of a frozen display.
  virtual void RedrawTrace() {}
  // Clears the loaded file name shown in the window title.
  virtual void ClearLoadedFileName() {}
};

// Per-scan entry points of the application windows, fed in the order the scan cycle names.
class ApplicationFeed {
 public:
  virtual ~ApplicationFeed() = default;
  virtual void DoColorCielab() = 0;
  virtual void DoColorLight() = 0;
  virtual void DoChem() = 0;
  virtual void DoSpecIdLibrarySearch() = 0;
  virtual void DoSpecIdLibs() = 0;
  virtual bool LightMonitorRunning() = 0;
  virtual void DoUVM() = 0;
  virtual bool ChemometricModelLoaded() = 0;
  virtual void DoCM() = 0;
  // The wave-ratio readout drawn after each trace while it is switched on.
  virtual void WaveRatioReadout() = 0;
  // Edition windows opened by the scan cycle.
  virtual void ShowChemometricAnalyzer() = 0;
  virtual void ShowLibrarySearch() = 0;
  // Light monitor window shown modally by the reference command in radiometric mode.
  virtual void ShowLightMonitorModal() = 0;
  // While true, the spectral-ID window holds its library set and the scan cycle must not
  // overwrite it.
  virtual bool SpectralIdLibraryFrozen() { return false; }
};

// The radiometric calibration seam: builds the channel's conversion vector into its
// reference row and updates the readouts.
class Radiometry {
 public:
  virtual ~Radiometry() = default;
  // True when the channel's conversion vector is ready in ReferenceSpectra[channel]; false
  // after reporting the failure (which also switches the mode back to Scope).
  virtual bool LoadIrradianceCalibration(state::Context& ctx, int channel) = 0;
  virtual void UpdateReadouts(state::Context& ctx) = 0;
  // The ratio of the spectrum at two wavelengths, drawn where the readout goes outside the
  // radiometric mode while the wave-ratio display is on.
  virtual void WaveRatioReadout(state::Context&) {}
};

// Until radiometric calibrations can be built, every calibration is reported missing the way
// a missing calibration file is: message, Scope mode, repaint.
class MissingCalibrationRadiometry : public Radiometry {
 public:
  bool LoadIrradianceCalibration(state::Context& ctx, int channel) override;
  void UpdateReadouts(state::Context&) override {}
};

// The program around the core: window, timer, exit hook and the modeless helper windows.
class ProgramHost {
 public:
  virtual ~ProgramHost() = default;
  virtual void SetScanTimerEnabled(bool enabled) = 0;
  virtual void SetScanTimerInterval(int ms) = 0;
  // Arranges for the shutdown sequence to run when the process ends by another route.
  virtual void InstallExitHook() = 0;
  // Ends the application and closes the main window (after the shutdown sequence).
  virtual void EndApplication() = 0;
  // Closes the chemometric analyzer window and the serial-link window when open.
  virtual void CloseHelperWindows() = 0;
  // A short confirmation for the user ("Dark stored for channel 1"), shown beside the readout.
  virtual void Notify(const std::string& text) { (void)text; }
};

// A program without a window or timer: headless runs drive the ticks themselves.
class NullProgramHost : public ProgramHost {
 public:
  void SetScanTimerEnabled(bool) override {}
  void SetScanTimerInterval(int) override {}
  void InstallExitHook() override {}
  void EndApplication() override {}
  void CloseHelperWindows() override {}
};

// Instrument set-up operations of other subsystems that start-up calls per channel.
class InstrumentHooks {
 public:
  virtual ~InstrumentHooks() = default;
  // Timing resolution level (and its device call); the default sets the level and sends it.
  virtual void SetXTiming(state::Context& ctx, int level);
  // DigPOT.dat (read once per run, into channel 1's table).
  virtual void LoadPotTable(state::Context& ctx, int channel);
  // The unit's EEPROM records: coefficients, codes, options, pots, hot-pixel map.
  virtual void ReadUnitEeprom(state::Context& ctx, int channel);
  // Sends the current gain level's pots and records it as the channel's level.
  virtual void ApplyGain(state::Context& ctx, int channel);
  virtual void HideGainMenus() {}
  virtual void SetupIntegrationSlider(state::Context&) {}
  // Timing menu restrictions: entries 2 and 3 off, or the whole submenu off.
  virtual void DisableTimingEntries(bool /*entries2And3*/, bool /*wholeMenu*/) {}
};

// The episodic capture's per-scan step.
// Sees every processed spectrum of a channel right after processing (the broker publisher).
// Called on the scan cycle's thread; must return at once.
class SpectrumListener {
 public:
  virtual ~SpectrumListener() = default;
  virtual void OnProcessedSpectrum(state::Context& ctx, int channel, const Spectrum& work) = 0;
};

class EpisodeHooks {
 public:
  virtual ~EpisodeHooks() = default;
  virtual void EpisodeStep(state::Context& ctx, int channel) = 0;
};

}  // namespace veridan::acquisition
