// Writing and reading a 2051-point spectrum file, and converting 1000 files to CSV.
// VERIDAN_BENCH_DIR names the folder for the files (kept, so compare_numpy.py can read the
// same ones); default: a fresh folder under the temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/convert.h"
#include "core/files/spectrum_data.h"
#include "core/files/spectrum_file.h"
#include "core/platform/clock.h"
#include "core/platform/unattended_dialogs.h"

namespace {

using namespace veridan;

using SilentDialogs = platform::UnattendedDialogs;

struct Env {
  state::InstrumentState st;
  SilentDialogs dialogs;
  platform::SystemClock clock;
  std::filesystem::path dir;
  state::Context ctx{st, dialogs, clock, {}};
  files::FileState fs;

  Env() {
    const char* d = std::getenv("VERIDAN_BENCH_DIR");
    dir = d ? std::filesystem::path(d)
            : std::filesystem::temp_directory_path() / "veridan-bench-files";
    std::filesystem::create_directories(dir / "in");
    ctx.installDir = dir;
    st.AllocateStores(false);
    fs.ExportEnabled = false;  // one line per pixel: 2051 points
    for (int i = 0; i <= kLastPixel; ++i)
      (*st.WorkSpectrum)[i] = 1000.0f + 800.0f * std::sin(0.01f * static_cast<float>(i));
  }
  // The 1000 input files of the conversion, written once.
  void MakeInputs() {
    if (std::filesystem::exists(dir / "in" / "s0999.SSM")) return;
    for (int n = 0; n < 1000; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "s%04d.SSM", n);
      files::WriteSpectrumFile(ctx, fs, dir / "in" / name);
    }
  }
};

Env& E() {
  static Env env;
  return env;
}

void BM_WriteSpectrumFile(benchmark::State& state) {
  auto& e = E();
  for (auto _ : state) files::WriteSpectrumFile(e.ctx, e.fs, e.dir / "w.SSM");
}
BENCHMARK(BM_WriteSpectrumFile)->Unit(benchmark::kMicrosecond);

// The program's reader: the file resampled into the work spectrum.
void BM_ReadSpectrumFile(benchmark::State& state) {
  auto& e = E();
  e.MakeInputs();
  const auto p = e.dir / "in" / "s0000.SSM";
  for (auto _ : state) {
    files::ReadSpectrumFile(e.ctx, e.fs, p);
    benchmark::DoNotOptimize((*e.st.WorkSpectrum)[100]);
  }
}
BENCHMARK(BM_ReadSpectrumFile)->Unit(benchmark::kMicrosecond);

// The open command's reading alone (one read, the points parsed), without the resampling.
void BM_OpenCommandReader(benchmark::State& state) {
  auto& e = E();
  e.MakeInputs();
  const auto p = e.dir / "in" / "s0000.SSM";
  static float xs[kSpectrumLength], ys[kSpectrumLength];
  for (auto _ : state) {
    const auto file = files::ReadWholeFile(p);
    const auto r = files::ParseOpenedText(file.text, false, xs, ys);
    benchmark::DoNotOptimize(r.count);
  }
}
BENCHMARK(BM_OpenCommandReader)->Unit(benchmark::kMicrosecond);

// One whole-file read alone: what the readers pay the file system.
void BM_ReadWholeFile(benchmark::State& state) {
  auto& e = E();
  e.MakeInputs();
  const auto p = e.dir / "in" / "s0000.SSM";
  for (auto _ : state) {
    const auto file = files::ReadWholeFile(p);
    benchmark::DoNotOptimize(file.text.data());
  }
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMicrosecond);

// The conversion reader on all 1000 files, per file (what numpy.loadtxt is compared with).
void BM_ReadSpectrumData(benchmark::State& state) {
  auto& e = E();
  e.MakeInputs();
  std::vector<std::filesystem::path> paths;
  for (int n = 0; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "s%04d.SSM", n);
    paths.push_back(e.dir / "in" / name);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = files::ReadSpectrumData(paths[i++ % paths.size()]);
    if (!r.data || r.data->x.size() != 2051) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadSpectrumData)->Unit(benchmark::kMicrosecond);

// The same without the file system: parsing alone.
void BM_ParseSpectrumText(benchmark::State& state) {
  auto& e = E();
  e.MakeInputs();
  std::ifstream in(e.dir / "in" / "s0000.SSM", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    auto r = files::ParseSpectrumText(text, files::SpectrumKind::Scope);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseSpectrumText)->Unit(benchmark::kMicrosecond);

void BM_Convert1000FilesToCsv(benchmark::State& state) {
  auto& e = E();
  e.MakeInputs();
  cli::ConvertOptions o;
  o.inputs = {(e.dir / "in").string()};
  o.to = "csv";
  o.output = (e.dir / "out").string();
  o.force = true;
  for (auto _ : state) {
    std::ostringstream out, log;
    if (cli::RunConvert(o, out, log) != 0) state.SkipWithError("conversion failed");
  }
}
BENCHMARK(BM_Convert1000FilesToCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
