// Units of the models in the library's table, simulated: what KVDmodel reports and what a unit
// of another frame format delivers.
#include <cmath>
#include <cstdlib>
#include <string>

#include "sim_fixture.h"

namespace veridan::integration {
namespace {

class Models : public SimulatorTest {
 protected:
  // One spectrum of channel `channel`, polled on simulated time.
  std::vector<float> Scan(int channel = 1) {
    float* s = nullptr;
    for (int i = 0; i < 2000; ++i) {
      const int r = KVDscan(channel, &s);
      if (r == KVD_SCAN_READY) return std::vector<float>(s, s + KVD_SPECTRUM_LENGTH);
      EXPECT_EQ(r, KVD_SCAN_PENDING);
      sim::AdvanceClock(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no spectrum";
    return std::vector<float>(KVD_SPECTRUM_LENGTH, 0.0f);
  }
};

TEST_F(Models, AUnitOfTheDefaultModelReportsTheFamilysFrame) {
  sim::Activate({"pattern", 1, false});
  ASSERT_EQ(Init(), 0);
  KVDModelInfo m{};
  ASSERT_EQ(KVDmodel(1, &m), 0);
  EXPECT_EQ(std::string(m.name), "vis");
  EXPECT_EQ(m.vendor_id, 0x1209);
  EXPECT_EQ(m.product_id, 0x4B56);
  EXPECT_EQ(m.frame_words, 2048);
  EXPECT_EQ(m.big_endian, 0);
  EXPECT_EQ(m.full_scale, 65535);
  EXPECT_EQ(m.eeprom, 1);
  EXPECT_EQ(KVDmodel(2, &m), -1);  // no unit on channel 2
  EXPECT_EQ(KVDmodel(1, nullptr), -1);
}

// A unit whose frames carry 1024 words high byte first: the words arrive in the right order
// and the pixels beyond the frame repeat its last word.
TEST_F(Models, AShortBigEndianFrameIsUnpackedInItsOwnFormat) {
  sim::Activate({"pattern", 1, false}, {"be1024"});
  ASSERT_EQ(Init(), 0);
  KVDModelInfo m{};
  ASSERT_EQ(KVDmodel(1, &m), 0);
  EXPECT_EQ(std::string(m.name), "be1024");
  EXPECT_EQ(m.frame_words, 1024);
  EXPECT_EQ(m.big_endian, 1);
  KVDupdate(1, 0, 0);  // no smoothing: the words as they came
  KVDrate(10);
  const std::vector<float> s = Scan();
  // Raw word i of the pattern is 4 i + 1000 + 100 (frame mod 8); delivered pixel k is raw word
  // k + 2 at the default clock.
  const int frameTerm = static_cast<int>(s[100]) - 4 * 102 - 1000;
  ASSERT_TRUE(frameTerm >= 0 && frameTerm <= 700 && frameTerm % 100 == 0) << s[100];
  for (int k : {0, 1, 255, 256, 1000, 1021}) {
    EXPECT_EQ(s[k], 4 * (k + 2) + 1000 + frameTerm) << "pixel " << k;
  }
  // Words 1022.. are past the frame's 1024 words: they repeat raw word 1023.
  for (int k : {1022, 1500, 2050}) EXPECT_EQ(s[k], 4 * 1023 + 1000 + frameTerm) << "pixel " << k;
}

TEST_F(Models, UnitsOfDifferentModelsSideBySide) {
  sim::Activate({"pattern", 2, false}, {"be1024", "vis"});
  Settings("[Setup]\nNumChans=2\n");
  ASSERT_EQ(Init(), 0);
  KVDModelInfo m1{}, m2{};
  ASSERT_EQ(KVDmodel(1, &m1), 0);
  ASSERT_EQ(KVDmodel(2, &m2), 0);
  EXPECT_EQ(std::string(m1.name), "be1024");
  EXPECT_EQ(std::string(m2.name), "vis");
  KVDrateon(2, 10);
  const std::vector<float> s = Scan(2);
  // Unit 2's full frame: pixel 2000 is raw word 2002 of unit 2's pattern.
  const int frameTerm = static_cast<int>(s[100]) - 4 * 102 - 2000;
  EXPECT_EQ(s[2000], 4 * 2002 + 2000 + frameTerm);
}

// Program-scale coefficients of a unit as its EEPROM carries them (unit scale: C1 x2, C2 x4,
// C4 x8; C3 as it is), read back through the library.
struct Calibration {
  double c1 = 0, c2 = 0, c3 = 0, c4 = 0;
  double Nm(double p) const { return c3 + c1 * p + c2 * p * p + c4 * p * p * p; }
  // The pixel of `nm`, by bisection (the axis rises monotonically).
  double Pixel(double nm, int pixels) const {
    double lo = 0, hi = pixels - 1;
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2;
      (Nm(mid) < nm ? lo : hi) = mid;
    }
    return lo;
  }
};

double EepromNumber(std::uint16_t address) {
  std::uint8_t r[32] = {};
  EXPECT_TRUE(KVDeeRead(0, address, r));
  return std::atof(std::string(reinterpret_cast<char*>(r), 31).c_str());
}

Calibration ReadCalibration() {
  Calibration c;
  c.c1 = EepromNumber(128) / 2.0;
  c.c2 = EepromNumber(160) / 4.0;
  c.c3 = EepromNumber(192);
  c.c4 = EepromNumber(224) / 8.0;
  return c;
}

struct LinesCase {
  const char* model;
  int pixels;
  double firstNm, lastNm;  // the range the model is built for
  std::vector<double> lines;
};

// Isolated Hg I and Ar I lines (NIST air wavelengths): each must come out of the library at its
// own wavelength on every model whose range holds it.
class ModelLines : public Models, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(ModelLines, HgArLinesAtTheirTrueWavelengths) {
  const LinesCase& c = GetParam();
  sim::Activate({"hgar", 1, false}, {c.model});
  ASSERT_EQ(Init(), 0);
  KVDupdate(1, 0, 0);
  KVDrate(50);
  sim::SetLight(false);
  Scan();  // the EEPROM answers for the unit polled last, as in the program
  const std::vector<float> dark = Scan();
  const Calibration cal = ReadCalibration();
  EXPECT_NEAR(cal.Nm(0), c.firstNm, 3.0);
  EXPECT_NEAR(cal.Nm(c.pixels - 1), c.lastNm, 3.0);
  sim::SetLight(true);
  Scan();
  const std::vector<float> lit = Scan();
  for (double line : c.lines) {
    const int guess = static_cast<int>(std::lround(cal.Pixel(line, c.pixels)));
    int peak = guess;
    for (int p = std::max(1, guess - 3); p <= std::min(c.pixels - 2, guess + 3); ++p) {
      if (lit[p] - dark[p] > lit[peak] - dark[peak]) peak = p;
    }
    const double a = lit[peak - 1] - dark[peak - 1], b = lit[peak] - dark[peak],
                 d = lit[peak + 1] - dark[peak + 1];
    ASSERT_GT(b, 200.0) << c.model << ": no line at " << line << " nm";
    ASSERT_TRUE(a > 0 && d > 0) << c.model << " " << line;
    // A Gaussian line is a parabola in its logarithm: three samples give its centre.
    const double la = std::log(a), lb = std::log(b), ld = std::log(d);
    const double centre = peak + 0.5 * (la - ld) / (la - 2 * lb + ld);
    EXPECT_NEAR(cal.Nm(centre), line, 0.05) << c.model << " pixel " << centre;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachModel, ModelLines,
    ::testing::Values(
        LinesCase{"vis", 2048, 351, 926, {546.074, 696.543, 763.511, 794.818, 826.452, 912.297}},
        LinesCase{"uv", 2048, 190, 850, {253.652, 296.728, 546.074, 696.543, 763.511, 826.452}},
        LinesCase{"hires", 2048, 200, 400, {253.652, 296.728}},
        LinesCase{"nir", 512, 900, 1700, {912.297, 922.450, 965.779}}),
    [](const auto& info) { return std::string(info.param.model); });

TEST_F(Models, TheNirUnitIsAnInGaAsArrayWithItsHotPixelsRepaired) {
  sim::Activate({"halogen", 1, false}, {"nir"});
  // The map the unit's EEPROM carries: the pair at 120 (120, 121), the triple at 300 (300-302).
  Settings("[Hotpix1]\nPix1=120\nPix2=-300\n");
  ASSERT_EQ(Init(), 0);
  KVDModelInfo m{};
  ASSERT_EQ(KVDmodel(1, &m), 0);
  EXPECT_EQ(std::string(m.name), "nir");
  EXPECT_EQ(m.pixels, 512);
  EXPECT_EQ(m.detector_kind, 1);
  EXPECT_EQ(m.detector_type, 5);
  KVDupdate(1, 0, 0);
  KVDrate(20);
  Scan();
  std::uint8_t c1[32] = {};
  ASSERT_TRUE(KVDeeRead(0, 128, c1));
  EXPECT_EQ(c1[31], '5');  // the C1 record names the detector type
  std::uint8_t map[32] = {};
  ASSERT_TRUE(KVDeeRead(0, 64, map));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(map), 14), "1=120  2=-300 ");
  std::vector<float> s = Scan();
  // Unrepaired, the hot pixels stand out by 5 counts per ms of the exposure above the line
  // through their neighbours.
  const double hot = 5.0 * sim::Inspect(1).integrationMs;
  EXPECT_NEAR(s[120] - (s[119] + (s[122] - s[119]) / 3), hot, 0.05 * hot);
  EXPECT_NEAR(s[301] - (s[299] + s[303]) / 2, hot, 0.05 * hot);
  KVDloadMap();
  Scan();
  s = Scan();
  EXPECT_EQ(s[120], s[119]);
  EXPECT_EQ(s[121], s[122]);
  EXPECT_EQ(s[300], s[299]);
  EXPECT_EQ(s[302], s[303]);
  EXPECT_FLOAT_EQ(s[301], (s[300] + s[302]) / 2);
  // Light reaches the array's 512 pixels only.
  EXPECT_GT(s[400] - s[600], 1000.0);
}

}  // namespace
}  // namespace veridan::integration
