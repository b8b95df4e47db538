// Reading other programs' spectrum files: a 20,000-point JCAMP-DX file in DIF/DUP form and an
// SPC file of 100 subfiles, from bytes in memory, per point. The files come from
// compare_jcampconverter.py (VERIDAN_BENCH_JCAMP, VERIDAN_BENCH_SPC), which times the npm
// readers on the same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/files/foreign_spectra.h"

namespace {

std::string Bytes(const char* variable) {
  const char* path = std::getenv(variable);
  if (!path) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void ReadForeign(benchmark::State& state, const char* variable, const char* name) {
  const std::string bytes = Bytes(variable);
  if (bytes.empty()) {
    state.SkipWithError((std::string(variable) + " names no file").c_str());
    return;
  }
  std::size_t points = 0;
  for (auto _ : state) {
    const auto f = veridan::files::ParseForeignSpectra(bytes, name);
    if (!f.ok()) {
      state.SkipWithError(f.error.c_str());
      return;
    }
    points = 0;
    for (const auto& s : f.spectra) points += s.xNm.size();
    benchmark::DoNotOptimize(f.spectra.data());
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["ns_per_point"] =
      benchmark::Counter(static_cast<double>(points) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadJcampDifDup(benchmark::State& state) {
  ReadForeign(state, "VERIDAN_BENCH_JCAMP", "bench.jdx");
}
BENCHMARK(BM_ReadJcampDifDup)->Unit(benchmark::kMicrosecond);

void BM_ReadSpc100Subfiles(benchmark::State& state) {
  ReadForeign(state, "VERIDAN_BENCH_SPC", "bench.spc");
}
BENCHMARK(BM_ReadSpc100Subfiles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
