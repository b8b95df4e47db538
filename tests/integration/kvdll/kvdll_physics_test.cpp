// The physical scene through the whole library: absorbance of the known sample, dark current,
// saturation and hot pixels.
#include <cmath>

#include "sim_fixture.h"

namespace veridan::integration {
namespace {

class Physics : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    sim::Activate({"halogen", 1, /*noise=*/false});
    ASSERT_EQ(Init(), 0);
    KVDupdate(1, 0, 0);
    KVDrate(100);
  }
  std::vector<float> Scan() {
    float* s = nullptr;
    // Exposures run on simulated time; step it so long integrations do not cost real time.
    for (int i = 0; i < 2000; ++i) {
      const int r = KVDscan(1, &s);
      if (r == KVD_SCAN_READY) return std::vector<float>(s, s + KVD_SPECTRUM_LENGTH);
      EXPECT_EQ(r, KVD_SCAN_PENDING);
      sim::AdvanceClock(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no spectrum";
    return std::vector<float>(KVD_SPECTRUM_LENGTH, 0.0f);
  }
  // Delivered pixel nearest to `nm` by unit 1's own calibration, found by search.
  int PixelAt(double nm) {
    const sim::UnitOptics o = sim::OpticsOf(1);
    int best = 0;
    for (int p = 0; p < 2040; ++p) {
      const double l = o.c3 + o.c1 * p + o.c2 * p * p;
      const double b = o.c3 + o.c1 * best + o.c2 * best * best;
      if (std::abs(l - nm) < std::abs(b - nm)) best = p;
    }
    return best;
  }
};

TEST_F(Physics, AbsorbanceOfTheFilterAndDyeSample) {
  sim::SetLight(false);
  const auto dark = Scan();
  sim::SetLight(true);
  const auto reference = Scan();
  sim::SetSampleIn(true);
  const auto sample = Scan();
  auto absorbance = [&](int p) {
    return -std::log10((sample[p] - dark[p]) / (reference[p] - dark[p]));
  };
  // Neutral density 1.0 everywhere, plus a Gaussian dye band of 0.5 at 520 nm, sigma 25 nm.
  EXPECT_NEAR(absorbance(PixelAt(750)), 1.0, 0.005);
  EXPECT_NEAR(absorbance(PixelAt(520)), 1.5, 0.005);
  EXPECT_NEAR(absorbance(PixelAt(545)), 1.0 + 0.5 * std::exp(-0.5), 0.005);
}

TEST_F(Physics, DarkCurrentGrowsWithIntegrationTime) {
  sim::SetLight(false);
  const auto shortDark = Scan();
  KVDrate(1000);
  const auto longDark = Scan();
  // 0.02 counts per ms at 25 degC: 900 ms more gives 18 counts more.
  EXPECT_NEAR(longDark[800] - shortDark[800], 18.0, 1.0);
  // The hot pixel at 517 gathers 5 counts per ms on top.
  EXPECT_NEAR(longDark[517] - longDark[516], 5000.0, 2.0);
}

TEST_F(Physics, BrightLightSaturatesAtFullScale) {
  KVDrate(2000);
  const auto s = Scan();
  float peak = 0;
  for (int p = 0; p < 2040; ++p) peak = std::max(peak, s[p]);
  EXPECT_FLOAT_EQ(peak, 65535.0f);
}

TEST_F(Physics, HotPixelRepairedOnceTheMapIsLoaded) {
  Settings("[Hotpix1]\nPix1=517\n");
  sim::SetLight(false);
  const auto before = Scan();
  EXPECT_GT(before[517] - before[516], 400.0f);
  KVDloadMap();
  const auto after = Scan();
  EXPECT_FLOAT_EQ(after[517], (after[516] + after[518]) / 2);
}

TEST_F(Physics, HgArLinesLandWhereTheUnitCalibrationPutsThem) {
  sim::SetSource(sim::Source::HgAr);
  const auto s = Scan();
  // The Hg 546.07 nm line: the brightest pixel near it is within a pixel of the calibration.
  const int expected = PixelAt(546.074);
  int best = expected - 10;
  for (int p = expected - 10; p <= expected + 10; ++p) {
    if (s[p] > s[best]) best = p;
  }
  EXPECT_LE(std::abs(best - expected), 1);
}

// Where a line sits, read the way a user reads it: the peak's centre (a Gaussian through the
// three highest pixels, above the local floor) turned into nm by the unit's own calibration.
double LineNm(const std::vector<float>& s, const sim::UnitOptics& o, int near) {
  int top = near - 8;
  float floor = s[near - 15];
  for (int p = near - 15; p <= near + 15; ++p) {
    if (s[p] > s[top] && std::abs(p - near) <= 8) top = p;
    floor = std::min(floor, s[p]);
  }
  const double a = std::log(s[top - 1] - floor + 0.5), b = std::log(s[top] - floor + 0.5),
               c = std::log(s[top + 1] - floor + 0.5);
  const double centre = top + 0.5 * (a - c) / (a - 2 * b + c);
  return o.c3 + o.c1 * centre + o.c2 * centre * centre;
}

TEST_F(Physics, HgLinesReadTheirWavelengthsAtEveryTimingResolution) {
  sim::SetSource(sim::Source::HgAr);
  const sim::UnitOptics o = sim::OpticsOf(1);
  // Timing-resolution codes 0..4: detector clock divisors 4, 8, 16, 32 and 64.
  for (int code = 0; code <= 4; ++code) {
    SCOPED_TRACE("timing code " + std::to_string(code));
    KVDxtrate(code);
    KVDrate(20);
    const auto s = Scan();
    for (double nm : {404.656, 546.073}) {
      EXPECT_NEAR(LineNm(s, o, PixelAt(nm)), nm, 0.05) << nm;
    }
  }
}

}  // namespace
}  // namespace veridan::integration
