// One DoColor of each colour window per scan: table lookups through the wavelength
// functions, the arithmetic, the result text and the diagram's per-tick drawing (on a canvas
// that draws nothing), with the CCT search over the whole Planckian table.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/applications/feed.h"
#include "core/platform/unattended_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::applications {
namespace {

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
  graph::TextSize TextExtent(const std::string& t) override {
    return {7 * static_cast<int>(t.size()), 13};
  }
  bool StretchImage(const std::filesystem::path&, int, int, int, int) override { return false; }
};

// Unlike the empty canvas calls, the status text is really stored, so one string assignment per
// status update is part of the measured time.
class NullView : public ApplicationView {
 public:
  NullCanvas canvas;
  std::string status;
  graph::Canvas& Canvas() override { return canvas; }
  void SetStatusText(const std::string& text) override { status = text; }
};

class Host : public ApplicationHost {
 public:
  std::filesystem::path DataFolder() override { return "/tmp"; }
  std::string DateTimeText() override { return {}; }
};

// Both colour windows draw into the same view, which works because a benchmark ticks only one of
// them. The view pointers refer to a member of the rig, so the rig must outlive the use of apps.
struct Rig {
  Rig() {
    st.AllocateStores(false);
    // The levels run between 10 and 90 with a period of about 1257 pixels (200 times 2 pi), so the
    // colour sums get a smooth, positive, uneven spectrum.
    for (int i = 0; i < kSpectrumLength; ++i) {
      (*st.WorkSpectrum)[i] = static_cast<float>(50 + 40 * std::sin(i / 200.0));
    }
    apps.colour.cielabView = &view;
    apps.colour.lightView = &view;
  }
  state::InstrumentState st;
  platform::UnattendedDialogs dialogs;
  testing::VirtualClock clock;
  state::Context ctx{st, dialogs, clock, VERIDAN_DATA_DIR, nullptr, nullptr};
  Host host;
  NullView view;
  ApplicationSet apps{ctx, host};
};

void BM_DoColorCielab(benchmark::State& state) {
  Rig rig;
  // The redraw is requested once, for the untimed tick below. The timed loop does not raise the
  // flag again, so it measures repeated ticks and not the first one with its file reading.
  rig.apps.colour.ColorRedrawPending = true;
  rig.apps.DoColorCielab();  // the first tick reads the tables
  for (auto _ : state) {
    rig.apps.DoColorCielab();
    benchmark::DoNotOptimize(rig.apps.colour.cielab.Result.L);
  }
}
BENCHMARK(BM_DoColorCielab);

void BM_DoColorLight(benchmark::State& state) {
  Rig rig;
  // Create, activate, request the redraw, then one untimed tick: the loop starts only when the
  // window's set-up is behind it.
  colour::LightCreate(rig.apps.colour);
  colour::LightActivate(rig.apps.colour);
  rig.apps.colour.ColorRedrawPending = true;
  rig.apps.DoColorLight();
  for (auto _ : state) {
    rig.apps.DoColorLight();
    benchmark::DoNotOptimize(rig.apps.colour.light.Cct);
  }
  // A temperature still at 0 means the search gave no result, and the timing would describe a tick
  // that skipped the work. The test stands after the loop so that it adds nothing to the measured
  // time.
  if (rig.apps.colour.light.Cct == 0) state.SkipWithError("no CCT computed");
}
BENCHMARK(BM_DoColorLight);

// Times the search alone, at one fixed point. Only LightCreate runs before Locus is used, so the
// table has to be complete after that call, without activation or a tick.
void BM_CctSearch(benchmark::State& state) {
  Rig rig;
  colour::LightCreate(rig.apps.colour);
  const auto& locus = rig.apps.colour.light.Locus;
  double u = 0.2, v = 0.31;
  for (auto _ : state) {
    benchmark::DoNotOptimize(colour::CctFromUv(locus, u, v));
    // Makes the compiler assume memory has changed, so the table is read again in each pass and
    // the search cannot be moved out of the loop.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CctSearch);

}  // namespace
}  // namespace veridan::applications
