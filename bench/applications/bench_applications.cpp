// Peak search with its readout, and the library search over a generated library of 10,000
// .LIB entries: cold (every entry read and transformed, as without a cache), from the cache
// file (a fresh run), and from the in-memory cache (a repeated search).
// VERIDAN_BENCH_DIR names the folder for the library (kept between runs, so compare_numpy.py
// can read the same files); default: a folder under the temporary folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "core/applications/library_search/library_cache.h"
#include "core/peaks/peak_search.h"

namespace {

using namespace veridan;
namespace ls = applications::library_search;
namespace fs = std::filesystem;

constexpr int kEntries = 10000;

Spectrum Synthetic(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(50, 2000), width(3, 40), height(100, 20000);
  double c[8], w[8], h[8];
  for (int k = 0; k < 8; ++k) {
    c[k] = pos(rng);
    w[k] = width(rng);
    h[k] = height(rng);
  }
  Spectrum s{};
  for (int p = 0; p < kSpectrumLength; ++p) {
    double v = 500 + 0.2 * p;
    for (int k = 0; k < 8; ++k) {
      const double x = (p - c[k]) / w[k];
      if (std::abs(x) < 8) v += h[k] * std::exp(-0.5 * x * x);
    }
    s[p] = static_cast<float>(v);
  }
  return s;
}

fs::path LibraryDir() {
  const char* d = std::getenv("VERIDAN_BENCH_DIR");
  const fs::path dir =
      (d ? fs::path(d) : fs::temp_directory_path() / "veridan-bench-library") / "lib";
  if (fs::exists(dir / "entry09999.LIB")) return dir;
  fs::create_directories(dir);
  char name[64];
  for (int k = 0; k < kEntries; ++k) {
    std::snprintf(name, sizeof name, "entry%05d.LIB", k);
    const Spectrum s = Synthetic(1000 + k);
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    std::fprintf(f, "\"%s\"\r\n\"benchmark library entry\"\r\n", name);
    for (int p = 0; p < kSpectrumLength; ++p) {
      std::fprintf(f, "%.2f %.1f\r\n", 350.0 + 0.4 * p, static_cast<double>(s[p]));
    }
    std::fclose(f);
  }
  return dir;
}

const ls::Transformed& Sample() {
  static const ls::Transformed t = ls::Transform(Synthetic(1000 + 4321), 14, ls::ComparisonRange{});
  return t;
}

void BM_FindPeakAndMeasure(benchmark::State& state) {
  Spectrum w{}, lambda{};
  for (int p = 0; p < kSpectrumLength; ++p) {
    lambda[p] = static_cast<float>(200.0 + 0.359 * p + 0.000155 * p * p);
    const double x = (p - 1234.4) / 7.0;
    w[p] = static_cast<float>(100 + 30000 * std::exp(-0.5 * x * x) + 0.5 * p);
  }
  peaks::SearchParams sp;
  sp.Start = 2000;
  for (auto _ : state) {
    const auto th = peaks::ComputeThreshold(w, 0, 2050, 0.025);
    sp.T = th.T;
    const int r = peaks::SearchPeak(w, sp, 1);
    const auto rd = peaks::MeasurePeak(w, lambda, r, th, 0, 2050);
    benchmark::DoNotOptimize(rd.Centroid);
  }
}
BENCHMARK(BM_FindPeakAndMeasure)->Unit(benchmark::kMicrosecond);

void BM_LibrarySearchCold(benchmark::State& state) {
  const fs::path dir = LibraryDir();
  for (auto _ : state) {
    ls::LibraryIndex index(false);
    const auto scores = index.Score(dir, Sample(), 14, ls::ComparisonRange{});
    const auto out = ls::SelectHits(scores.Scores, 0.5f);
    benchmark::DoNotOptimize(out.HitCount);
  }
}
BENCHMARK(BM_LibrarySearchCold)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LibrarySearchFromCacheFile(benchmark::State& state) {
  const fs::path dir = LibraryDir();
  {
    ls::LibraryIndex build(true);  // writes the cache file when it is missing or stale
    build.Score(dir, Sample(), 14, ls::ComparisonRange{});
  }
  for (auto _ : state) {
    ls::LibraryIndex index(true);
    const auto scores = index.Score(dir, Sample(), 14, ls::ComparisonRange{});
    if (scores.FromCache != kEntries) state.SkipWithError("cache not used");
    benchmark::DoNotOptimize(ls::SelectHits(scores.Scores, 0.5f).HitCount);
  }
}
BENCHMARK(BM_LibrarySearchFromCacheFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LibrarySearchCached(benchmark::State& state) {
  const fs::path dir = LibraryDir();
  ls::LibraryIndex index(true);
  index.Score(dir, Sample(), 14, ls::ComparisonRange{});
  for (auto _ : state) {
    const auto scores = index.Score(dir, Sample(), 14, ls::ComparisonRange{});
    if (scores.FromCache != kEntries) state.SkipWithError("cache not used");
    benchmark::DoNotOptimize(ls::SelectHits(scores.Scores, 0.5f).HitCount);
  }
}
BENCHMARK(BM_LibrarySearchCached)->Unit(benchmark::kMillisecond);

// The part of a cached search spent listing the folder (one stat per entry).
void BM_ListLibrary(benchmark::State& state) {
  const fs::path dir = LibraryDir();
  for (auto _ : state) benchmark::DoNotOptimize(ls::ListLibrary(dir).size());
}
BENCHMARK(BM_ListLibrary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
