// Full repaint, PlotTrace of a 2051-point trace and the status line on a 1920 x 1080 QImage
// canvas.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <filesystem>

#include "core/graph/graph.h"
#include "core/platform/clock.h"
#include "core/platform/unattended_dialogs.h"
#include "gui/image_canvas.h"

namespace {

using namespace veridan;

using SilentDialogs = platform::UnattendedDialogs;

class QuietHost : public graph::GraphHost {
 public:
  int ToolbarHeight() override { return 32; }
  void SetStatusText(const std::string&) override {}
  void SetLabel1(const std::string&) override {}
  std::string TodayText() override { return "15.12.2026"; }
  void CommandStateChanged() override {}
  void SetSliderEnabled(bool) override {}
  void CopyWindowToClipboard() override {}
  bool PrintWindow() override { return true; }
  void SetPrintLayout(bool) override {}
  void CanvasChanged() override {}
};

struct Rig {
  state::InstrumentState st;
  SilentDialogs dialogs;
  platform::SystemClock clock;
  state::Context ctx{st, dialogs, clock, std::filesystem::temp_directory_path(), nullptr, nullptr};
  acquisition::Acquisition acq{ctx};
  gui::ImageCanvas canvas;
  QuietHost host;
  graph::Graph graph{acq, canvas, host};
  Rig() {
    st.AllocateStores(false);
    canvas.Resize(1920, 1080);
    auto& w = *st.WorkSpectrum;
    for (int p = 0; p <= kLastPixel; ++p) {
      w[p] = static_cast<float>(30000 + 20000 * std::sin(p / 150.0));
    }
    graph.g.CursorVisible = true;
  }
};

void BM_FullRepaint(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.graph.DoPaint();
    benchmark::DoNotOptimize(rig.canvas.Image().constBits());
  }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

void BM_PlotTrace2051(benchmark::State& state) {
  Rig rig;
  rig.graph.DoPaint();
  auto& w = *rig.st.WorkSpectrum;
  int k = 0;
  for (auto _ : state) {
    // A new spectrum every tick: the old polyline is erased and the new one drawn.
    w[(k * 37) % 2051] += (k & 1) ? 500.0f : -500.0f;
    ++k;
    rig.graph.PlotTrace(w);
    benchmark::DoNotOptimize(rig.canvas.Image().constBits());
  }
}
BENCHMARK(BM_PlotTrace2051)->Unit(benchmark::kMicrosecond);

// The status line after each trace of live acquisition: unchanged (the usual case, the
// cursor standing still) and with the cursor moving, so the line is rebuilt and sent.
void BM_StatusLineUnchanged(benchmark::State& state) {
  Rig rig;
  rig.graph.DoPaint();
  for (auto _ : state) rig.graph.UpdateStatusLine();
}
BENCHMARK(BM_StatusLineUnchanged)->Unit(benchmark::kMicrosecond);

void BM_StatusLineChanging(benchmark::State& state) {
  Rig rig;
  rig.graph.DoPaint();
  int k = 0;
  for (auto _ : state) {
    rig.st.CursorPixel = 100 + (k++ & 1);
    rig.graph.UpdateStatusLine();
  }
}
BENCHMARK(BM_StatusLineChanging)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
