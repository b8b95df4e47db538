// The main window live on the simulated spectrometer, offscreen: time from the window's
// construction to the first live trace, and in continuous acquisition at 1 ms integration
// the spectra acquired, processed and drawn per second with 1 and 8 units.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/acquisition/acquisition_controls.h"
#include "core/platform/paths.h"
#include "core/platform/unattended_dialogs.h"
#include "gui/main_window.h"
#include "sim/simulator.h"

namespace {

using namespace veridan;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_live";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Runs the event loop as the program does (QTest::qWait sleeps between event batches, which
// would pace the scan timer).
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A fresh install folder with the simulated units already bound, so no notice stops start-up.
struct Home {
  std::filesystem::path root;
  explicit Home(int units, int integrationMs) {
    // The simulated world outlives a window; a run with another number of units needs fresh ones.
    sim::Deactivate();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veridan-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    setenv("HOME", root.c_str(), 1);
    setenv("VERIDAN_ROOT", root.c_str(), 1);
    setenv("VERIDAN_HOME", (root / "install").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("KVD_SIM", "halogen", 1);
    setenv("KVD_SIM_DEVICES", std::to_string(units).c_str(), 1);
    platform::SeedInstallFolder(root / "install", platform::ShippedDataDir());
    std::ofstream ini(root / "install" / "kv.ini", std::ios::binary);
    ini << "[USB]\r\n";
    for (int n = 1; n <= units; ++n) ini << "Chan" << n << "=usb:1-" << n << "\r\n";
    ini << "[Setup]\r\nDataSampleFreq=" << integrationMs << "\r\n";
    for (int n = 1; n <= units; ++n) ini << "Dsf" << n << "=" << integrationMs << "\r\n";
    // Below 30 ms the fastest timing level is needed.
    if (integrationMs < 30) ini << "XTrate=0\r\n";
  }
  ~Home() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

std::unique_ptr<gui::MainWindow> OpenWindow(platform::UserDialogs& dialogs, const Home& home) {
  gui::MainWindowOptions o;
  o.installDir = home.root / "install";
  o.dialogs = &dialogs;
  o.startOnActivation = false;
  auto w = std::make_unique<gui::MainWindow>(o);
  w->resize(1280, 800);
  w->show();
  QApplication::processEvents();
  w->DoFormCreate();
  return w;
}

void BM_FirstLiveTrace(benchmark::State& state) {
  App();
  const int units = static_cast<int>(state.range(0));
  platform::UnattendedDialogs dialogs;
  double worst = 0;
  for (auto _ : state) {
    Home home(units, 30);
    auto w = OpenWindow(dialogs, home);
    QElapsedTimer t;
    t.start();
    while (w->FirstTraceMs() < 0 && t.elapsed() < 10000) RunFor(1);
    const double ms = static_cast<double>(w->FirstTraceMs());
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1000.0);
    w.reset();
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_FirstLiveTrace)
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_ContinuousAt1ms(benchmark::State& state) {
  App();
  const int units = static_cast<int>(state.range(0));
  platform::UnattendedDialogs dialogs;
  for (auto _ : state) {
    Home home(units, 1);
    auto w = OpenWindow(dialogs, home);
    QElapsedTimer wait;
    wait.start();
    while (w->FirstTraceMs() < 0 && wait.elapsed() < 10000) RunFor(1);
    w->Handler("ContinuousAcquisition1Click")();
    RunFor(500);
    const auto& cycle = w->Acq().cycle;
    std::uint64_t acquired0 = 0, drawn0 = 0;
    for (int ch = 1; ch <= kMaxChannels; ++ch)
      acquired0 += cycle.Acquired[ch], drawn0 += cycle.Drawn[ch];
    const int processed0 = w->State().ScanCount;
    // Frames the simulated units gave out: what was acquired must account for every one, less
    // the few still in the interface's buffers when the window closes.
    const auto produced = [&] {
      std::uint64_t n = 0;
      for (int u = 1; u <= units; ++u) n += sim::Inspect(u).framesSent;
      return n;
    };
    const std::uint64_t produced0 = produced();
    const auto acquiredAt0 = cycle.Acquired;
    const auto drawnAt0 = cycle.Drawn;
    const double cpu0 = CpuSeconds();
    QElapsedTimer t;
    t.start();
    RunFor(static_cast<int>(state.range(1)) * 1000);
    const double seconds = t.elapsed() / 1000.0;
    const double cpu = CpuSeconds() - cpu0;
    const std::uint64_t producedNow = produced() - produced0;
    std::uint64_t acquired = 0, drawn = 0;
    for (int ch = 1; ch <= kMaxChannels; ++ch)
      acquired += cycle.Acquired[ch], drawn += cycle.Drawn[ch];
    acquired -= acquired0;
    drawn -= drawn0;
    const int processed = w->State().ScanCount - processed0;
    state.SetIterationTime(seconds);
    state.counters["acquired_per_s"] = acquired / seconds;
    state.counters["processed_per_s"] = processed / seconds;
    state.counters["drawn_per_s"] = drawn / seconds;
    state.counters["produced_per_s"] = producedNow / seconds;
    state.counters["ch1_acquired_per_s"] = (cycle.Acquired[1] - acquiredAt0[1]) / seconds;
    state.counters["ch1_drawn_per_s"] = (cycle.Drawn[1] - drawnAt0[1]) / seconds;
    state.counters["channels"] = w->State().ChannelCount;
    state.counters["not_yet_acquired"] =
        static_cast<double>(producedNow) - static_cast<double>(acquired);
    state.counters["cpu_cores"] = cpu / seconds;
    state.counters["cpu_us_per_spectrum"] = acquired ? cpu * 1e6 / acquired : 0;
    w.reset();
  }
}
BENCHMARK(BM_ContinuousAt1ms)
    ->Args({1, 10})
    ->Args({2, 10})
    ->Args({8, 10})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
