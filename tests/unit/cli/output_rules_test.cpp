// No command replaces an existing output without --force, and none writes over one of its
// inputs, whatever name (a link, a hard link, the same name) reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/applications_commands.h"
#include "cli/convert.h"
#include "cli/pls.h"
#include "common/output_file.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::cli {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 60 points of an absorbance spectrum, 500..559 nm, value 0.01 p.
std::string Spectrum(double scale = 1) {
  std::string t = "\" File: S.ABS\r\n";
  char line[64];
  for (int p = 0; p < 60; ++p) {
    std::snprintf(line, sizeof line, "%.2f  %.4E\r\n", 500.0 + p, scale * 0.01 * p);
    t += line;
  }
  return t;
}

TEST(OutputRules, SameFileGoesByIdentity) {
  testing::TempDir dir;
  const auto a = dir.path() / "a";
  { std::ofstream(a) << "x"; }
  fs::create_symlink(a, dir.path() / "link");
  fs::create_hard_link(a, dir.path() / "hard");
  { std::ofstream(dir.path() / "b") << "x"; }
  EXPECT_TRUE(common::SameFile(a, dir.path() / "link"));
  EXPECT_TRUE(common::SameFile(a, dir.path() / "hard"));
  EXPECT_TRUE(common::SameFile(a, dir.path() / "." / "a"));
  EXPECT_FALSE(common::SameFile(a, dir.path() / "b"));  // same content, another file
  EXPECT_FALSE(common::SameFile(a, dir.path() / "missing"));
  EXPECT_EQ(common::OutputRefusal(dir.path() / "new", {a}, false), "");
  EXPECT_NE(common::OutputRefusal(dir.path() / "b", {a}, false).find("use --force"),
            std::string::npos);
  EXPECT_EQ(common::OutputRefusal(dir.path() / "b", {a}, true), "");
  EXPECT_NE(common::OutputRefusal(dir.path() / "hard", {a}, true).find("is also an input"),
            std::string::npos);
  EXPECT_NE(common::OutputRefusal(dir.path(), {}, true).find("is a folder"), std::string::npos);
}

// The reproductions: convert onto its input, pls train and concentration --fit onto a
// spectrum; each refused with the file untouched, then allowed with --force onto a file that
// is no input.
TEST(OutputRules, CommandsRefuseToReplaceFilesAndNeverTheirInputs) {
  testing::TempDir dir;
  const auto s = dir.path() / "S.ABS";
  const auto t = dir.path() / "T.ABS";
  const auto u = dir.path() / "U.ABS";
  { std::ofstream(s, std::ios::binary) << Spectrum(1); }
  { std::ofstream(t, std::ios::binary) << Spectrum(2); }
  { std::ofstream(u, std::ios::binary) << Spectrum(3); }
  { std::ofstream(dir.path() / "values.csv") << "file,A\nS.ABS,1\nT.ABS,2\nU.ABS,3\n"; }
  const auto other = dir.path() / "other.out";
  const auto untouched = [&] {
    EXPECT_EQ(Slurp(s), Spectrum(1));
    EXPECT_EQ(Slurp(other), "keep");
  };
  { std::ofstream(other) << "keep"; }
  for (bool force : {false, true}) {
    std::ostringstream out, log;
    ConvertOptions c;
    c.inputs = {s.string()};
    c.to = "csv";
    c.output = s.string();
    c.force = force;
    EXPECT_EQ(RunConvert(c, out, log), 1) << force;
    EXPECT_NE(log.str().find("is also an input"), std::string::npos) << log.str();

    PlsOptions p;
    p.spectra = {s.string(), t.string(), u.string()};
    p.values = (dir.path() / "values.csv").string();
    p.components = 1;
    p.output = s.string();
    p.force = force;
    EXPECT_EQ(RunPlsTrain(p, out, log), 1);
    ConcentrationOptions m;
    m.method = s.string();
    m.spectra = {s.string()};
    m.fit = {"1,0.1", "2,0.2"};
    m.wavelength = 520;
    m.force = force;
    EXPECT_EQ(RunConcentration(m, out, log), 1);
    untouched();
  }
  // Onto another existing file: only with --force.
  std::ostringstream out, log;
  ConcentrationOptions m;
  m.method = other.string();
  m.fit = {"1,0.1", "2,0.2"};
  m.wavelength = 520;
  EXPECT_EQ(RunConcentration(m, out, log), 1);
  EXPECT_NE(log.str().find("exists (use --force to replace it)"), std::string::npos) << log.str();
  untouched();
  m.force = true;
  EXPECT_EQ(RunConcentration(m, out, log), 0) << log.str();
  EXPECT_NE(Slurp(other), "keep");
}

}  // namespace
}  // namespace veridan::cli
