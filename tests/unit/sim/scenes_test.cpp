// The sunlight, UV-lamp and dye-solution scenes against their definitions: the sun against
// the raw reference table kept with the tests, the lamp and the solution against their
// formulas computed here, and the solution's concentration as the settings select it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/scene.h"
#include "sim/simulator.h"

namespace veridan::sim {
namespace {

TEST(SimScenes, SunFollowsTheGlobalTiltReferenceSpectrum) {
  std::ifstream in(VERIDAN_SOLAR_RAW_DIR "/astm_g173.csv");
  ASSERT_TRUE(in);
  std::string line;
  std::getline(in, line);
  int compared = 0;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string nm, am0, global;
    std::getline(ss, nm, ',');
    std::getline(ss, am0, ',');
    std::getline(ss, global, ',');
    const double w = std::stod(nm);
    // Whole nm from 400 to 1700 are table points (1 nm steps from 400 nm).
    if (w < 400 || w > 1699 || w != std::floor(w)) continue;
    const double e = kSunScale * std::stod(global);
    EXPECT_NEAR(SourceIrradiance(Source::Sun, w), e, 1e-6 * e + 1e-12) << w;
    ++compared;
  }
  EXPECT_GT(compared, 1200);
  EXPECT_EQ(SourceIrradiance(Source::Sun, 250), 0);
  Source s;
  ASSERT_TRUE(SourceFromName("sun", s));
  EXPECT_STREQ(SourceName(s), "sun");
}

TEST(SimScenes, UvLampAndSolution) {
  auto g = [](double nm, double c, double sigma) {
    return std::exp(-(nm - c) * (nm - c) / (2 * sigma * sigma));
  };
  for (double nm : {300.0, 310.0, 340.0, 365.0, 400.0}) {
    EXPECT_NEAR(SourceIrradiance(Source::UvLamp, nm), 0.2 * (g(nm, 365, 8) + 0.1 * g(nm, 310, 6)),
                1e-12)
        << nm;
  }
  Source s;
  ASSERT_TRUE(SourceFromName("uvlamp", s));
  EXPECT_STREQ(SourceName(s), "uvlamp");
  // Beer's law: 0.25 absorbance per unit at the band centre, none without dye.
  EXPECT_NEAR(SampleTransmittance(SampleKind::Solution, 520, 2.0), std::pow(10.0, -0.5), 1e-12);
  EXPECT_NEAR(SampleTransmittance(SampleKind::Solution, 545, 1.0),
              std::pow(10.0, -0.25 * g(545, 520, 25)), 1e-12);
  EXPECT_DOUBLE_EQ(SampleTransmittance(SampleKind::Solution, 520, 0.0), 1.0);
}

TEST(SimScenes, SolutionConcentrationFromTheSampleName) {
  Activate(Options{});
  ::unsetenv("KVD_SIM_SAMPLE");
  SelectSampleAtStartup("solution:1.5");
  EXPECT_EQ(CurrentSample(), SampleKind::Solution);
  EXPECT_DOUBLE_EQ(SolutionConcentration(), 1.5);
  ::setenv("KVD_SIM_SAMPLE", "solution:0.25", 1);
  SelectSampleAtStartup("solution:3");  // the environment wins
  EXPECT_DOUBLE_EQ(SolutionConcentration(), 0.25);
  ::setenv("KVD_SIM_SAMPLE", "solution:lots", 1);
  SelectSampleAtStartup("");  // not a number: the concentration stays
  EXPECT_DOUBLE_EQ(SolutionConcentration(), 0.25);
  ::unsetenv("KVD_SIM_SAMPLE");
  Deactivate();
}

}  // namespace
}  // namespace veridan::sim
