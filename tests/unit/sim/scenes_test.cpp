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

// The mixture: three Gaussian bands by Beer's law, written out here from their published
// centres, widths and absorptivities; the frame shows exactly that transmittance.
TEST(SimScenes, MixtureFollowsBeersLawOfItsThreeBands) {
  auto g = [](double nm, double c, double sigma) {
    return std::exp(-(nm - c) * (nm - c) / (2 * sigma * sigma));
  };
  const MixtureConcentrations c{12.0, 7.5, 40.0};
  for (double nm : {420.0, 500.0, 540.0, 585.0, 630.0, 670.0, 750.0}) {
    const double a =
        12.0 * 0.02 * g(nm, 500, 20) + 7.5 * 0.015 * g(nm, 585, 25) + 40.0 * 0.012 * g(nm, 670, 30);
    EXPECT_NEAR(MixtureAbsorbance(c, nm), a, 1e-12) << nm;
  }
  UnitOptics optics;
  PixelRates rates{};
  ComputeSourceRates(optics, Source::Halogen, rates);
  SceneSettings scene;
  scene.noise = false;
  scene.sample = SampleKind::Mixture;
  scene.mixture = c;
  std::uint16_t dark[kPixels], out[kPixels], in[kPixels];
  scene.lightOn = false;
  RenderFrame(optics, scene, rates, 100.0, 0.0, 0, dark);
  scene.lightOn = true;
  RenderFrame(optics, scene, rates, 100.0, 0.0, 0, out);
  scene.sampleIn = true;
  RenderFrame(optics, scene, rates, 100.0, 0.0, 0, in);
  for (int p : {300, 700, 1000}) {
    const int w = p + kDummyWords;
    const double nm = PixelNm(optics, p);
    const double a = -std::log10(double(in[w] - dark[w]) / double(out[w] - dark[w]));
    EXPECT_NEAR(a, MixtureAbsorbance(c, nm), 0.002) << nm;
  }
}

TEST(SimScenes, MixtureConcentrationsFromTheSceneOrSampleName) {
  struct Case {
    const char* name;
    bool ok;
    MixtureConcentrations c;
  } cases[] = {
      {"mixture", true, {10, 20, 30}},
      {"mixture:5", true, {5, 0, 0}},
      {"mixture:1.5, 2 ,0", true, {1.5, 2, 0}},
      {"mixture:1,2,3,4", false, {}},
      {"mixture:-1,2", false, {}},
      {"mixture:1,,2", false, {}},
      {"mixture:nan", false, {}},
      {"mixture:2000", false, {}},
      {"mixtures", false, {}},
  };
  for (const auto& k : cases) {
    MixtureConcentrations got{-1, -1, -1};
    EXPECT_EQ(MixtureFromName(k.name, got), k.ok) << k.name;
    if (k.ok) {
      EXPECT_EQ(got, k.c) << k.name;
    }
    Source s{};
    EXPECT_EQ(SourceFromName(k.name, s), k.ok) << k.name;
    if (k.ok) {
      EXPECT_EQ(s, Source::Halogen);
    }
  }
  // The scene puts the mixture in the light path at its concentrations...
  Options o;
  o.scene = "mixture:4,5,6";
  Activate(o);
  EXPECT_EQ(CurrentSource(), Source::Halogen);
  EXPECT_EQ(CurrentSample(), SampleKind::Mixture);
  EXPECT_EQ(Mixture(), (MixtureConcentrations{4, 5, 6}));
  // ...and the sample setting (environment first) can choose it for another lamp.
  ::setenv("KVD_SIM_SAMPLE", "mixture:7,8", 1);
  SelectSampleAtStartup("mixture:1,1,1");
  EXPECT_EQ(Mixture(), (MixtureConcentrations{7, 8, 0}));
  ::setenv("KVD_SIM_SAMPLE", "mixture:x", 1);
  SelectSampleAtStartup("");
  EXPECT_EQ(Mixture(), (MixtureConcentrations{7, 8, 0}));
  ::unsetenv("KVD_SIM_SAMPLE");
  Deactivate();
}

}  // namespace
}  // namespace veridan::sim
