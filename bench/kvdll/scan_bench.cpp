// One KVDscan delivery through libkvdll.so against the simulator with noise off: arming poll,
// ready request, reader hand-over, conversion and finishing. Exposure time is skipped by
// stepping the simulator's clock.
#include <benchmark/benchmark.h>
#include <kvdll.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "sim/simulator.h"

namespace {

int Quiet(void*, int, const char*, int buttons) {
  return buttons == KVD_MB_YESNO ? KVD_ID_NO : KVD_ID_OK;
}

void BM_ScanDelivery(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "kvdll-bench";
  std::filesystem::create_directories(dir);
  ::setenv("VERIDAN_HOME", dir.c_str(), 1);
  KVDsetMessageBox(&Quiet, nullptr);
  veridan::sim::Activate({"halogen", 1, /*noise=*/false});
  KVDinit();
  KVDupdate(1, 1, 1);
  KVDrate(10);
  float* s = nullptr;
  for (auto _ : state) {
    int r = KVDscan(1, &s);
    veridan::sim::AdvanceClock(std::chrono::milliseconds(11));
    while (r == KVD_SCAN_PENDING) r = KVDscan(1, &s);
    if (r != KVD_SCAN_READY) state.SkipWithError("scan did not deliver");
    benchmark::DoNotOptimize(s);
  }
  KVDclose();
  veridan::sim::Deactivate();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScanDelivery)->Unit(benchmark::kMicrosecond);

}  // namespace
