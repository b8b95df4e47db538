// One DoChem and one DoUVM per scan, with their drawing on a canvas that draws nothing: the
// prediction at one wavelength, and the light monitor's heaviest mode (UV-Europe in effective
// watts: band integrals, erythema sums and the exposure time over about 900 whole nm).
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/applications/feed.h"
#include "core/platform/unattended_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::applications {
namespace {

// All drawing calls are empty overrides, so the benchmarks time the calculation, the formatting
// and the calls themselves but no rasterising. The size is fixed, so positions derived from it do
// not change between runs.
class NullCanvas : public graph::Canvas {
 public:
  int Width() const override { return 900; }
  int Height() const override { return 600; }
  void SetPen(graph::Colour, int, graph::PenStyle, graph::PenMode) override {}
  void SetBrush(graph::Colour, bool) override {}
  void SetFont(const graph::Font&) override {}
  void Line(int, int, int, int) override {}
  void Polyline(const graph::Point*, int) override {}
  void Rectangle(int, int, int, int) override {}
  void FillRect(int, int, int, int, graph::Colour) override {}
  void Text(int, int, const std::string&) override {}
  // Width is 7 per byte, not per glyph: a six-byte string such as "520 nm" measures 42 by 13. It
  // depends on the length alone, so no font needs to be installed.
  graph::TextSize TextExtent(const std::string& t) override {
    return {7 * static_cast<int>(t.size()), 13};
  }
  bool StretchImage(const std::filesystem::path&, int, int, int, int) override { return false; }
};

class NullView : public ApplicationView {
 public:
  NullCanvas canvas;
  graph::Canvas& Canvas() override { return canvas; }
  void SetStatusText(const std::string&) override {}
};

class Host : public ApplicationHost {
 public:
  std::filesystem::path DataFolder() override { return "/tmp"; }
  std::string DateTimeText() override { return {}; }
};

// Members are built in the order declared: ctx takes st, dialogs and clock, and apps takes ctx and
// host, so those must stay above them. The constructor body runs last, when apps already exists
// but the stores are not yet allocated.
struct Rig {
  Rig() {
    st.AllocateStores(false);
    // Must follow AllocateStores, because the loop writes through WorkSpectrum. The values swing
    // between 0.1 and 0.9, so no pixel is zero or negative.
    for (int i = 0; i < kSpectrumLength; ++i) {
      (*st.WorkSpectrum)[i] = static_cast<float>(0.5 + 0.4 * std::sin(i / 200.0));
    }
    st.MeasurementMode = state::ModeRadiometric;
    st.PersistLevel = 2;
    // 200..1100 nm across the detector.
    st.Wavelength.Coefficients[1] = {0.44, 0, 198.0, 0};
  }
  state::InstrumentState st;
  platform::UnattendedDialogs dialogs;
  testing::VirtualClock clock;
  // The first null is the device slot: no spectrometer is attached, and the benchmarks work on the
  // spectrum filled in above.
  state::Context ctx{st, dialogs, clock, "/tmp", nullptr, nullptr};
  Host host;
  NullView view;
  ApplicationSet apps{ctx, host};
};

void BM_DoChem(benchmark::State& state) {
  Rig rig;
  auto& chem = rig.apps.chem;
  chem.view = &rig.view;
  chem.method.MethWAVE = 520;
  chem.method.MethA = 0.05f;
  chem.method.MethB = 0.1f;
  // Set by hand together with the wavelength and the two coefficients, so the prediction has a
  // method without one being loaded or calibrated first.
  chem.MethodReady = true;
  for (auto _ : state) {
    rig.apps.DoChem();
    benchmark::DoNotOptimize(chem.Smoothed);
  }
}
BENCHMARK(BM_DoChem);

// The mode and the effective flag are bound at registration by BENCHMARK_CAPTURE. One rig serves
// the whole loop, so any state the monitor keeps carries over from tick to tick.
void BM_DoUVM(benchmark::State& state, lightmon::MonitorMode mode, bool effective) {
  Rig rig;
  auto& lm = rig.apps.lightMonitor;
  lm.view = &rig.view;
  lightmon::LightMonitorActivate(lm);
  // The two setters come after activation, so the mode and unit given here are the ones in force
  // when the timed loop starts.
  lightmon::SetMonitorMode(lm, mode);
  lightmon::SetEffective(lm, effective);
  for (auto _ : state) {
    rig.apps.DoUVM();
    benchmark::DoNotOptimize(lm.values.pos[8]);
  }
}
BENCHMARK_CAPTURE(BM_DoUVM, uv_europe_effective, lightmon::MonitorMode::UvEurope, true);
BENCHMARK_CAPTURE(BM_DoUVM, solar, lightmon::MonitorMode::Solar, false);

}  // namespace
}  // namespace veridan::applications
