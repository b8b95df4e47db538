// Radiometry end to end on the simulator: calibrate against the standard lamp (halogen scene
// with its certified data), then measure the LED scene and compare with its true irradiance
// and with integrals computed here from the true spectrum and the raw CIE table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/acquire.h"
#include "cli/calibrate.h"
#include "sim/scene.h"
#include "sim/simulator.h"
#include "tests/support/simulator_clock.h"

namespace veridan::cli {
namespace {

const std::filesystem::path kData = VERIDAN_TEST_DATA_DIR;
const std::filesystem::path kReference = VERIDAN_REFERENCE_DATA_DIR;

std::vector<std::pair<double, double>> Columns(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::pair<double, double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '"' || line.find(':') != std::string::npos) continue;
    for (char& c : line) c = c == ',' ? ' ' : c;
    std::istringstream fields(line);
    double x = 0, y = 0;
    if (fields >> x >> y) rows.emplace_back(x, y);
  }
  return rows;
}

// CIE photopic V(lambda) at 1 nm: the raw reference table when it is at hand, else the
// installation's copy of it.
std::map<int, double> Photopic() {
  std::map<int, double> v;
  const auto raw = kReference / "cie_photopic_v_1nm.csv";
  for (const auto& [nm, value] :
       Columns(std::filesystem::exists(raw) ? raw : kData / "photopic.dat")) {
    v[static_cast<int>(std::lround(nm))] = value;
  }
  return v;
}

class RadiometrySimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("veridan-radiometry-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::unsetenv("KVD_SIM");
    ::unsetenv("KVD_SIM_NOISE");
    // The fastest timing level: at the others the simulated unit's frames arrive shifted by a
    // pixel or two against its wavelength coefficients (a detector-clock matter), which would
    // show as a slope error on the LED's steep flanks, not as a radiometric one.
    std::ofstream(dir_ / "kv.ini", std::ios::binary) << "[Setup]\r\nXTrate=0\r\n";
  }
  void TearDown() override {
    sim::Deactivate();
    std::filesystem::remove_all(dir_);
  }

  AcquireOptions Measure(const std::string& unit) {
    AcquireOptions o;
    o.installDir = dir_.string();
    o.clock = &clock_;
    o.simScene = "led";
    o.simNoNoise = true;
    o.integrationMs = 100;
    o.captureDark = true;
    o.mode = "radiometric";
    o.unit = unit;
    o.scans = 2;
    o.output = (dir_ / ("led-" + unit + ".IRR")).string();
    o.timeoutS = 60;
    return o;
  }
  // The readout line printed before the file name: "<label> <value>".
  static double Readout(const std::string& out, const std::string& label) {
    const auto at = out.find(label);
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos) return -1;
    return std::stod(out.substr(at + label.size()));
  }

  std::filesystem::path dir_;
  testing::SimulatorClock clock_;
};

TEST_F(RadiometrySimTest, ShippedLampDataIsTheSimulatedStandardLamp) {
  const auto rows = Columns(kData / "SIMLAMP.ICD");
  ASSERT_GE(rows.size(), 100u);
  for (const auto& [nm, e] : rows) {
    EXPECT_NEAR(e, sim::SourceIrradiance(sim::Source::Halogen, nm), 1e-5 * e + 1e-12) << nm;
  }
}

TEST_F(RadiometrySimTest, CalibrateOnTheLampThenMeasureTheLed) {
  CalibrateOptions cal;
  cal.installDir = dir_.string();
  cal.clock = &clock_;
  cal.simScene = "halogen";
  cal.simNoNoise = true;
  cal.lampData = (kData / "SIMLAMP.ICD").string();
  cal.integrationMs = 100;
  std::ostringstream out, log;
  ASSERT_EQ(RunCalibrate(cal, out, log), 0) << log.str();
  ASSERT_TRUE(std::filesystem::exists(dir_ / "KV1.icf"));
  sim::Deactivate();

  // The spectrum in W/m^2/nm against the LED's true irradiance.
  std::ostringstream wattOut;
  ASSERT_EQ(RunAcquire(Measure("watt"), wattOut, log), 0) << log.str();
  sim::Deactivate();
  int compared = 0;
  for (const auto& [nm, e] : Columns(dir_ / "led-watt.IRR")) {
    if (nm < 420 || nm > 680) continue;
    const double truth = sim::SourceIrradiance(sim::Source::WhiteLed, nm);
    EXPECT_NEAR(e, truth, 0.02 * truth) << nm;
    ++compared;
  }
  EXPECT_GT(compared, 700);

  // Integrals of the true spectrum (1 nm trapezoid) over the readout band 400..700 nm, and
  // for lux over the whole photopic table, 360..830 nm.
  const auto photopic = Photopic();
  double watts = 0, lumens = 0, micromoles = 0;
  for (int nm = 360; nm <= 830; ++nm) {
    const double e = sim::SourceIrradiance(sim::Source::WhiteLed, nm);
    lumens += (nm == 360 || nm == 830 ? 0.5 : 1.0) * 683.0 * e * photopic.at(nm);
  }
  for (int nm = 400; nm <= 700; ++nm) {
    const double w = (nm == 400 || nm == 700) ? 0.5 : 1.0;
    const double e = sim::SourceIrradiance(sim::Source::WhiteLed, nm);
    watts += w * e;
    // Photons: E lambda / (h c N_A) in umol/s, h c N_A = 0.119627 J m/mol.
    micromoles += w * e * nm * 1e-9 / 0.119627 * 1e6;
  }
  EXPECT_NEAR(Readout(wattOut.str(), "Watts/m^2:"), watts, 0.02 * watts);

  std::ostringstream luxOut;
  ASSERT_EQ(RunAcquire(Measure("lux"), luxOut, log), 0) << log.str();
  sim::Deactivate();
  EXPECT_NEAR(Readout(luxOut.str(), "LUX:"), lumens, 0.02 * lumens);

  std::ostringstream parOut;
  ASSERT_EQ(RunAcquire(Measure("umol"), parOut, log), 0) << log.str();
  EXPECT_NEAR(Readout(parOut.str(), "PAR:"), micromoles, 0.02 * micromoles);
}

// The lamp's data reach each model's range: calibrated on the halogen scene, a uv and a nir
// unit read the lamp back as the 2900 K Planck curve scaled to 0.1 W/m^2/nm at 600 nm.
TEST_F(RadiometrySimTest, EachModelCalibratesOverItsOwnRange) {
  const auto planck = [](double nm) {
    const double c2 = 1.438777e7;  // nm K
    return 1.0 / (std::pow(nm, 5.0) * (std::exp(c2 / (nm * 2900.0)) - 1.0));
  };
  struct Case {
    const char* model;
    double from, to;  // nm compared
    int integrationMs;
  };
  // Below 300 nm a 2900 K lamp gives the uv unit too few counts for a factor (as with a real
  // tungsten lamp, whose UV calibration needs a deuterium lamp).
  for (const Case& c : {Case{"uv", 300, 840, 100}, Case{"nir", 920, 1680, 10}}) {
    SCOPED_TRACE(c.model);
    std::filesystem::remove(dir_ / "KV1.icf");
    CalibrateOptions cal;
    cal.installDir = dir_.string();
    cal.clock = &clock_;
    cal.simScene = "halogen";
    cal.simModel = c.model;
    cal.simNoNoise = true;
    cal.lampData = (kData / "SIMLAMP.ICD").string();
    cal.integrationMs = c.integrationMs;
    std::ostringstream out, log;
    ASSERT_EQ(RunCalibrate(cal, out, log), 0) << log.str();
    sim::Deactivate();
    AcquireOptions o = Measure("watt");
    o.simScene = "halogen";
    o.simModel = c.model;
    o.integrationMs = c.integrationMs;
    o.output = (dir_ / (std::string(c.model) + ".IRR")).string();
    std::ostringstream mout;
    ASSERT_EQ(RunAcquire(o, mout, log), 0) << log.str();
    sim::Deactivate();
    int compared = 0;
    for (const auto& [nm, e] : Columns(o.output)) {
      if (nm < c.from || nm > c.to) continue;
      const double truth = 0.1 * planck(nm) / planck(600.0);
      EXPECT_NEAR(e, truth, 0.01 * truth) << nm;
      ++compared;
    }
    EXPECT_GT(compared, 400);
  }
}

}  // namespace
}  // namespace veridan::cli
