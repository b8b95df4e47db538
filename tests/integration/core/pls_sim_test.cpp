// The chemometric route end to end on the simulator: standards of the three-band mixture
// measured in absorbance by the acquire command train a PLS model with `pls train`, which then
// predicts unknowns the simulator was told the concentrations of; a foreign absorber in the
// cell shows in Q.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/acquire.h"
#include "cli/pls.h"
#include "sim/scene.h"
#include "sim/simulator.h"
#include "tests/support/simulator_clock.h"

namespace veridan::cli {
namespace {

using Mix = sim::MixtureConcentrations;

class PlsSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("veridan-pls-sim-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::unsetenv("KVD_SIM");
    ::unsetenv("KVD_SIM_NOISE");
    ::unsetenv("KVD_SIM_SAMPLE");
    std::ofstream(dir_ / "kv.ini", std::ios::binary) << "[Setup]\r\nXTrate=0\r\n";
  }
  void TearDown() override {
    sim::Deactivate();
    ::unsetenv("KVD_SIM_SAMPLE");
    std::filesystem::remove_all(dir_);
  }

  // Dark, white reference (cell out), then the mixture in the cell: its absorbance spectrum.
  // The scene name carries the concentrations, as a user would give them.
  std::string Measure(const std::string& name, const Mix& c) {
    std::ostringstream scene;
    scene << "mixture:" << c[0] << "," << c[1] << "," << c[2];
    AcquireOptions o;
    o.installDir = dir_.string();
    o.simScene = scene.str();
    o.integrationMs = 60;
    o.average = 4;
    o.captureDark = true;
    o.captureReference = true;
    o.sampleIn = true;
    o.mode = "absorbance";
    o.scans = 2;
    o.output = (dir_ / (name + ".ABS")).string();
    o.clock = &clock_;
    std::ostringstream out, log;
    EXPECT_EQ(RunAcquire(o, out, log), 0) << log.str();
    sim::Deactivate();
    return o.output;
  }

  // "NAME v" after the file name in the predict line.
  static double Field(const std::string& line, const std::string& name) {
    const auto at = line.find("  " + name + " ");
    EXPECT_NE(at, std::string::npos) << name << " in " << line;
    return at == std::string::npos ? -1e9 : std::stod(line.substr(at + name.size() + 3));
  }

  std::filesystem::path dir_;
  testing::SimulatorClock clock_;
};

TEST_F(PlsSimTest, StandardsTrainAModelThatPredictsUnknowns) {
  const Mix standards[] = {{5, 10, 10},  {20, 10, 30}, {5, 30, 20}, {20, 30, 10},
                           {12, 20, 40}, {2, 25, 5},   {15, 5, 25}, {8, 15, 35}};
  PlsOptions train;
  std::ofstream values(dir_ / "values.csv", std::ios::binary);
  values << "file,A500,B585,C670\n";
  int i = 0;
  for (const auto& c : standards) {
    const std::string file = Measure("std" + std::to_string(++i), c);
    train.spectra.push_back(file);
    values << std::filesystem::path(file).filename().string() << "," << c[0] << "," << c[1] << ","
           << c[2] << "\n";
  }
  values.close();
  train.values = (dir_ / "values.csv").string();
  train.components = 3;
  train.range = "420:750";
  train.step = 2;
  train.output = (dir_ / "KVModel.mat").string();
  std::ostringstream out, log;
  ASSERT_EQ(RunPlsTrain(train, out, log), 0) << log.str();
  EXPECT_NE(out.str().find("3 components, 3 outputs"), std::string::npos) << out.str();

  const Mix unknowns[] = {{13, 22, 17}, {6, 12, 28}};
  PlsOptions predict;
  predict.model = train.output;
  for (const auto& c : unknowns)
    predict.inputs.push_back(Measure("unknown" + std::to_string(++i), c));
  // A foreign absorber (the dye filter) instead of the mixture.
  ::setenv("KVD_SIM_SAMPLE", "dye", 1);
  predict.inputs.push_back(Measure("foreign", {0, 0, 0}));
  ::unsetenv("KVD_SIM_SAMPLE");
  out.str("");
  ASSERT_EQ(RunPlsPredict(predict, out, log), 0) << log.str();
  std::istringstream lines(out.str());
  std::string line;
  double mixtureQ = 0;
  for (const auto& c : unknowns) {
    ASSERT_TRUE(std::getline(lines, line)) << out.str();
    // The concentrations the simulator was told, within a quarter of a unit.
    EXPECT_NEAR(Field(line, "A500"), c[0], 0.25) << line;
    EXPECT_NEAR(Field(line, "B585"), c[1], 0.25) << line;
    EXPECT_NEAR(Field(line, "C670"), c[2], 0.25) << line;
    mixtureQ = std::max(mixtureQ, Field(line, "Q"));
  }
  ASSERT_TRUE(std::getline(lines, line)) << out.str();
  // The dye's optical density of 1 and its band are far outside the mixture's span.
  EXPECT_GT(Field(line, "Q"), 100 * mixtureQ) << line;
}

}  // namespace
}  // namespace veridan::cli
