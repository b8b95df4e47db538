// Recording ports and a small fixture that wires an acquisition engine to the test doubles.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/acquisition/acquisition.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veridan-acq-XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer it is given, so it needs a writable
    // string, and it returns a pointer into that buffer. Assigning to path_ copies the name before
    // pattern goes away.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec; a filesystem exception leaving
    // a destructor would end the test program.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Action calls are logged by name in call order, so a test can compare whole sequences. The two
// queries, StatusLineText and LargestDisplayedValue, answer without adding to the log.
class RecordingDisplay : public acquisition::Display {
 public:
  explicit RecordingDisplay(state::InstrumentState& st) : st_(st) {}
  std::vector<std::string> log;
  Spectrum lastPlot{};
  int plots = 0;
  std::string status = "Wave: 500.00nm";

  void PlotTrace(const Spectrum& s) override {
    // The channel is read from the shared state at the moment of the call, so the entry shows
    // which channel was current when the plot happened.
    log.push_back("PlotTrace(" + std::to_string(st_.CurrentChannel) + ")");
    lastPlot = s;
    ++plots;
  }
  void DrawCursor() override { log.push_back("DrawCursor"); }
  void UpdateStatusLine() override { log.push_back("UpdateStatusLine"); }
  std::string StatusLineText() override { return status; }
  void DrawAutoGrowthMark() override { log.push_back("DrawAutoGrowthMark"); }
  double LargestDisplayedValue(const Spectrum& s) override {
    // The maximum is taken over the full spectrum, with no regard to a zoom or pixel range.
    return *std::max_element(s.begin(), s.end());
  }
  // The snapshot command's effect on the shared state: take or release.
  void Snapshot() override {
    log.push_back("Snapshot");
    // Either flag alone counts as a snapshot being held, so DisplayFrozen without SnapshotOn leads
    // to a release, not a second take.
    if (st_.DisplayFrozen || st_.SnapshotOn) {
      st_.SnapshotOn = false;
      st_.DisplayFrozen = false;
      // Only the release touches ScanBusy; taking a snapshot leaves it as it was.
      st_.ScanBusy = false;
    } else {
      st_.SnapshotOn = true;
      st_.DisplayFrozen = true;
    }
  }
  void RecomputeYScale() override { log.push_back("RecomputeYScale"); }
  void RunZoomCommand() override { log.push_back("RunZoomCommand"); }

 private:
  state::InstrumentState& st_;
};

// The log holds actions only. The two yes-or-no queries return the public flags, which start as
// true, so a test clears one to follow the other branch.
class RecordingApplications : public acquisition::ApplicationFeed {
 public:
  std::vector<std::string> log;
  bool lightMonitorRunning = true;
  bool modelLoaded = true;
  void DoColorCielab() override { log.push_back("DoColorCielab"); }
  void DoColorLight() override { log.push_back("DoColorLight"); }
  void DoChem() override { log.push_back("DoChem"); }
  void DoSpecIdLibrarySearch() override { log.push_back("DoSpecIdLibrarySearch"); }
  void DoSpecIdLibs() override { log.push_back("DoSpecIdLibs"); }
  bool LightMonitorRunning() override { return lightMonitorRunning; }
  void DoUVM() override { log.push_back("DoUVM"); }
  bool ChemometricModelLoaded() override { return modelLoaded; }
  void DoCM() override { log.push_back("DoCM"); }
  void WaveRatioReadout() override { log.push_back("WaveRatioReadout"); }
  void ShowChemometricAnalyzer() override { log.push_back("ShowChemometricAnalyzer"); }
  void ShowLibrarySearch() override { log.push_back("ShowLibrarySearch"); }
  void ShowLightMonitorModal() override { log.push_back("ShowLightMonitorModal"); }
};

// Timer requests are only written down and nothing ever fires, so a test has to drive the scan
// steps itself.
class RecordingProgram : public acquisition::ProgramHost {
 public:
  std::vector<std::string> log;
  void SetScanTimerEnabled(bool on) override { log.push_back(on ? "TimerOn" : "TimerOff"); }
  void SetScanTimerInterval(int ms) override {
    log.push_back("Interval(" + std::to_string(ms) + ")");
  }
  void InstallExitHook() override { log.push_back("InstallExitHook"); }
  void EndApplication() override { log.push_back("EndApplication"); }
  void CloseHelperWindows() override { log.push_back("CloseHelperWindows"); }
};

// Records port writes with the virtual time they happened at.
class RecordingPort : public platform::PortOutput {
 public:
  explicit RecordingPort(VirtualClock& clock) : clock_(clock) {}
  // The trailing underscore keeps the type name apart from the Write method of the same class.
  struct Write_ {
    int port;
    int value;
    std::int64_t atMs;
  };
  std::vector<Write_> writes;
  void Write(int port, std::uint8_t value) override {
    // The clock is read during the write, so the difference between two atMs values is the virtual
    // time that passed between them.
    writes.push_back({port, value, clock_.MonotonicMs()});
  }

 private:
  VirtualClock& clock_;
};

class CountingRepainter : public state::Repainter {
 public:
  int count = 0;
  void Repaint() override { ++count; }
};

// A radiometry seam whose conversion vector is whatever the test put in the reference row.
class ReadyRadiometry : public acquisition::Radiometry {
 public:
  int readoutUpdates = 0;
  // Reports success without touching the context, which leaves the reference row exactly as the
  // test filled it.
  bool LoadIrradianceCalibration(state::Context&, int) override { return true; }
  void UpdateReadouts(state::Context&) override { ++readoutUpdates; }
};

// One engine over the test doubles, with stores allocated and a temporary install folder.
struct EngineFixture {
  // Declaration order matters, because members are built from top to bottom: display needs st,
  // port needs clock, and ctx needs all of its parts including the folder. acq comes last and is
  // destroyed first, so what it refers to outlives it.
  TempDir dir;
  state::InstrumentState st;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  RecordingDevice device;
  CountingRepainter repainter;
  RecordingDisplay display{st};
  RecordingApplications apps;
  RecordingProgram program;
  RecordingPort port{clock};
  state::Context ctx{st, dialogs, clock, dir.path(), &device, &repainter};
  acquisition::Acquisition acq{ctx, Ports()};

  // Runs after all members exist, so the stores are allocated only once the engine has been
  // constructed.
  EngineFixture() { st.AllocateStores(true); }

  // Hands out addresses of this fixture's own members, so the result is valid only while the
  // fixture lives. Fields not set here keep their defaults.
  acquisition::AcquisitionPorts Ports() {
    acquisition::AcquisitionPorts p;
    p.display = &display;
    p.applications = &apps;
    p.program = &program;
    p.muxPort = &port;
    return p;
  }

  // Scan calls made so far, by channel number, in order.
  std::vector<int> ScannedChannels() const {
    std::vector<int> out;
    // Entries that do not begin with "Scan(" are skipped. The number starts at index 5 and stoi
    // stops at the first non-digit, so an entry starting "Scan(3" yields 3.
    for (const auto& c : device.calls)
      if (c.rfind("Scan(", 0) == 0) out.push_back(std::stoi(c.substr(5)));
    return out;
  }
};

}  // namespace veridan::testing
