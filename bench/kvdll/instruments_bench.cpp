// One KVDscan delivery through libkvdll.so against the simulated PB300, IB300 and FERN-Line
// instruments (noise off, exposure skipped by stepping the simulator's clock), and the port
// transport's own work per frame over ports that answer at once.
#include <benchmark/benchmark.h>
#include <kvdll.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "kvdll/src/transport/port_io_transport.h"
#include "sim/simulator.h"

namespace {

// Answers the library's message boxes at once, No to a Yes/No question and OK to anything else, so
// that no box can hold up a timed run.
int Quiet(void*, int, const char*, int buttons) {
  return buttons == KVD_MB_YESNO ? KVD_ID_NO : KVD_ID_OK;
}

// Times KVDscan for one instrument, which the setup lines pick through a private kv.ini. The
// folder, VERIDAN_HOME, the box handler and the simulator all have to be in place before KVDinit.
// A failed step only marks the run as skipped, so the clean-up at the end still runs.
void ScanDelivery(benchmark::State& state, const std::string& setup) {
  const auto dir = std::filesystem::temp_directory_path() / "kvdll-instruments-bench";
  std::filesystem::create_directories(dir);
  ::setenv("VERIDAN_HOME", dir.c_str(), 1);
  std::ofstream(dir / "kv.ini") << "[Setup]\n" << setup << "\nDataSampleFreq=10\n";
  KVDsetMessageBox(&Quiet, nullptr);
  veridan::sim::Activate({"halogen", 1, /*noise=*/false});
  // SkipWithError does not leave the function, but it makes the loop below run no iterations.
  if (KVDinit() != 0) state.SkipWithError(KVDlastError());
  float* s = nullptr;
  for (auto _ : state) {
    int r = KVDscan(1, &s);
    // The step of 11 ms is just longer than the 10 ms set by DataSampleFreq, so the exposure is
    // over by the time the loop below polls again.
    veridan::sim::AdvanceClock(std::chrono::milliseconds(11));
    while (r == KVD_SCAN_PENDING) r = KVDscan(1, &s);
    if (r != KVD_SCAN_READY) state.SkipWithError("scan did not deliver");
    benchmark::DoNotOptimize(s);
  }
  KVDclose();
  veridan::sim::Deactivate();
  std::filesystem::remove_all(dir);
}

void BM_Pb300Scan(benchmark::State& state) {
  ScanDelivery(state, "SpectroBus=1\nSpectroType=1\nSpectroVer=2");
}
void BM_Ib300Scan(benchmark::State& state) {
  ScanDelivery(state, "SpectroBus=0\nSpectroType=2\nSpectroVer=2");
}
void BM_FernLineScan(benchmark::State& state) {
  ScanDelivery(state, "SpectroBus=3\nSpectroVer=5");
}
// Process CPU time also counts work done on threads other than the one that calls KVDscan.
BENCHMARK(BM_Pb300Scan)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Ib300Scan)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
// UseRealTime makes wall time, not CPU time, decide how many iterations are run.
BENCHMARK(BM_FernLineScan)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

using namespace veridan::kvdll;

// Ready at once, a whole frame at once: only the transport's sequences and word assembly.
class InstantPorts : public PortIo {
 public:
  void Open() override {}
  void Close() override {}
  bool QueryConfiguration() override { return true; }
  std::uint8_t Read(bool, int) override { return 0x40; }
  void Write(bool, int, std::uint8_t) override {}
  void Execute(std::span<const PortWrite> list) override { benchmark::DoNotOptimize(list.data()); }
  // Reports the full length without touching the buffer, so the frame's contents mean nothing here
  // and only the time counts.
  int BlockInput(int, bool, int, std::uint8_t*, int length) override { return length; }
};

class Silent : public MessageSink {
 public:
  Answer Show(BoxKind, const std::string&, Buttons) override { return Answer::Ok; }
};

// Calls Poll straight after Trigger with no wait between, which works because these ports answer
// at once.
void BM_PortTransportPerFrame(benchmark::State& state) {
  DeviceLibraryState s;
  s.SpectroType = 1;
  s.SpectroVer = 2;
  InstantPorts ports;
  Silent silent;
  PortIoTransport t(s, ports, silent, 632);
  t.Open();
  RawFrameWords raw{};
  for (auto _ : state) {
    t.Trigger();
    benchmark::DoNotOptimize(t.Poll(raw));
  }
}
BENCHMARK(BM_PortTransportPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
