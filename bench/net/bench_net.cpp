// Spectra per second through the client's state machine from veridan-server on loopback, one
// connection per request as the protocol has it. CPU time is the client's own (this thread).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/net/client.h"
#include "core/net/protocol.h"
#include "core/net/tcp_link.h"
#include "tests/support/listening_process.h"

namespace {

// Ignores what the client asks of its window. The timer requests can be dropped because the
// benchmark loop calls Tick itself.
class Host : public veridan::net::ClientHost {
 public:
  void SetScanTimerEnabled(bool) override {}
  void SetPollTimer(bool, int) override {}
  void DrawWorkSpectrum() override {}
  void ShowStatus(const std::string&) override {}
  void Repaint() override {}
};

// veridan-server --sim with a settings folder of its own.
struct Server : veridan::testing::ListeningProcess {
  static std::string Home() {
    const auto home = std::filesystem::temp_directory_path() / "bench_net_home";
    std::filesystem::create_directories(home);
    return home.string();
  }
  Server()
      : ListeningProcess(
            {VERIDAN_SERVER, "--sim", "--listen", "127.0.0.1:0", "--install-dir", Home()}) {}
};

void BM_SpectraFromServer(benchmark::State& state) {
  Server server;
  if (server.Port() <= 0) {
    state.SkipWithError("veridan-server did not start");
    return;
  }
  veridan::state::InstrumentState st;
  st.AllocateStores(false);
  veridan::net::TcpLink link;
  veridan::net::PumpingClock clock(link);
  Host host;
  veridan::net::IpClient client(st, clock, link, host, std::filesystem::temp_directory_path());
  link.SetEvents(&client);
  if (!client.Setup("127.0.0.1", server.Port()).empty()) {
    state.SkipWithError("set-up with veridan-server failed");
    return;
  }
  for (auto _ : state) {
    const long long before = client.SpectraReceived;
    while (client.SpectraReceived == before) {
      client.Tick();
      link.Pump(100);
    }
  }
  state.counters["spectra_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpectraFromServer)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMicrosecond);

// The client's own work on one reply: assembly from chunks and the key search, no socket.
void BM_ParseSpectrumReply(benchmark::State& state) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n{\"data\":[";
  // Builds 2048 values, 1000.5 to 3047.5, with the last one closing the array instead of adding a
  // comma.
  for (int i = 0; i < 2048; ++i) reply += std::to_string(1000 + i) + ".5" + (i < 2047 ? "," : "]");
  reply += ",\"timestamp\":1}";
  veridan::net::DataRead d;
  for (auto _ : state) {
    veridan::net::ReadData(reply, d);
    benchmark::DoNotOptimize(d.values.data());
  }
}
BENCHMARK(BM_ParseSpectrumReply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
