// A kinetics run through the acquire command on the simulated unit at its shortest exposure:
// episodes recorded per second against what the exposures allow. The unit is told 33 steps of
// 1/31 ms for "1 ms", so no capture can record more than 31000/33 = 939.4 episodes/s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "cli/acquire.h"
#include "core/episodic/episode_file.h"

namespace {

using namespace veridan;

constexpr double kLimitPerSecond = 31000.0 / 33.0;

void BM_KineticsCaptureAt1ms(benchmark::State& state) {
  const int episodes = static_cast<int>(state.range(0));
  std::string pattern =
      (std::filesystem::temp_directory_path() / "veridan-bench-kinetics-XXXXXX").string();
  const std::filesystem::path dir(::mkdtemp(pattern.data()));
  double perSecond = 0;
  for (auto _ : state) {
    cli::AcquireOptions o;
    o.installDir = (dir / "install").string();
    o.simScene = "halogen";
    o.integrationMs = 1;
    o.episodes = episodes;
    o.output = (dir / "run.EP").string();
    o.force = true;
    o.timeoutS = 120;
    std::ostringstream out, log;
    if (cli::RunAcquire(o, out, log) != 0) {
      state.SkipWithError(log.str().c_str());
      break;
    }
    const auto s = episodic::ReadEpisodeFile(dir / "run.EP1");
    if (s.elapsedMs.size() < 2) {
      state.SkipWithError("no episodes");
      break;
    }
    // Elapsed times are the capture's own clock: the rate over the run, start-up excluded.
    perSecond = (s.elapsedMs.size() - 1) * 1000.0 / (s.elapsedMs.back() - s.elapsedMs.front());
  }
  state.counters["episodes_per_s"] = perSecond;
  state.counters["share_of_limit"] = perSecond / kLimitPerSecond;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KineticsCaptureAt1ms)->Arg(3000)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
