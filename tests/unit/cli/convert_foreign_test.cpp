// veridan-cli convert and info on other programs' files: a multi-spectrum SPC file becomes one
// output per spectrum, wavenumbers become rising nanometres, Raman shifts need the laser, and
// the program's own layout is reached by resampling, which the command reports.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/convert.h"
#include "cli/pls.h"
#include "common/atomic_file.h"
#include "common/number_format.h"
#include "core/files/spectrum_data.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::cli {
namespace {

// A new-format SPC file of `subfiles` float subfiles on the even axis 500..503 nm; subfile k
// holds k*10 + i at point i.
std::string MultiSpc(int subfiles) {
  std::string b(512, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto put64 = [&](std::size_t at, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    put32(at, static_cast<std::uint32_t>(u)), put32(at + 4, static_cast<std::uint32_t>(u >> 32));
  };
  b[0] = 4, b[1] = 0x4B, b[3] = static_cast<char>(0x80);
  put32(4, 4), put64(8, 500), put64(16, 503), put32(24, static_cast<std::uint32_t>(subfiles));
  b[28] = 3, b[29] = 4;
  for (int k = 1; k <= subfiles; ++k) {
    const std::size_t at = b.size();
    b.resize(at + 32);
    b[at + 1] = static_cast<char>(0x80);
    for (int i = 0; i < 4; ++i) put32(b.size(), std::bit_cast<std::uint32_t>(10.0f * k + i));
  }
  return b;
}

std::string Read(const std::filesystem::path& p) {
  return common::ReadWholeFile(p);
}

TEST(ConvertForeign, EverySubfileOfAnSpcFileBecomesItsOwnFile) {
  testing::TempDir dir;
  common::WriteFileAtomic(dir.path() / "mix.spc", MultiSpc(3));
  ConvertOptions o;
  o.inputs = {(dir.path() / "mix.spc").string()};
  o.to = "csv";
  std::ostringstream out, log;
  ASSERT_EQ(RunConvert(o, out, log), 0) << log.str();
  for (int k = 1; k <= 3; ++k) {
    const auto text = Read(dir.path() / ("mix.spc-" + std::to_string(k) + ".csv"));
    EXPECT_EQ(text, "wavelength_nm,counts\n500," + std::to_string(10 * k) + "\n501," +
                        std::to_string(10 * k + 1) + "\n502," + std::to_string(10 * k + 2) +
                        "\n503," + std::to_string(10 * k + 3) + "\n");
  }
  // The outputs exist now: a second run keeps them.
  std::ostringstream out2, log2;
  EXPECT_EQ(RunConvert(o, out2, log2), 1);
  EXPECT_NE(log2.str().find("mix.spc-1.csv: exists"), std::string::npos) << log2.str();
}

TEST(ConvertForeign, WavenumbersRamanShiftsAndTheProgramsLayout) {
  testing::TempDir dir;
  // 2000, 1000 cm-1 are 5000 and 10000 nm.
  common::WriteFileAtomic(dir.path() / "ir.jdx",
                          "##TITLE=ir\n##JCAMP-DX=4.24\n##XUNITS=1/CM\n##YUNITS=ABSORBANCE\n"
                          "##FIRSTX=2000\n##LASTX=1000\n##NPOINTS=2\n##XYDATA=(X++(Y..Y))\n"
                          "2000 0.5 0.25\n##END=\n");
  ConvertOptions o;
  o.inputs = {(dir.path() / "ir.jdx").string()};
  o.to = "jcamp";
  std::ostringstream out, log;
  ASSERT_EQ(RunConvert(o, out, log), 0) << log.str();
  const std::string jdx = Read(dir.path() / "ir.jdx.jdx");
  EXPECT_NE(jdx.find("##XUNITS=NANOMETERS\n##$ORIGINAL XUNITS=cm-1\n"), std::string::npos) << jdx;
  EXPECT_NE(jdx.find("##YUNITS=ABSORBANCE"), std::string::npos);
  EXPECT_NE(jdx.find("##FIRSTX=5000\n##LASTX=10000\n"), std::string::npos) << jdx;

  // Raman shifts 0 and 1000 cm-1 at 785 nm: 785 and 851.87 nm.
  common::WriteFileAtomic(dir.path() / "r.csv", "Raman shift (cm-1),counts\n0,7\n1000,8\n");
  ConvertOptions r;
  r.inputs = {(dir.path() / "r.csv").string()};
  std::ostringstream rout, rlog;
  EXPECT_EQ(RunConvert(r, rout, rlog), 1);
  EXPECT_NE(rlog.str().find("r.csv: a Raman spectrum"), std::string::npos) << rlog.str();
  EXPECT_NE(rlog.str().find("--excitation"), std::string::npos);
  r.excitation = 785;
  std::ostringstream rout2, rlog2;
  ASSERT_EQ(RunConvert(r, rout2, rlog2), 0) << rlog2.str();
  EXPECT_EQ(Read(dir.path() / "r.csv.csv"), "wavelength_nm,counts\n785,7\n851.87195,8\n");

  // Onto the program's layout: 5000..10000 nm in 2051 points or fewer, steps of 5 nm.
  ConvertOptions s;
  s.inputs = {(dir.path() / "ir.jdx").string()};
  s.to = "ssm";
  std::ostringstream sout, slog;
  ASSERT_EQ(RunConvert(s, sout, slog), 0) << slog.str();
  EXPECT_NE(slog.str().find("resampled 2 points onto 1001 points from 5000 to 10000 nm in steps "
                            "of 5 nm"),
            std::string::npos)
      << slog.str();
  const auto back = files::ReadSpectrumData(dir.path() / "ir.jdx.ABS");
  ASSERT_TRUE(back.data) << back.error;
  EXPECT_EQ(back.data->kind, files::SpectrumKind::Absorbance);
  ASSERT_EQ(back.data->x.size(), 1001u);
  // Halfway (7500 nm) lies halfway between 0.5 and 0.25.
  EXPECT_FLOAT_EQ(back.data->x[500], 7500.0f);
  EXPECT_FLOAT_EQ(back.data->y[500], 0.375f);
}

TEST(InfoForeign, FormatSpectraAndBothAxes) {
  testing::TempDir dir;
  common::WriteFileAtomic(dir.path() / "mix.spc", MultiSpc(2));
  common::WriteFileAtomic(dir.path() / "bad.jdx",
                          "##TITLE=x\n##XUNITS=HZ\n##XYPOINTS=(XY..XY)\n1,2 3,4\n##END=\n");
  InfoOptions o;
  o.inputs = {(dir.path() / "mix.spc").string()};
  std::ostringstream out, log;
  ASSERT_EQ(RunInfo(o, out, log), 0) << log.str();
  EXPECT_NE(out.str().find("  format: SPC\n  spectra: 2\n  spectrum 1:\n    title: mix 1\n"
                           "    points: 4\n    range: 500.00 .. 503.00 nm\n    values: counts\n"),
            std::string::npos)
      << out.str();
  o.inputs = {(dir.path() / "mix.spc").string(), (dir.path() / "bad.jdx").string()};
  o.json = true;
  std::ostringstream jout, jlog;
  EXPECT_EQ(RunInfo(o, jout, jlog), 1);
  EXPECT_NE(jlog.str().find("bad.jdx: X unit \"HZ\" is not a wavelength"), std::string::npos)
      << jlog.str();
  const auto j = nlohmann::json::parse(jout.str());
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["format"], "SPC");
  ASSERT_EQ(j[0]["spectra"].size(), 2u);
  EXPECT_EQ(j[0]["spectra"][1]["points"], 4);
  EXPECT_EQ(j[0]["spectra"][1]["x_unit"], "nm");
  EXPECT_EQ(j[0]["spectra"][1]["last_nm"], 503.0);
}

// A multi-subfile SPC file (new format, one X array, float Y) of the given spectra.
std::string MultiSpcOf(const std::vector<files::SpectrumData>& spectra) {
  std::string b(512, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  const auto& x = spectra.front().x;
  b[0] = static_cast<char>(4 | 128), b[1] = 0x4B, b[3] = static_cast<char>(0x80);
  put32(4, static_cast<std::uint32_t>(x.size()));
  put32(24, static_cast<std::uint32_t>(spectra.size()));
  b[28] = 3, b[29] = 2;
  for (float v : x) put32(b.size(), std::bit_cast<std::uint32_t>(v));
  for (const auto& s : spectra) {
    b.resize(b.size() + 32);
    b[b.size() - 31] = static_cast<char>(0x80);
    for (float v : s.y) put32(b.size(), std::bit_cast<std::uint32_t>(v));
  }
  return b;
}

// Standards packed as the subfiles of one SPC file train the model the same standards as .ABS
// files train: each subfile is one standard, named FILE-N in the known values, and the
// predictions agree to the last digit.
TEST(PlsForeign, EachSubfileOfAnSpcFileIsOneStandard) {
  testing::TempDir dir;
  // Two absorption bands at 500 and 600 nm in proportion to the concentrations.
  const double standards[][2] = {{1, 4}, {3, 1}, {2, 2}, {4, 3}, {0.5, 2.5}, {2.5, 0.5}};
  PlsOptions byFile, bySubfile;
  std::string files = "file,A,B\n", subfiles = "file,A,B\n";
  std::vector<files::SpectrumData> points;
  int i = 0;
  for (const auto& c : standards) {
    std::string text = "\" File: s\r\n\" Wave: 500.00nm\r\n";
    for (int k = 0; k <= 400; ++k) {
      const double nm = 400 + k;
      const double a = c[0] * std::exp(-std::pow((nm - 500) / 30, 2)) +
                       c[1] * std::exp(-std::pow((nm - 600) / 40, 2)) + 0.001 * (k % 7);
      text += common::FormatW7(nm) + "  " + common::FormatE5(a) + "\r\n";
    }
    const auto file = dir.path() / ("s" + std::to_string(++i) + ".ABS");
    common::WriteFileAtomic(file, text);
    byFile.spectra.push_back(file.string());
    const auto r = files::ReadSpectrumData(file);
    ASSERT_TRUE(r.data) << r.error;
    points.push_back(*r.data);
    const std::string tail =
        "," + common::FormatGeneral(c[0]) + "," + common::FormatGeneral(c[1]) + "\n";
    files += file.filename().string() + tail;
    subfiles += "standards.spc-" + std::to_string(i) + tail;
  }
  common::WriteFileAtomic(dir.path() / "files.csv", files);
  common::WriteFileAtomic(dir.path() / "subfiles.csv", subfiles);
  common::WriteFileAtomic(dir.path() / "standards.spc", MultiSpcOf(points));
  bySubfile.spectra = {(dir.path() / "standards.spc").string()};
  byFile.values = (dir.path() / "files.csv").string();
  bySubfile.values = (dir.path() / "subfiles.csv").string();
  for (PlsOptions* o : {&byFile, &bySubfile}) o->components = 2, o->step = 2;
  byFile.output = (dir.path() / "a.mat").string();
  bySubfile.output = (dir.path() / "b.mat").string();
  std::ostringstream out, log;
  ASSERT_EQ(RunPlsTrain(byFile, out, log), 0) << log.str();
  ASSERT_EQ(RunPlsTrain(bySubfile, out, log), 0) << log.str();

  // Predicting the SPC file itself names each subfile; both models give the same numbers,
  // and the known values back.
  std::ostringstream a, b;
  PlsOptions predict;
  predict.inputs = {(dir.path() / "standards.spc").string()};
  predict.model = byFile.output;
  ASSERT_EQ(RunPlsPredict(predict, a, log), 0) << log.str();
  predict.model = bySubfile.output;
  ASSERT_EQ(RunPlsPredict(predict, b, log), 0) << log.str();
  EXPECT_EQ(a.str(), b.str());
  const auto at = a.str().find("standards.spc-2  A ");
  ASSERT_NE(at, std::string::npos) << a.str();
  EXPECT_NEAR(std::stod(a.str().substr(at + 19)), 3.0, 0.01) << a.str();

  // A values file without a row for a subfile is refused by name.
  common::WriteFileAtomic(dir.path() / "short.csv", "file,A\nstandards.spc-1,5\n");
  bySubfile.values = (dir.path() / "short.csv").string();
  bySubfile.force = true;
  std::ostringstream out2, log2;
  EXPECT_NE(RunPlsTrain(bySubfile, out2, log2), 0);
  EXPECT_NE(log2.str().find("has no row for standards.spc-2"), std::string::npos) << log2.str();
}

}  // namespace
}  // namespace veridan::cli
