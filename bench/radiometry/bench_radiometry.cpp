// The factor rebuild from an ICF, and one radiometric scan's processing, readout and photon
// weights (the per-scan goal is 20 us).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/number_format.h"
#include "core/acquisition/processing.h"
#include "core/platform/unattended_dialogs.h"
#include "core/radiometry/radiometry.h"
#include "tests/support/virtual_clock.h"

namespace veridan::radiometry {
namespace {

// A complete radiometric set-up on channel 1 in its own temporary folder. The order of the members
// matters: ctx refers to st, dialogs and clock, so they come before it, and acq is destroyed
// before the rad it points to.
struct Rig {
  std::filesystem::path dir;
  state::InstrumentState st;
  platform::UnattendedDialogs dialogs;
  testing::VirtualClock clock;
  state::Context ctx{st, dialogs, clock, {}};
  Radiometer rad;
  std::unique_ptr<acquisition::Acquisition> acq;
  Spectrum counts{};

  explicit Rig(bool mmole) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veridan-bench-XXXXXX").string();
    // mkdtemp writes the unique name into the pattern itself, which is why the pattern is a
    // modifiable string.
    dir = mkdtemp(pattern.data());
    ctx.installDir = dir;
    st.AllocateStores(false);
    // 280 .. 1305 nm, so the photon weights run over their full band.
    st.Wavelength.Coefficients[1] = {0.5, 0.0, 280.0, 0.0};
    st.ChannelIntegrationMs.fill(100);
    st.ChannelCalIntegrationMs.fill(100);
    std::ofstream icf(dir / "KV1.icf", std::ios::binary);
    icf << "\" File: KV1.icf\r\n";
    // The wavelengths follow the same 280 + 0.5 * i rule as the coefficients above, so each line
    // matches a pixel. The factors cycle through 1e-4 to 7e-4.
    for (int i = 0; i <= kLastPixel; ++i) {
      icf << common::FormatW6(280.0 + 0.5 * i) << "  " << common::FormatE5(1e-4 * (1 + i % 7))
          << "\r\n";
    }
    // Closed here so that the whole text is on disk before a calibration load reads it.
    icf.close();
    std::filesystem::copy_file(std::filesystem::path(VERIDAN_DATA_DIR) / "KVRQE.dat",
                               dir / "KVRQE.dat");
    // The two objects need each other: the acquisition takes the radiometer's address through its
    // ports when it is built, and the radiometer is attached once the acquisition exists.
    acquisition::AcquisitionPorts ports;
    ports.radiometry = &rad;
    acq = std::make_unique<acquisition::Acquisition>(ctx, ports);
    rad.Attach(*acq);
    st.MeasurementMode = state::ModeRadiometric;
    st.MmoleMode = mmole;
    // The dark equals the floor of 1000 under the counts, so what stands above it is a bell curve
    // of 20000 counts centred on pixel 900.
    st.DarkSpectra[1].fill(1000);
    for (int i = 0; i <= kLastPixel; ++i)
      counts[i] = 1000 + 20000 * std::exp(-std::pow((i - 900) / 500.0, 2));
  }
  ~Rig() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_LoadIrradianceCalibration(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  for (auto _ : state) {
    // Cleared so that no iteration can rely on the load made by the one before.
    rig.st.IcfLoaded[1] = false;
    benchmark::DoNotOptimize(rig.rad.LoadIrradianceCalibration(rig.ctx, 1));
  }
}
BENCHMARK(BM_LoadIrradianceCalibration)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ProcessSpectrum in mode 5 runs RadiometricReadout (and PhotonWeights in umol) itself.
void BM_RadiometricScan(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  rig.rad.LoadIrradianceCalibration(rig.ctx, 1);
  for (auto _ : state) {
    *rig.st.WorkSpectrum = rig.counts;
    // ProcessSpectrum is handed the work spectrum itself, so the counts are copied in afresh above
    // and this flag is cleared, giving each iteration the same start.
    rig.acq->processing.ProcessedThisTick = false;
    acquisition::ProcessSpectrum(*rig.acq, *rig.st.WorkSpectrum);
    benchmark::ClobberMemory();
  }
  // Reports results of the last iteration beside the timing, so a change in the numbers shows up
  // as well as a change in speed.
  state.counters["readout"] = rig.st.Radiometric.RadReadout;
  state.counters["YPF"] = rig.st.Radiometric.YpfValue;
}
BENCHMARK(BM_RadiometricScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veridan::radiometry
