// The acquisition engine's runtime: the context, the ports and the members of the scan cycle,
// processing and capture that live beside the shared instrument state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/acquisition/controls_state.h"
#include "core/acquisition/ports.h"
#include "core/files/spectrum_file.h"
#include "core/instrument/micronir.h"
#include "core/platform/port_output.h"
#include "core/platform/sound.h"
#include "core/state/context.h"

namespace veridan::acquisition {

// Where each pixel of a channel finds its wavelength on the drift channel: the pair of pixels
// and the fraction between them, as the wavelength lookup computes it. Rebuilt only when either
// calibration changes, so drift correction against a channel costs no root per pixel.
struct DriftLookupPlan {
  bool Valid = false;
  int Channel = 0, DriftChannel = 0;
  bool Clamp = false;
  state::WavelengthCoefficients Own{}, Other{};
  std::array<std::int16_t, kSpectrumLength> Low{}, High{};  // Low -1: out of range
  std::array<float, kSpectrumLength> Fraction{};
};

struct ProcessingState {
  bool ProcessedThisTick = false;
  bool DriftMode = true;  // true: delta from a base reference; false: absolute
  bool SymmetricCopyDue = true;
  bool WaveRatioOn = false;
  float WaveRatioA = 260.0f;
  float WaveRatioB = 280.0f;
  PerChannel<bool> SaturationBlink{};
  DriftLookupPlan DriftPlan;
};

struct ScanCycleState {
  bool RepaintPending = false;
  std::string OemName;  // edition name (key OEMname)
  bool TimerEnabled = false;
  // Episodic capture members the cycle drives (owned by the episodic capture).
  bool EpisodicActive = false;
  bool DelayRunning = false;
  int EpisodeDelayMs = 0;
  int DelayElapsedMs = 0;
  bool FifoBurst = false;
  int EpisodeCount = 0;
  PerChannel<int> EpisodesLeft{};
  // Continuous acquisition: every delivered spectrum is processed, each channel's trace is
  // drawn at most once per screen frame (the newest one), and counts feed the rate readout.
  int DrawIntervalMs = 16;
  PerChannel<std::int64_t> LastDrawMs = [] {
    PerChannel<std::int64_t> v{};
    v.fill(INT64_MIN / 2);
    return v;
  }();
  PerChannel<bool> DrawPending{};
  bool CaptureRequestSeen = false;
  // The library's answer to the last poll of the sequence (platform::kScan...).
  int LastScanResult = 0;
  PerChannel<std::uint64_t> Acquired{};
  PerChannel<std::uint64_t> Drawn{};
  // A unit that delivers nothing for much longer than its exposure is said to be away in the
  // status line, and for a few seconds that it is back (clock milliseconds; 0 = not yet).
  PerChannel<std::int64_t> LastAnswerMs{};
  PerChannel<bool> NotAnswering{};
  int AnsweringAgainChannel = 0;
  std::int64_t AnsweringAgainUntilMs = 0;
};

struct StartupState {
  bool InstalledAtLoad = true;
  bool LibraryInitialised = false;
  bool ShutdownRan = false;
  bool ApplicationEnded = false;
  bool SpectralIdSearchEnabled = false;  // allocates the library slots at start-up
  bool SpectralIdSearchAvailable = false;
  // What shutdown writes back. Settings that could not be read are never saved over; a
  // headless run leaves the user's settings alone unless asked.
  bool SaveSettingsAtExit = true;
  bool SaveMemoryAtExit = true;
  // Runs right after the settings are loaded (a one-run choice of the command-line tool).
  std::function<void(state::InstrumentState&)> AfterLoadSettings;
  // Problems found reading kv.ini and the dark/reference memory at start-up (already shown).
  std::vector<std::string> SettingsProblems;
};

struct CaptureState {
  bool DarkCancelled = false;
};

// Ports the engine talks through; null entries are replaced by do-nothing forms.
struct AcquisitionPorts {
  Display* display = nullptr;
  ApplicationFeed* applications = nullptr;
  Radiometry* radiometry = nullptr;
  ProgramHost* program = nullptr;
  InstrumentHooks* instrument = nullptr;
  EpisodeHooks* episodes = nullptr;
  SpectrumListener* spectra = nullptr;  // optional, like episodes
  platform::PortOutput* muxPort = nullptr;
  platform::Sound* sound = nullptr;
  ControlsView* controls = nullptr;
  // The serial MicroNIR link, used instead of the device library when MiniNIR is set.
  instrument::MicroNirLink* microNir = nullptr;
};

class Acquisition {
 public:
  Acquisition(state::Context& context, AcquisitionPorts ports = {});
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;

  state::Context& ctx;
  state::InstrumentState& st;

  Display& display() { return *ports_.display; }
  ApplicationFeed& applications() { return *ports_.applications; }
  Radiometry& radiometry() { return *ports_.radiometry; }
  ProgramHost& program() { return *ports_.program; }
  InstrumentHooks& instrument() { return *ports_.instrument; }
  EpisodeHooks* episodes() { return ports_.episodes; }
  SpectrumListener* spectra() { return ports_.spectra; }
  platform::PortOutput& muxPort() { return *ports_.muxPort; }
  ControlsView& controlsView() { return *ports_.controls; }
  instrument::MicroNirLink* microNir() { return ports_.microNir; }
  // Adapter that lets the spectrum file functions reach the display and the sound port.
  files::FileHost& fileHost() { return fileHost_; }

  // Plays a wave file of the install folder when it exists.
  void PlaySound(const std::string& name);
  // Switches a multiplexer position on or off.
  void SwitchMux(int position, bool switchOff);
  // Enables or disables Timer1 and remembers it.
  void SetTimerEnabled(bool enabled);

  ProcessingState processing;
  ScanCycleState cycle;
  StartupState startup;
  CaptureState capture;
  ControlsState controls;
  files::FileState files;

 private:
  class FileHostAdapter : public files::FileHost {
   public:
    explicit FileHostAdapter(Acquisition& acq) : acq_(acq) {}
    std::string StatusLineText() override { return acq_.display().StatusLineText(); }
    void DrawWorkSpectrum() override;
    void RepaintAll() override { acq_.ctx.Repaint(); }
    void PlayWave(const std::filesystem::path& file) override;

   private:
    Acquisition& acq_;
  };

  AcquisitionPorts ports_;
  FileHostAdapter fileHost_{*this};
};

}  // namespace veridan::acquisition
