// One analyzer prediction (the analyzer's command text, the toolbox session, the analyzer's
// answer parse) for a 10-component
// model over 500 wavelengths (goal under 100 us), and training on 200 spectra x 1000
// wavelengths with 10 components and 10-fold cross-validation (goal under 1 s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "core/applications/chemometrics/analyzer.h"
#include "toolbox/pls/mat_model.h"
#include "toolbox/script.h"

namespace {

using namespace veridan;

// Synthetic spectra with known concentrations are made by Mixtures and drive two timings. Rows of
// X are samples, columns are wavelengths, and Y holds the concentrations. Prediction trains a
// model and writes it to disk before its loop, so the loop times just the command text, the
// session and the answer parse. TrainingWithCrossValidation repeats the training itself. The
// random generator has a fixed seed, so each run works on the same data.
struct Data {
  Eigen::MatrixXd X, Y;
};

Data Mixtures(int n, int p, int outputs) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> conc(0, 10);
  std::normal_distribution<double> noise(0, 1e-3);
  Data d{Eigen::MatrixXd(n, p), Eigen::MatrixXd(n, outputs)};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < outputs; ++j) d.Y(i, j) = conc(rng);
    for (int v = 0; v < p; ++v) {
      double a = 0.01;
      for (int j = 0; j < outputs; ++j) {
        // The band centres divide the axis evenly: with p = 500 and three outputs they fall at
        // 125, 250 and 375, each with a width of p / 12, about 42 points.
        const double centre = p * (j + 1.0) / (outputs + 1);
        a += 0.03 * d.Y(i, j) * std::exp(-0.5 * std::pow((v - centre) / (p / 12.0), 2));
      }
      d.X(i, v) = a + noise(rng);
    }
  }
  return d;
}

void Prediction(benchmark::State& state) {
  const int p = 500;
  const Data d = Mixtures(60, p, 3);
  std::vector<double> axis(p);
  std::vector<int> include(p);
  for (int i = 0; i < p; ++i) axis[i] = 1100 + i, include[i] = i;
  const auto model = pls::Train(d.X, d.Y, axis, include, {"A", "B", "C"}, {10, false});
  const auto root =
      std::filesystem::temp_directory_path() / ("bench-pls-" + std::to_string(::getpid()));
  ::setenv("VERIDAN_ROOT", root.c_str(), 1);
  std::filesystem::create_directories(applications::chemometrics::EvriFolder());
  pls::WriteModelFile(applications::chemometrics::ModelFile(), model);
  toolbox::Session session;
  // Sample 7 with four points more than the model has wavelengths. The command asks for 1099 to
  // 1601, which the lambda turns into indices 0 to 502; the extra points repeat the last column
  // and keep those reads inside the vector.
  std::vector<float> spectrum(p + 4);
  for (int i = 0; i < p + 4; ++i) spectrum[i] = static_cast<float>(d.X(7, std::min(i, p - 1)));
  // The analyzer's own command builder and answer parser around the toolbox session; the
  // model sits where the analyzer's commands name it.
  std::string command, waves;
  std::array<float, 11> raw{};
  for (auto _ : state) {
    applications::chemometrics::BuildPredictionCommand(
        command, waves, 1099.0f, 1.0f, 1601.0f, 100000,
        [&](float x) { return spectrum[static_cast<std::size_t>(x - 1099.0f)]; });
    const std::string answer = session.Issue(command);
    applications::chemometrics::ParsePredictionNumbers(answer, 3, raw.data());
    benchmark::DoNotOptimize(raw);
  }
  // raw starts at zero, so numbers that never arrived show here, outside the timed loop.
  if (raw[1] == 0 && raw[5] == 0) state.SkipWithError("the prediction gave no numbers");
  std::filesystem::remove_all(root);
}
BENCHMARK(Prediction)->Unit(benchmark::kMicrosecond);

void TrainingWithCrossValidation(benchmark::State& state) {
  const Data d = Mixtures(200, 1000, 1);
  std::vector<double> axis(1000);
  std::vector<int> include(1000);
  for (int i = 0; i < 1000; ++i) axis[i] = 900 + i, include[i] = i;
  for (auto _ : state) {
    const auto cv = pls::CrossValidate(d.X, d.Y, {10, false}, 10);
    const auto m = pls::Train(d.X, d.Y, axis, include, {"A"}, {10, false});
    // Using one value from each result keeps the optimizer from dropping either call.
    benchmark::DoNotOptimize(cv.rmsecv.back().back() + m.B(0, 0));
  }
}
BENCHMARK(TrainingWithCrossValidation)->Unit(benchmark::kMillisecond);

}  // namespace
