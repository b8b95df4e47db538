// The acquire command end to end against the simulated halogen lamp and its filter sample:
// dark with the light off, reference with the light on, then the sample measured.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/acquire.h"
#include "sim/simulator.h"

namespace veridan::cli {
namespace {

class AcquireSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("veridan-acquire-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::unsetenv("KVD_SIM");
    ::unsetenv("KVD_SIM_NOISE");
  }
  void TearDown() override {
    sim::Deactivate();
    std::filesystem::remove_all(dir_);
  }

  AcquireOptions Options(const std::string& mode, const std::string& file) {
    AcquireOptions o;
    o.installDir = dir_.string();
    o.simScene = "halogen";
    o.simNoise = false;
    o.integrationMs = 20;
    o.captureDark = true;
    o.captureReference = true;
    o.sampleIn = true;
    o.mode = mode;
    o.scans = 2;
    o.output = (dir_ / file).string();
    o.timeoutS = 30;
    return o;
  }

  // The value column of a pixel-layout file, pixel 0 first.
  static std::vector<double> Values(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<double> values;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '"') continue;
      std::istringstream fields(line);
      double nm = 0, v = 0;
      fields >> nm >> v;
      values.push_back(v);
    }
    return values;
  }

  std::filesystem::path dir_;
};

TEST_F(AcquireSimTest, AbsorbanceOfTheFilterMatchesItsOpticalDensity) {
  std::ostringstream out, log;
  ASSERT_EQ(RunAcquire(Options("absorbance", "filter.ABS"), out, log), 0) << log.str();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "KVDark1"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "KVRef1"));
  const auto a = Values(dir_ / "filter.ABS");
  ASSERT_EQ(a.size(), 2051u);
  const sim::UnitOptics optics = sim::OpticsOf(1);
  // The lamp is weak in the blue; from ~440 nm on the light is ample.
  double worst = 0;
  for (int p = 300; p <= 1950; ++p) {
    const double expected = sim::SampleAbsorbance(sim::PixelNm(optics, p));
    worst = std::max(worst, std::fabs(a[p] - expected));
  }
  EXPECT_LT(worst, 0.03);
  // The dye band stands out by its peak absorbance above the neutral filter.
  double peak = 0;
  for (int p = 300; p <= 1950; ++p) peak = std::max(peak, a[p]);
  EXPECT_NEAR(peak, sim::kFilterOD + sim::kDyePeak, 0.03);
  for (int p = 0; p <= 25; ++p) EXPECT_EQ(a[p], 0.001);
}

TEST_F(AcquireSimTest, TransmissionAndScopeOfTheSameScene) {
  std::ostringstream out, log;
  ASSERT_EQ(RunAcquire(Options("transmission", "filter.TRM"), out, log), 0) << log.str();
  const auto t = Values(dir_ / "filter.TRM");
  const sim::UnitOptics optics = sim::OpticsOf(1);
  for (int p = 1100; p <= 1900; p += 50) {
    const double expected = 100 * std::pow(10.0, -sim::SampleAbsorbance(sim::PixelNm(optics, p)));
    EXPECT_NEAR(t[p], expected, 0.5) << p;  // 10 % through the neutral filter
  }

  // Light off after the dark: dark-corrected counts near zero plus the running dark
  // baseline, which weights dark pixel i by 2^-(2051 - i); the dark is the one kept in the
  // memory file.
  AcquireOptions scope = Options("scope", "dark.SSM");
  scope.captureReference = false;
  scope.light = false;
  sim::Deactivate();
  ASSERT_EQ(RunAcquire(scope, out, log), 0) << log.str();
  const auto s = Values(dir_ / "dark.SSM");
  ASSERT_EQ(s.size(), 2051u);
  std::vector<double> dark;
  {
    std::ifstream in(dir_ / "KVDark1", std::ios::binary);
    double v;
    while (in >> v) dark.push_back(v);
  }
  ASSERT_EQ(dark.size(), 2051u);
  double baseline = 0;
  for (int i = 25; i <= 2050; ++i) baseline += dark[i] * std::ldexp(1.0, -(2051 - i));
  EXPECT_GT(baseline, 100);
  for (int p = 100; p <= 2000; p += 100) EXPECT_NEAR(s[p], baseline, 3) << p;
}

TEST_F(AcquireSimTest, UnattendedRunKeepsTheChannelBindings) {
  // Channel 1's remembered unit is gone: the library asks whether to clear every binding. With
  // nobody to answer, the bindings must survive.
  std::ofstream(dir_ / "kv.ini") << "[USB]\r\nChan1=usb:7-7\r\nChan2=usb:1-2\r\n";
  AcquireOptions o = Options("scope", "unattended.SSM");
  o.simDevices = 2;
  o.captureDark = false;
  o.captureReference = false;
  o.timeoutS = 5;
  std::ostringstream out, log;
  RunAcquire(o, out, log);
  EXPECT_NE(log.str().find("Clear previously saved USB port paths ?"), std::string::npos)
      << log.str();
  EXPECT_EQ(log.str().find("memory reset"), std::string::npos) << log.str();
  std::ifstream in(dir_ / "kv.ini", std::ios::binary);
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini.find("Chan1=usb:7-7"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Chan2=usb:1-2"), std::string::npos) << ini;
}

}  // namespace
}  // namespace veridan::cli
