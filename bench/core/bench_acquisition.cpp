// ProcessSpectrum per measurement mode with the heaviest options, and one full scan tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "core/acquisition/processing.h"
#include "core/acquisition/scan_cycle.h"
#include "core/platform/unattended_dialogs.h"
#include "tests/support/ready_device.h"
#include "tests/support/virtual_clock.h"

namespace veridan::acquisition {
namespace {

using QuietDialogs = platform::UnattendedDialogs;

using InstantClock = testing::VirtualClock;

using testing::ReadyDevice;

// Keeps what a graph would need from each trace, without drawing.
class RecordingDisplay : public Display {
 public:
  // Keeps one sample and a count. BM_DoScanTick uses the sample as its visible result and reports
  // the count, which shows whether its ticks really reached the display.
  void PlotTrace(const Spectrum& s) override {
    last = s[1000];
    ++plots;
  }
  void DrawCursor() override {}
  void UpdateStatusLine() override {}
  std::string StatusLineText() override { return {}; }
  void DrawAutoGrowthMark() override {}
  // Searches the whole trace on each call, so this cost stays in the scan tick although nothing is
  // drawn.
  double LargestDisplayedValue(const Spectrum& s) override {
    return *std::max_element(s.begin(), s.end());
  }
  void Snapshot() override {}
  float last = 0;
  long plots = 0;
};

// Reports the calibration as loaded without reading a file. BM_ProcessSpectrum puts the
// radiometric factors into the reference store itself.
class ReadyRadiometry : public Radiometry {
 public:
  bool LoadIrradianceCalibration(state::Context&, int) override { return true; }
  void UpdateReadouts(state::Context&) override {}
};

struct Rig {
  state::InstrumentState st;
  QuietDialogs dialogs;
  InstantClock clock;
  ReadyDevice device;
  RecordingDisplay display;
  ReadyRadiometry radiometry;
  state::Context ctx{st, dialogs, clock, "/nonexistent", &device, nullptr};
  // Ports() runs while the rig is still being built and hands out the addresses of display and
  // radiometry, so both must be declared above acq. The ports it does not set keep their defaults.
  Acquisition acq{ctx, Ports()};

  AcquisitionPorts Ports() {
    AcquisitionPorts p;
    p.display = &display;
    p.radiometry = &radiometry;
    return p;
  }
  Rig() {
    st.AllocateStores(false);
    st.StartupPhase = false;
    // The ranges keep the arithmetic away from its edge cases: the signal lies in 5000..35000, the
    // dark in 1000..1006 and the reference in 35000..45000. Signal minus dark is therefore at
    // least 3994 and reference minus dark at least 33994, so a ratio of the two is positive and
    // has a logarithm.
    for (int i = 0; i <= kLastPixel; ++i) {
      device.spectrum[i] = 20000 + 15000 * std::sin(i / 80.0f);
      st.DarkSpectra[1][i] = 1000 + (i % 7);
      st.ReferenceSpectra[1][i] = 40000 + 5000 * std::cos(i / 120.0f);
    }
    std::copy(device.spectrum.begin(), device.spectrum.end(), st.WorkSpectrum->begin());
    // The heaviest options: widest smoothing, drift removal, second symmetric derivative, log.
    st.SavGolLevel = 4;
    st.DerivativeOrder = 2;
    st.DerivativeType = 1;
    st.LogY = true;
    // The same field selects a channel in BM_ProcessSpectrumChannelDrift, where it is set to 2.
    st.DriftReference = 600;
    st.DriftCapturePending = true;
  }
};

void BM_ProcessSpectrum(benchmark::State& state) {
  Rig rig;
  rig.st.MeasurementMode = static_cast<int>(state.range(0));
  if (rig.st.MeasurementMode == state::ModeRadiometric) {
    // Radiometric mode gets small factors in place of the reference counts of about 40000. This is
    // done once, before the loop, since the loop restores only the work spectrum.
    for (float& v : rig.st.ReferenceSpectra[1]) v = 1e-4f;
  }
  for (auto _ : state) {
    // Processing changes the spectrum in place, so without this copy the second pass would smooth
    // and differentiate the first one's result. The copy is inside the timed loop and counts
    // towards the figure.
    std::copy(rig.device.spectrum.begin(), rig.device.spectrum.end(), rig.st.WorkSpectrum->begin());
    // No scan cycle runs here to start a new tick, so the flag is cleared by hand; otherwise a
    // pass could be taken for a repeat within the same tick.
    rig.acq.processing.ProcessedThisTick = false;
    ProcessSpectrum(rig.acq, *rig.st.WorkSpectrum);
    benchmark::DoNotOptimize(rig.st.WorkSpectrum->data());
  }
}
// One run for each mode from 1 to 5, each with its own rig, so no mode inherits the state of
// another.
BENCHMARK(BM_ProcessSpectrum)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);

// Drift against another channel looks up every pixel's wavelength on that channel.
void BM_ProcessSpectrumChannelDrift(benchmark::State& state) {
  Rig rig;
  rig.st.MeasurementMode = static_cast<int>(state.range(0));
  rig.st.ChannelCount = 2;
  rig.st.Multigraph = true;
  rig.st.ChannelAddress[2] = 2;
  // Channel 2 gets the calibration of channel 1, so a wavelength falls on the same pixel in both
  // and the lookups stay on the detector.
  rig.st.Wavelength.Coefficients[2] = rig.st.Wavelength.Coefficients[1];
  rig.st.ChannelSpectra[2]->fill(0.5f);
  rig.st.DriftReference = 2;
  for (auto _ : state) {
    std::copy(rig.device.spectrum.begin(), rig.device.spectrum.end(), rig.st.WorkSpectrum->begin());
    rig.acq.processing.ProcessedThisTick = false;
    ProcessSpectrum(rig.acq, *rig.st.WorkSpectrum);
    benchmark::DoNotOptimize(rig.st.WorkSpectrum->data());
  }
}
BENCHMARK(BM_ProcessSpectrumChannelDrift)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_DoScanTick(benchmark::State& state) {
  Rig rig;
  rig.st.MeasurementMode = state::ModeAbsorbance;
  for (auto _ : state) {
    // Needs neither the copy nor the flag reset of the benchmarks above: the whole cycle runs,
    // starting from the ready device.
    DoScan(rig.acq);
    benchmark::DoNotOptimize(rig.display.last);
  }
  // A total, not a rate. Compared with the iteration count, it tells how many of the ticks drew a
  // trace.
  state.counters["plots"] = static_cast<double>(rig.display.plots);
}
BENCHMARK(BM_DoScanTick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veridan::acquisition
