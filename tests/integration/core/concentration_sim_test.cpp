// The application commands end to end on the simulator: three standards of the dye solution
// measured in absorbance calibrate a method, which then predicts an unknown solution; and the
// sun scene, measured with a calibration against the standard lamp, rated band by band.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/acquire.h"
#include "cli/applications_commands.h"
#include "cli/calibrate.h"
#include "core/applications/common/point_lookup.h"
#include "core/files/spectrum_data.h"
#include "sim/scene.h"
#include "sim/simulator.h"
#include "tests/support/simulator_clock.h"

namespace veridan::cli {
namespace {

class ConcentrationSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("veridan-concentration-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::unsetenv("KVD_SIM");
    ::unsetenv("KVD_SIM_NOISE");
    std::ofstream(dir_ / "kv.ini", std::ios::binary) << "[Setup]\r\nXTrate=0\r\n";
  }
  void TearDown() override {
    sim::Deactivate();
    ::unsetenv("KVD_SIM_SAMPLE");
    std::filesystem::remove_all(dir_);
  }

  // Dark, reference with the cell out, then the solution in: its absorbance spectrum.
  std::string Measure(const std::string& name, double concentration) {
    ::setenv("KVD_SIM_SAMPLE", ("solution:" + std::to_string(concentration)).c_str(), 1);
    AcquireOptions o;
    o.installDir = dir_.string();
    o.clock = &clock_;
    o.simScene = "halogen";
    o.simNoNoise = true;
    o.integrationMs = 100;
    o.captureDark = true;
    o.captureReference = true;
    o.sampleIn = true;
    o.mode = "absorbance";
    o.scans = 2;
    o.output = (dir_ / (name + ".ABS")).string();
    std::ostringstream out, log;
    EXPECT_EQ(RunAcquire(o, out, log), 0) << log.str();
    sim::Deactivate();
    return o.output;
  }

  static double At520(const std::string& file) {
    const auto r = files::ReadSpectrumData(file);
    EXPECT_TRUE(r.data) << r.error;
    return r.data ? applications::InterpolateAt(r.data->x, r.data->y, 520.0) : 0;
  }

  std::filesystem::path dir_;
  testing::SimulatorClock clock_;
};

TEST_F(ConcentrationSimTest, ThreeStandardsPredictAnUnknown) {
  ConcentrationOptions fit;
  fit.method = (dir_ / "dye.MTD").string();
  fit.wavelength = 520;
  for (double c : {0.5, 1.0, 2.0}) {
    const double v = At520(Measure("std" + std::to_string(c), c));
    // Beer's law in the simulated cell: 0.25 absorbance per unit at the band centre.
    EXPECT_NEAR(v, 0.25 * c, 0.02) << c;
    std::ostringstream pair;
    pair << c << "," << v;
    fit.fit.push_back(pair.str());
  }
  std::ostringstream out, log;
  ASSERT_EQ(RunConcentration(fit, out, log), 0) << log.str();

  ConcentrationOptions predict;
  predict.method = fit.method;
  predict.spectra = {Measure("unknown", 1.3)};
  out.str("");
  ASSERT_EQ(RunConcentration(predict, out, log), 0) << log.str();
  const auto at = out.str().find("  C ");
  ASSERT_NE(at, std::string::npos) << out.str();
  EXPECT_NEAR(std::stod(out.str().substr(at + 4)), 1.3, 0.02 * 1.3) << out.str();
}

TEST_F(ConcentrationSimTest, SunSceneBandsThroughTheLightMonitor) {
  CalibrateOptions cal;
  cal.installDir = dir_.string();
  cal.clock = &clock_;
  cal.simScene = "halogen";
  cal.simNoNoise = true;
  cal.lampData = (std::filesystem::path(VERIDAN_TEST_DATA_DIR) / "SIMLAMP.ICD").string();
  cal.integrationMs = 100;
  std::ostringstream out, log;
  ASSERT_EQ(RunCalibrate(cal, out, log), 0) << log.str();
  sim::Deactivate();

  AcquireOptions o;
  o.installDir = dir_.string();
  o.clock = &clock_;
  o.simScene = "sun";
  o.simNoNoise = true;
  o.integrationMs = 100;
  o.captureDark = true;
  o.mode = "radiometric";
  o.unit = "watt";
  o.scans = 2;
  o.output = (dir_ / "sun.IRR").string();
  ASSERT_EQ(RunAcquire(o, out, log), 0) << log.str();
  sim::Deactivate();

  LightMonitorOptions lm;
  lm.input = o.output;
  out.str("");
  ASSERT_EQ(RunLightMonitor(lm, out, log), 0) << log.str();
  // Each band against the scene's true irradiance, 1 nm trapezoid worked out here.
  const char* names[5] = {"400-500 nm", "500-600 nm", "600-700 nm", "700-800 nm", "800-900 nm"};
  for (int b = 0; b < 5; ++b) {
    double truth = 0;
    for (int nm = 400 + 100 * b; nm <= 500 + 100 * b; ++nm) {
      const double w = (nm == 400 + 100 * b || nm == 500 + 100 * b) ? 0.5 : 1.0;
      truth += w * sim::SourceIrradiance(sim::Source::Sun, nm);
    }
    const auto at = out.str().find(names[b]);
    ASSERT_NE(at, std::string::npos) << out.str();
    EXPECT_NEAR(std::stod(out.str().substr(at + 10)), truth, 0.03 * truth) << names[b];
  }
  // The simulated unit ends near 925 nm: the range is reported.
  EXPECT_NE(out.str().find("note: some values (UVc/900nm+) are disabled"), std::string::npos);
}

}  // namespace
}  // namespace veridan::cli
