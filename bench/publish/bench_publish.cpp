// Publishing to a local mosquitto broker (started here on a free loopback port):
// - BM_AcquireAndPublish: `veridan-cli acquire --sim halogen --integration 1 --rate S`, with and
//   without `--mqtt-spectra`; counters: spectra/s the unit delivered, spectra/s a subscriber
//   received, and the program's CPU seconds per second of run (children's rusage). The peer is
//   the same run without publishing: the goal is every spectrum of the unit (>= 900/s) at
//   <= 1.5 x its CPU.
// - BM_ResultLatency: one result through the publisher (spool, thread, broker) to a subscriber,
//   median and worst over the run; the goal is <= 50 ms on loopback.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/publish/publisher.h"
#include "tests/support/mosquitto_broker.h"

namespace {

namespace fs = std::filesystem;
using namespace veridan;

fs::path FreshDir(const std::string& name) {
  const fs::path d = fs::temp_directory_path() / ("veridan-bench-publish-" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

#ifdef VERIDAN_CLI
struct RunResult {
  double acquiredPerS = 0, cpuPerS = 0, seconds = 0;
};

// One acquire --rate run as a child; its CPU from wait4.
RunResult RunAcquire(const fs::path& home, double seconds, const std::string& broker) {
  std::vector<std::string> args = {VERIDAN_CLI, "acquire", "--install-dir",         home.string(),
                                   "--sim",     "halogen", "--sim-no-noise",        "--integration",
                                   "1",         "--rate",  std::to_string(seconds), "--json"};
  if (!broker.empty()) {
    for (const char* a : {"--mqtt", broker.c_str(), "--mqtt-spectra"}) args.push_back(a);
  }
  fs::create_directories(home);
  const fs::path outFile = home / "rate.json";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen(outFile.c_str(), "w", stdout);
    std::freopen((home / "rate.log").c_str(), "w", stderr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage use{};
  ::wait4(pid, &status, 0, &use);
  RunResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = use.ru_utime.tv_sec + use.ru_stime.tv_sec +
                     (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  std::ifstream in(outFile);
  try {
    const auto j = nlohmann::json::parse(in);
    double acquired = 0;
    for (const auto& ch : j["channels"]) acquired += ch["per_second"].get<double>();
    r.acquiredPerS = acquired;
  } catch (...) {
  }
  r.cpuPerS = cpu / r.seconds;
  return r;
}

void BM_AcquireAndPublish(benchmark::State& state) {
  const bool publish = state.range(0) != 0;
  const double seconds = 5;
  const fs::path dir = FreshDir(publish ? "with" : "without");
  testing::MosquittoBroker broker(dir / "broker");
  if (!broker.Start()) {
    state.SkipWithError("mosquitto did not start");
    return;
  }
  testing::Subscriber sub(broker.port(), "veridan/+/spectra/#", "bench-sub");
  sub.WaitSubscribed();
  RunResult r;
  for (auto _ : state) r = RunAcquire(dir / "home", seconds, publish ? broker.address() : "");
  const auto received = sub.Messages().size();
  state.counters["acquired_per_s"] = r.acquiredPerS;
  state.counters["cpu_s_per_s"] = r.cpuPerS;
  if (publish) state.counters["received_per_s"] = static_cast<double>(received) / seconds;
}
BENCHMARK(BM_AcquireAndPublish)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
#endif

void BM_ResultLatency(benchmark::State& state) {
  const fs::path dir = FreshDir("latency");
  testing::MosquittoBroker broker(dir / "broker");
  if (!broker.Start()) {
    state.SkipWithError("mosquitto did not start");
    return;
  }
  testing::Subscriber sub(broker.port(), "bench/results/#", "bench-latency");
  sub.WaitSubscribed();
  publish::PublisherOptions o;
  o.installDir = dir;
  o.settings.broker = broker.address();
  o.settings.topicPrefix = "bench";
  publish::Publisher p(o);
  p.Flush(5000, false);
  std::vector<double> ms;
  applications::LogRecord rec;
  rec.application = "colour";
  rec.values = {{"L*", 50.0, ""}};
  for (auto _ : state) {
    const std::size_t before = sub.Messages().size();
    const auto t0 = std::chrono::steady_clock::now();
    rec.sampleId = "s" + std::to_string(ms.size());
    p.OnLogAppended(dir / "ColorData.log", "line", rec);
    sub.WaitFor([&](const auto& m) { return m.size() > before; }, 5000);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_ResultLatency)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
