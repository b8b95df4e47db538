// Episodic capture: records appended per second by the capture step alone and by whole scan
// ticks against a device that always has a scan ready; reading a 10,000-episode capture into
// the viewer's time series and into memory for export.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "core/acquisition/scan_cycle.h"
#include "core/episodic/capture.h"
#include "core/episodic/export.h"
#include "core/episodic/viewer.h"
#include "core/platform/unattended_dialogs.h"
#include "tests/support/ready_device.h"
#include "tests/support/virtual_clock.h"

namespace {

using namespace veridan;

std::filesystem::path BenchDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veridan-bench-ep-XXXXXX").string();
    return std::filesystem::path(mkdtemp(pattern.data()));
  }();
  return dir;
}

struct Engine {
  state::InstrumentState st;
  platform::UnattendedDialogs dialogs;
  testing::VirtualClock clock;
  testing::ReadyDevice device{1500.0f};
  episodic::EpisodicCapture capture;
  state::Context ctx{st, dialogs, clock, BenchDir(), &device, nullptr};
  acquisition::Acquisition acq{ctx, Ports()};
  Engine() {
    st.AllocateStores(false);
    st.StartupPhase = false;
    st.IntegrationMs = 1;
    capture.Bind(acq);
  }
  acquisition::AcquisitionPorts Ports() {
    acquisition::AcquisitionPorts p;
    p.episodes = &capture;
    return p;
  }
};

// The capture step alone: one record appended and flushed per episode.
void BM_EpisodeStepWrites(benchmark::State& state) {
  Engine e;
  std::string why;
  if (!e.capture.StartCapture(episodic::kLoopForever, 0, BenchDir() / "step.EP", why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) e.capture.EpisodeStep(e.ctx, 1);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(episodic::kRecordBytes));
  for (auto& f : e.capture.s.Files) f.Close();
  std::filesystem::remove(BenchDir() / "step.EP1");
}
BENCHMARK(BM_EpisodeStepWrites)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// Whole scan ticks of a running capture without pause: copy, processing, display port, step.
void BM_CaptureTicks(benchmark::State& state) {
  Engine e;
  std::string why;
  if (!e.capture.StartCapture(episodic::kLoopForever, 0, BenchDir() / "tick.EP", why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) acquisition::DoScan(e.acq);
  state.counters["episodes_per_s"] = benchmark::Counter(
      static_cast<double>(e.capture.s.EpisodeCounter), benchmark::Counter::kIsRate);
  for (auto& f : e.capture.s.Files) f.Close();
  std::filesystem::remove(BenchDir() / "tick.EP1");
}
BENCHMARK(BM_CaptureTicks)->Iterations(10000)->Unit(benchmark::kMicrosecond);

const std::filesystem::path& LongCapture() {
  static const std::filesystem::path path = [] {
    const auto p = BenchDir() / "long.EP1";
    episodic::EpisodeWriter w;
    w.Create(p);
    episodic::Record r;
    for (int k = 0; k < 10000; ++k) {
      for (int i = 0; i < episodic::kRecordValues; ++i) r[i] = static_cast<float>(k + i);
      r[0] = 100.0f * k;
      if (k == 0) {
        episodic::EpisodeHeader h;
        h.episodeCount = 10000;
        episodic::FillHeader(r, h);
      }
      w.Append(r);
    }
    return p;
  }();
  return path;
}

// The viewer's time-series extraction over a 10,000-episode file, skipping 8,000 so the
// 2,000 kept fit the 2,050 samples; every record is read.
void BM_ViewerTimeSeries10000(benchmark::State& state) {
  const auto& path = LongCapture();
  Engine e;
  e.acq.files.TimeSeriesMode = true;
  for (auto _ : state) {
    episodic::ViewerState v;
    v.TraceCount = 2;
    v.TraceWavelength[1] = 450;
    v.TraceWavelength[2] = 650;
    v.EpisodesToSkip = 8000;
    episodic::ViewerHost host;
    std::string loaded;
    episodic::EpisodicViewer(e.acq, v, path, loaded, host);
    benchmark::DoNotOptimize(v.SampleCount);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ViewerTimeSeries10000)->Unit(benchmark::kMillisecond);

// The export path: the whole capture into memory.
void BM_ReadEpisodeFile10000(benchmark::State& state) {
  const auto& path = LongCapture();
  for (auto _ : state) {
    auto s = episodic::ReadEpisodeFile(path);
    benchmark::DoNotOptimize(s.records.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadEpisodeFile10000)->Unit(benchmark::kMillisecond);

// The streaming exports of the same capture (82 MB): CSV matrix, JCAMP-DX, HDF5.
void BM_Export10000(benchmark::State& state) {
  const auto& path = LongCapture();
  episodic::ExportRequest request;
  request.format = static_cast<episodic::ExportFormat>(state.range(0));
  const auto out = BenchDir() / "export.out";
  for (auto _ : state) episodic::ExportEpisodeFile(path, out, request);
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * 10000 *
                          static_cast<std::int64_t>(episodic::kRecordBytes));
  std::filesystem::remove(out);
}
BENCHMARK(BM_Export10000)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(BenchDir(), ec);
  return 0;
}
