// ConvertFrame + FinishSpectrum per spectrum; the goal is well under 10 us.
#include <benchmark/benchmark.h>

#include "kvdll/src/readout.h"

namespace veridan::kvdll {
namespace {

void BM_FinishingChain(benchmark::State& state) {
  const int smoothing = static_cast<int>(state.range(0));
  RawFrameWords raw{}, frame{}, staging{};
  for (int i = 0; i < DefaultUsbModel().frameWords; ++i)
    frame[i] = static_cast<std::uint16_t>(1000 + (i * 37) % 5000);
  Spectrum scan{}, scratch{};
  DarkTracking dark;
  dark.DarkUpdateDeadline = 16;
  ConvertSettings c;  // silicon, version 4, divisor 4: the common case with alignment
  FinishSettings f;
  f.tempComp = 1;
  f.pixSmoothing = smoothing;
  f.hotList = {517, 1203, 1650};
  int now = 0;
  for (auto _ : state) {
    raw = frame;
    Accumulation acc{0, 1};
    ConvertFrame(raw, staging, scan, c, acc);
    f.nowSecond = (now++) % 3600;
    FinishSpectrum(scan, scratch, f, dark);
    benchmark::DoNotOptimize(scan.data());
  }
}
BENCHMARK(BM_FinishingChain)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace veridan::kvdll
