// veridan-cli acquire picking each simulated instrument family for one run (--instrument),
// leaving the family in kv.ini as it was; the MicroNIR's spectrum checked against its lamp formula.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/acquire.h"
#include "common/ini_file.h"
#include "sim/simulator.h"
#include "tests/support/simulator_clock.h"

namespace veridan::cli {
namespace {

namespace fs = std::filesystem;

class InstrumentChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("veridan-family-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "install");
    ::unsetenv("KVD_SIM");
    ::unsetenv("KVD_SIM_INSTRUMENT");
    std::ofstream(dir_ / "install" / "kv.ini") << "[Setup]\r\nSpectroType=3\r\nSpectroVer=4\r\n"
                                                  "SpectroBus=2\r\nDsf1=10\r\n";
  }
  void TearDown() override {
    sim::Deactivate();
    ::unsetenv("KVD_SIM");
    ::unsetenv("KVD_SIM_INSTRUMENT");
    fs::remove_all(dir_);
  }
  AcquireOptions Options(const std::string& family) {
    AcquireOptions o;
    o.installDir = (dir_ / "install").string();
    o.clock = &clock_;
    o.simScene = "halogen";
    o.simNoNoise = true;
    o.instrument = family;
    o.integrationMs = 10;
    o.output = (dir_ / (family + ".csv")).string();
    o.format = "csv";
    o.timeoutS = 40;
    return o;
  }
  fs::path dir_;
  testing::SimulatorClock clock_;
};

TEST_F(InstrumentChoiceTest, EachFamilyRunsAndKvIniStays) {
  // The library may remember the simulated USB unit's path; the family stays as it was.
  const auto familyCodes = [&] {
    const common::IniFile ini(dir_ / "install" / "kv.ini");
    return std::to_string(ini.ReadInteger("Setup", "SpectroType", 0)) + "/" +
           std::to_string(ini.ReadInteger("Setup", "SpectroVer", 0)) + "/" +
           std::to_string(ini.ReadInteger("Setup", "SpectroBus", 0)) + "/" +
           std::to_string(ini.ReadInteger("Setup", "MiniNIR", 0));
  };
  ASSERT_EQ(familyCodes(), "3/4/2/0");
  for (const char* family : {"usb", "pb300", "ib300", "fernline", "micronir"}) {
    SCOPED_TRACE(family);
    std::ostringstream out, log;
    EXPECT_EQ(RunAcquire(Options(family), out, log), 0) << log.str();
    EXPECT_TRUE(fs::exists(dir_ / (std::string(family) + ".csv")));
    EXPECT_EQ(familyCodes(), "3/4/2/0");
    sim::Deactivate();
    ::unsetenv("KVD_SIM_INSTRUMENT");
  }
}

// At 10 ms the program scales the instrument's values by 10 x 0.5 (the short-exposure rule).
TEST_F(InstrumentChoiceTest, MicroNirSpectrumIsFiveTimesTheLampAtTenMs) {
  std::ostringstream out, log;
  ASSERT_EQ(RunAcquire(Options("micronir"), out, log), 0) << log.str();
  std::ifstream in(dir_ / "micronir.csv");
  std::string line;
  int checked = 0, rows = 0;
  double lastNm = 0;
  while (std::getline(in, line)) {
    double nm = 0, value = 0;
    char comma = 0;
    std::istringstream row(line);
    if (!(row >> nm >> comma >> value) || comma != ',') continue;
    ++rows;
    lastNm = nm;
    // The instrument's axis is one nm per pixel from 908 nm (plus at most 0.15 nm of the
    // quadratic term), so the pixel is the nearest whole nm.
    if (nm < 1000 || nm > 1600) continue;
    const double wl = 908 + std::round(nm - 908);
    const double band = (wl - 1250) / 350, water = (wl - 1450) / 30;
    const double lamp = 20000.0 * std::exp(-band * band) * (1 - 0.4 * std::exp(-water * water));
    EXPECT_NEAR(value, 5 * lamp, 1e-3 * 5 * lamp) << line;
    ++checked;
  }
  EXPECT_GT(checked, 500);
  // Only the instrument's 768 pixels: the last at 908 + 767 + 2.5e-7 x 767^2 = 1675.147 nm,
  // no rows of made-up wavelengths beyond it.
  EXPECT_EQ(rows, 768);
  EXPECT_NEAR(lastNm, 1675.147, 1e-3);
}

// The program's own text format keeps to the same pixels: two header lines and 768 points.
TEST_F(InstrumentChoiceTest, MicroNirFileHoldsItsOwnPixelsOnly) {
  std::ostringstream out, log;
  auto o = Options("micronir");
  o.format.clear();
  o.output = (dir_ / "micronir.SSM").string();
  ASSERT_EQ(RunAcquire(o, out, log), 0) << log.str();
  std::ifstream ssm(dir_ / "micronir.SSM");
  std::string line, last;
  int lines = 0;
  while (std::getline(ssm, line)) ++lines, last = line;
  EXPECT_EQ(lines, 2 + 768);
  EXPECT_EQ(last.substr(0, 7), "1675.15") << last;
}

TEST_F(InstrumentChoiceTest, RefusedWithoutASimulatorOrWithSaving) {
  std::ostringstream out, log;
  auto o = Options("pb300");
  o.simScene.clear();
  EXPECT_EQ(RunAcquire(o, out, log), 1);
  EXPECT_NE(log.str().find("--instrument needs a simulator"), std::string::npos) << log.str();
  o = Options("pb300");
  o.saveSettings = true;
  EXPECT_EQ(RunAcquire(o, out, log), 1);
  EXPECT_NE(log.str().find("cannot be combined with --save-settings"), std::string::npos);
}

}  // namespace
}  // namespace veridan::cli
