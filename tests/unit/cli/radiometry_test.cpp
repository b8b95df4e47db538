// veridan-cli radiometry on irradiance files written here, against integrals worked out by
// hand, from the SI photon constant and from the raw CIE photopic table; and its refusals.
#include "cli/radiometry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace veridan::cli {
namespace {

namespace fs = std::filesystem;

// lambda / (h c N_A) per nm in umol/J from the SI defining constants.
constexpr double kUmolPerJouleNm = 1e-3 / (6.62607015e-34 * 299792458.0 * 6.02214076e23);

class RadiometryCommand : public ::testing::Test {
 protected:
  RadiometryCommand() {
    dir = fs::temp_directory_path() / ("veridan-cli-radiometry-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The tables the program ships, in an install folder of the test's own.
    for (const char* f : {"photopic.dat", "KVRQE.dat"}) {
      fs::copy_file(fs::path(VERIDAN_TEST_DATA_DIR) / f, dir / f,
                    fs::copy_options::overwrite_existing);
    }
    options.installDir = dir.string();
  }
  ~RadiometryCommand() override { fs::remove_all(dir); }

  // 1 nm points 300..1100 in the export layout with the unit trailer.
  fs::path Write(const std::string& name, double (*value)(double), int code = 5) {
    const fs::path p = dir / name;
    std::ofstream out(p, std::ios::binary);
    out << "\" File: " << name << "\r\n\" Wave: 500.00nm\r\n";
    char buf[64];
    for (int nm = 300; nm <= 1100; ++nm) {
      std::snprintf(buf, sizeof buf, "%7.2f  %.5E\r\n", static_cast<double>(nm), value(nm));
      out << buf;
    }
    out << ": " << code << "\r\n";
    return p;
  }
  int Run() {
    out.str("");
    log.str("");
    return RunRadiometry(options, out, log);
  }
  double Value(const std::string& label) {
    const auto at = out.str().find(label + " ");
    EXPECT_NE(at, std::string::npos) << out.str();
    return at == std::string::npos ? -1 : std::stod(out.str().substr(at + label.size() + 1));
  }

  fs::path dir;
  RadiometryOptions options;
  std::ostringstream out, log;
};

TEST_F(RadiometryCommand, FlatSpectrumInEveryUnit) {
  options.input = Write("flat.IRR", [](double) { return 0.01; }).string();
  // Hand values: 0.01 W/m2/nm over 400..700 is 3 W/m2 = 300 uW/cm2; photons 0.01 x k x
  // (700^2 - 400^2) / 2; lux 683 x 0.01 x the trapezoid sum of V over 360..830 (raw table).
  std::map<int, double> V;
  std::ifstream csv(VERIDAN_REFERENCE_DATA_DIR "/cie_photopic_v_1nm.csv");
  for (std::string line; std::getline(csv, line);) {
    int nm;
    double v;
    if (std::sscanf(line.c_str(), "%d,%lf", &nm, &v) == 2) V[nm] = v;
  }
  ASSERT_EQ(V.size(), 471u);
  double sumV = 0;
  for (const auto& [nm, v] : V) sumV += (nm == 360 || nm == 830 ? 0.5 : 1.0) * v;
  struct Case {
    const char* unit;
    const char* label;
    double expected;
  };
  const double lux = 683 * 0.01 * sumV;
  for (const Case& c : {Case{"watt", "Watts/m^2:", 3.0}, Case{"uwatt", "uWatts/cm^2:", 300.0},
                        Case{"umol", "PAR:", 0.01 * kUmolPerJouleNm * 165000},
                        Case{"lux", "LUX:", lux}, Case{"fc", "Footcandles:", lux * 0.0929}}) {
    SCOPED_TRACE(c.unit);
    options.unit = c.unit;
    ASSERT_EQ(Run(), 0) << log.str();
    EXPECT_NEAR(Value(c.label), c.expected, 1e-4 * c.expected + 1e-4);
  }
  // A range of the user's: 500..600 nm holds 1 W/m2.
  options.unit = "watt";
  options.range = "500,600";
  ASSERT_EQ(Run(), 0) << log.str();
  EXPECT_NEAR(Value("Watts/m^2:"), 1.0, 1e-4);
}

TEST_F(RadiometryCommand, PhotonsWithYpfAndPpeAsJson) {
  // A line at 600 nm (sigma 5 nm) of 1 W/m2: PAR is its photons, and YPF that times McCree's
  // relative quantum efficiency at 600 nm, 0.97 (the curve is nearly straight across the line).
  options.input = Write("line.IRR", [](double nm) {
                    return std::exp(-0.5 * std::pow((nm - 600) / 5, 2)) / (5 * std::sqrt(2 * M_PI));
                  }).string();
  options.unit = "umol";
  options.json = true;
  ASSERT_EQ(Run(), 0) << log.str();
  const auto j = nlohmann::json::parse(out.str());
  const double par = 600 * kUmolPerJouleNm;
  EXPECT_EQ(j.at("label"), "PAR:");
  EXPECT_NEAR(j.at("value").get<double>(), par, 2e-3 * par);
  EXPECT_NEAR(j.at("ypf").get<double>(), 0.97 * par, 6e-3 * par);
  EXPECT_GT(j.at("ppe").get<double>(), 0.5);
  EXPECT_LT(j.at("ppe").get<double>(), 1.0);
}

TEST_F(RadiometryCommand, RefusalsAreOneLineAndNonZero) {
  const auto lux = Write(
      "lux.IRR", [](double) { return 1.0; }, 7);
  const auto watt = Write("w.IRR", [](double) { return 1.0; });
  std::ofstream(dir / "scope.SSM") << "\" x\r\n";
  struct Case {
    std::string input, unit, range, message;
  };
  const Case cases[] = {
      {lux.string(), "watt", "", "the spectrum holds lux and cannot be read in another unit"},
      {watt.string(), "watt", "200,700", "the spectrum does not cover 200..700 nm"},
      {watt.string(), "watt", "700,400", "--range wants two whole wavelengths A,B with A below B"},
      {(dir / "missing.IRR").string(), "watt", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " " + c.unit + " " + c.range);
    options.input = c.input;
    options.unit = c.unit;
    options.range = c.range;
    EXPECT_EQ(Run(), 1);
    const std::string l = log.str();
    EXPECT_EQ(l.rfind("veridan-cli radiometry: ", 0), 0u) << l;
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1) << l;
    if (!c.message.empty()) {
      EXPECT_NE(l.find(c.message), std::string::npos) << l;
    }
  }
  // Lux in footcandles is still the file's own measure.
  options.input = lux.string();
  options.unit = "fc";
  options.range.clear();
  ASSERT_EQ(Run(), 0) << log.str();
  EXPECT_NEAR(Value("Footcandles:"), 0.0929 * (830 - 360), 1e-2);
}

}  // namespace
}  // namespace veridan::cli
