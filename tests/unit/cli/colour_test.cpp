// veridan-cli colour on spectrum files written here: a flat 50 % filter and a 2856 K
// blackbody, with the values worked out by hand or from Planck's law; and its refusals.
#include "cli/colour.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veridan::cli {
namespace {

namespace fs = std::filesystem;

// A test sets fields of options, and Run passes them to the command and leaves the report in out
// or the refusal in log. The options persist from one Run to the next within a test, so a second
// run keeps the input and changes only what was set in between. The lookup tables come from the
// test data folder.
class ColourCommand : public ::testing::Test {
 protected:
  ColourCommand() {
    dir = fs::temp_directory_path() / ("veridan-cli-colour-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    options.tables = VERIDAN_TEST_DATA_DIR;
  }
  ~ColourCommand() override { fs::remove_all(dir); }

  fs::path Write(const std::string& name, double (*value)(double)) {
    const fs::path p = dir / name;
    std::ofstream out(p, std::ios::binary);
    out << "\" File: " << name << "\r\n\" Wave: 500.00nm\r\n";
    char buf[64];
    // The range reaches past the visible band at both ends, so the colour sums have a value at
    // each visible wavelength.
    for (int nm = 340; nm <= 900; ++nm) {
      std::snprintf(buf, sizeof buf, "%7.2f  %.5E\r\n", static_cast<double>(nm), value(nm));
      out << buf;
    }
    return p;
  }

  int Run() {
    // Both streams are emptied first, so text found after a run belongs to that run.
    out.str("");
    log.str("");
    return RunColour(options, out, log);
  }

  fs::path dir;
  ColourOptions options;
  std::ostringstream out, log;
};

TEST_F(ColourCommand, FlatFilterIsANeutralGrey) {
  options.input = Write("grey.TRM", [](double) { return 50.0; }).string();
  ASSERT_EQ(Run(), 0) << log.str();
  // L* = 116 * 0.5^0.3333 - 16; Y = 50 for any illuminant.
  std::ostringstream expected;
  expected << "L* " << std::fixed;
  expected.precision(3);
  // The exponent is 0.3333 and not 1/3, and three decimals are enough to tell them apart: 0.3333
  // gives 76.071, an exact cube root 76.069.
  expected << 116 * std::pow(0.5, 0.3333) - 16 << "  a* ";
  EXPECT_NE(out.str().find(expected.str()), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Y 50.0000"), std::string::npos) << out.str();

  // Against a standard 10 L* units darker.
  const fs::path standard = dir / "s.CCS";
  // The temporary stream closes at the end of this statement, so the standard is complete on disk
  // before Run reads it. Its L* of 66.070 is 76.071 - 10.001, and the 0.010 in a* is too small to
  // change the second decimal of DE*.
  std::ofstream(standard) << " 66.070    0.010    0.000   6\r\n";
  options.standard = standard.string();
  ASSERT_EQ(Run(), 0) << log.str();
  EXPECT_NE(out.str().find("DE* 10.00"), std::string::npos) << out.str();
}

TEST_F(ColourCommand, BlackbodyIrradianceGivesItsTemperature) {
  options.input = Write("lamp.IRR", [](double nm) {
                    const double m = nm * 1e-9;
                    return 1e-13 * std::pow(m, -5) / std::expm1(1.4388e-2 / (m * 2856));
                  }).string();
  ASSERT_EQ(Run(), 0) << log.str();
  const std::string text = out.str();
  const auto at = text.find("CCT ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NEAR(std::stoi(text.substr(at + 4)), 2856, 2) << text;
  // On the locus: Duv 0 (to the digits shown).
  EXPECT_NE(text.find(" K  Duv  0.0000\n"), std::string::npos) << text;
  // CIE illuminant A is this blackbody: x = 0.44757, y = 0.40745.
  EXPECT_NE(text.find("x 0.4475"), std::string::npos) << text;
  EXPECT_NE(text.find("y 0.4074"), std::string::npos) << text;
}

// Duv references: python3 + numpy/scipy from the raw CIE 1931 table and Planck's law (see
// the light-colour unit tests: -0.21605 at 460 nm, -0.07251 at 620 nm).
TEST_F(ColourCommand, LinesHaveNoColourTemperatureButKeepTheirColour) {
  struct Case {
    const char* name;
    double (*value)(double);
    const char* cct;  // the CCT line's start
    const char* duv;
    const char* dominant;  // nullptr: not checked
  };
  const Case cases[] = {
      // A 460 nm line of 0.75 W/m^2: below 1 W/m^2, yet its colour is that of the line.
      {"blue.IRR", [](double nm) { return nm == 460 ? 0.75 : 0.0; },
       "CCT not defined (|Duv| above 0.05)", "Duv -0.216", "dominant wavelength 460"},
      {"red.IRR", [](double nm) { return nm == 620 ? 2.0 : 0.0; },
       "CCT not defined (|Duv| above 0.05)", "Duv -0.072", "dominant wavelength 620"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.input = Write(c.name, c.value).string();
    ASSERT_EQ(Run(), 0) << log.str();
    const std::string text = out.str();
    EXPECT_NE(text.find(std::string("\n") + c.cct), std::string::npos) << text;
    EXPECT_NE(text.find(c.duv), std::string::npos) << text;
    if (c.dominant) {
      EXPECT_NE(text.find(c.dominant), std::string::npos) << text;
      EXPECT_NE(text.find("purity 100.0 %"), std::string::npos) << text;
    }
  }
}

TEST_F(ColourCommand, RefusalsAreOneLineAndNonZero) {
  struct Case {
    std::string input, illuminant, standard;
  };
  // One good spectrum serves several cases, so there the illuminant or the standard alone can
  // cause the refusal.
  const fs::path grey = Write("g.TRM", [](double) { return 20.0; });
  const fs::path badStd = dir / "bad.CCS";
  std::ofstream(badStd) << "1 2 3 25\n";
  const Case cases[] = {
      {(dir / "missing.TRM").string(), "D65", ""},
      {grey.string(), "D66", ""},
      {grey.string(), "D65", badStd.string()},
      {"", "D65", ""},
  };
  for (const auto& c : cases) {
    // All three fields are set in each round because options outlives the loop; a bad standard
    // left over would hide the reason of the next case.
    options.input = c.input;
    options.illuminant = c.illuminant;
    options.standard = c.standard;
    EXPECT_NE(Run(), 0) << c.input;
    const std::string l = log.str();
    EXPECT_EQ(l.rfind("veridan-cli colour: ", 0), 0u) << l;
    EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1) << l;
  }
  // Known names give numbers from 1 upward and 0 means not recognised. Case is ignored and a
  // leading "illum " is allowed, but a bare number such as "20" is not a name.
  EXPECT_EQ(ParseIlluminant("A"), 1);
  EXPECT_EQ(ParseIlluminant("illum C"), 3);
  EXPECT_EQ(ParseIlluminant("f12"), 19);
  EXPECT_EQ(ParseIlluminant("20"), 0);
}

}  // namespace
}  // namespace veridan::cli
