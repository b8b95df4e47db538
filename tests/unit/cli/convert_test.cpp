// veridan-cli convert and info: a folder of the program's files into CSV, JCAMP-DX read back
// by an independent parse, SPC bytes, and the file description.
#include "cli/convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/acquire.h"
#include "common/atomic_file.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::cli {
namespace {

// Checks conversion and description of spectrum files at two levels: whole commands on files in a
// temporary folder, and the encoders called directly on spectra in memory. Input text comes mostly
// from one layout builder, which is either written to disk or handed to the parser. Results are
// verified without the program's own readers: CSV by lines, JCAMP-DX by a small separate parser,
// SPC by size and byte offsets. The last test covers output names and the refusal of bad command
// lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newline and yields no empty line after a final one, so a header and 50
  // points count as 51.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The export layout of the program: header, "W7  E5" lines, optional trailer.
std::string ExportLayout(int points, double start, double step, double (*value)(int),
                         const std::string& sep = "  ", const std::string& trailer = "",
                         bool status = true) {
  std::string t = "\" File: x\r\n";
  // This line names channel 3. Without it a reader has to learn the channel from somewhere else,
  // such as the file name.
  if (status) t += "\" Wave: 500.00nm  Val:  12.000  Ch:3 \r\n";
  char buf[64];
  for (int i = 0; i < points; ++i) {
    // Each X is computed from the index, so rounding does not build up over 2051 points.
    std::snprintf(buf, sizeof buf, "%7.2f%s%.4E\r\n", start + step * i, sep.c_str(), value(i));
    t += buf;
  }
  // The trailer is appended as it is, so the caller supplies its line end.
  return t + trailer;
}

TEST(Convert, AFolderBecomesCsvFilesAndBadFilesAreReported) {
  testing::TempDir dir;
  const auto in = dir.path() / "in";
  std::filesystem::create_directories(in);
  common::WriteFileAtomic(in / "a.SSM",
                          ExportLayout(50, 400, 0.5, [](int i) { return 100.0 * i; }));
  // Commas between the numbers read like blanks.
  common::WriteFileAtomic(in / "b.ABS", ExportLayout(
                                            40, 300, 1, [](int i) { return 0.01 * i; }, ","));
  // One number per line and no wavelength, which is why its CSV below is headed by pixel and
  // counted from 0.
  std::string memory;
  for (int i = 0; i < 2051; ++i) memory += std::to_string(i % 7) + ".0000E+000\r\n";
  common::WriteFileAtomic(in / "KVDark2", memory);
  // One point too few: 39 are refused, while the 40 of b.ABS are accepted.
  common::WriteFileAtomic(in / "short.TRM", ExportLayout(39, 400, 1, [](int) { return 1.0; }));
  // A name that is no spectrum file is passed over in a folder; it gives no output.
  common::WriteFileAtomic(in / "notes.txt", "not a spectrum");

  ConvertOptions o;
  o.inputs = {in.string()};
  o.to = "csv";
  o.output = (dir.path() / "out").string();
  std::ostringstream out, log;
  // One bad file sets the return code but does not stop the others; their outputs are read below.
  EXPECT_EQ(RunConvert(o, out, log), 1) << "one file was malformed";
  EXPECT_NE(log.str().find("short.TRM: only 39 points"), std::string::npos) << log.str();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "notes.txt.csv"));

  const auto a = SplitLines(common::ReadWholeFile(dir.path() / "out" / "a.SSM.csv"));
  ASSERT_EQ(a.size(), 51u);
  EXPECT_EQ(a[0], "wavelength_nm,counts");
  EXPECT_EQ(a[1], "400,0");
  // The last point has index 49: 400 + 49 x 0.5 = 424.5 and 100 x 49 = 4900.
  EXPECT_EQ(a[50], "424.5,4900");
  const auto b = SplitLines(common::ReadWholeFile(dir.path() / "out" / "b.ABS.csv"));
  ASSERT_EQ(b.size(), 41u);
  EXPECT_EQ(b[0], "wavelength_nm,absorbance");
  EXPECT_EQ(b[40], "339,0.39");
  const auto k = SplitLines(common::ReadWholeFile(dir.path() / "out" / "KVDark2.csv"));
  ASSERT_EQ(k.size(), 2052u);
  EXPECT_EQ(k[0], "pixel,counts");
  EXPECT_EQ(k[2051], "2050,6");  // 2050 mod 7

  // A second run does not overwrite without --force.
  std::ostringstream out2, log2;
  EXPECT_EQ(RunConvert(o, out2, log2), 1);
  EXPECT_NE(log2.str().find("exists (use --force"), std::string::npos);
  o.force = true;
  // The malformed file is no longer among the inputs, so this run can return 0.
  o.inputs = {(in / "a.SSM").string()};
  // With no output folder the result lands beside its source.
  o.output.clear();
  std::ostringstream out3, log3;
  EXPECT_EQ(RunConvert(o, out3, log3), 0) << log3.str();
  EXPECT_TRUE(std::filesystem::exists(in / "a.SSM.csv"));
}

// Reads a JCAMP-DX text the way a plain reader of the format would.
struct Jcamp {
  // Label to value, both without the ## and the equals sign. A label that occurs twice keeps its
  // last value.
  std::map<std::string, std::string> ldr;
  std::vector<std::vector<double>> dataLines;  // first value X, then Ys
  // Every line as read, for the checks on line length and on the closing label.
  std::vector<std::string> raw;
};
Jcamp ParseJcamp(const std::string& text) {
  Jcamp j;
  bool inData = false;
  for (const auto& line : SplitLines(text)) {
    j.raw.push_back(line);
    if (line.rfind("##", 0) == 0) {
      const auto eq = line.find('=');
      j.ldr[line.substr(2, eq - 2)] = line.substr(eq + 1);
      // Set anew at each label, so the data block ends at the next ## line, whichever it is.
      inData = line.rfind("##XYDATA=", 0) == 0 || line.rfind("##XYPOINTS=", 0) == 0 ||
               line.rfind("##PEAK TABLE=", 0) == 0;
      continue;
    }
    // Drops the continuation lines of long text labels, which are not numbers.
    if (!inData) continue;
    std::vector<double> values;
    std::string token;
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    while (in >> token) {
      // Pairs need a blank after the comma: "1, 2" gives two values, but "1,2" is a single token
      // from which stod takes only the 1.
      if (token.back() == ',') token.pop_back();
      values.push_back(std::stod(token));
    }
    j.dataLines.push_back(values);
  }
  return j;
}

TEST(Convert, JcampXyDataAgreesWithAnIndependentParse) {
  files::SpectrumData d;
  d.kind = files::SpectrumKind::Transmission;
  // Steps of 0.25 and 1.125 are exact in float, so the first and last X can be compared without a
  // tolerance that hides an error.
  for (int i = 0; i < 1000; ++i) {
    d.x.push_back(400.0f + 0.25f * i);
    d.y.push_back(50.0f + static_cast<float>(i % 17) * 1.125f);
  }
  const auto j = ParseJcamp(files::ToJcamp(d, "t.TRM", files::JcampForm::Auto));
  EXPECT_EQ(j.ldr.at("JCAMP-DX"), "4.24");
  EXPECT_EQ(j.ldr.at("XYDATA"), "(X++(Y..Y))");
  EXPECT_EQ(j.ldr.at("XUNITS"), "NANOMETERS");
  EXPECT_EQ(j.ldr.at("YUNITS"), "TRANSMITTANCE");
  EXPECT_EQ(std::stoi(j.ldr.at("NPOINTS")), 1000);
  const double firstX = std::stod(j.ldr.at("FIRSTX")), lastX = std::stod(j.ldr.at("LASTX"));
  const double yFactor = std::stod(j.ldr.at("YFACTOR"));
  EXPECT_DOUBLE_EQ(firstX, 400.0);
  EXPECT_DOUBLE_EQ(lastX, 649.75);
  EXPECT_DOUBLE_EQ(yFactor, 0.01) << "percent kept as a fraction";
  // FIRSTY is the true value, with the factor already applied: 50 % is 0.5. The Ys in the data
  // lines still have to be multiplied by YFACTOR.
  EXPECT_NEAR(std::stod(j.ldr.at("FIRSTY")), 0.5, 1e-7);
  // 1000 points have 999 intervals.
  const double deltaX = (lastX - firstX) / 999;
  // X++(Y..Y): each line's X is the X of its first Y; the Ys run on with DELTAX.
  std::size_t index = 0;
  // The index runs on across lines. If the first line held 8 Ys, the second would have to start at
  // X = 400 + 8 x 0.25 = 402.
  for (const auto& line : j.dataLines) {
    ASSERT_GE(line.size(), 2u);
    EXPECT_NEAR(line[0], firstX + deltaX * static_cast<double>(index), 1e-4);
    for (std::size_t k = 1; k < line.size(); ++k, ++index) {
      ASSERT_LT(index, 1000u);
      EXPECT_NEAR(line[k] * yFactor, (50.0 + (index % 17) * 1.125) / 100.0, 1e-7) << index;
    }
  }
  // Together with the bound inside the loop this shows that no point is lost or repeated.
  EXPECT_EQ(index, 1000u);
  for (const auto& line : j.raw) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(j.raw.back(), "##END=");

  // A status line of 117 characters goes on in continuation lines of at most 80.
  d.statusLine =
      "Wave: 500.00nm  Val:  12.000  Ch:3  Int: 100ms  Avg: 10  Box: 2  Mode: Transmission"
      "  Temp: 25.0C  Unit: 1234567  Dark";
  // Guards the premise: a shorter status line might fit without being continued.
  ASSERT_EQ(d.statusLine.size(), 117u);
  const std::string text = files::ToJcamp(d, "t.TRM", files::JcampForm::Auto);
  const auto lines = SplitLines(text);
  std::string joined;
  bool in = false;
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
    // Collecting starts at the status label and stops at the next label, so only its own
    // continuation lines are joined.
    if (line.rfind("##", 0) == 0) in = line.rfind("##$VERIDAN STATUS=", 0) == 0;
    // 18 is the length of the label with its equals sign.
    if (in) joined += (joined.empty() ? line.substr(18) : " " + line);
  }
  // The words in order (a run of blanks at a break folds to the one the join puts back).
  const auto words = [](const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    return w;
  };
  EXPECT_EQ(words(joined), words(d.statusLine)) << joined;
  EXPECT_GT(lines.size(), 1u);

  // Pixel wavelengths are not evenly spaced: a peak table of pairs, and XYDATA is refused.
  d.kind = files::SpectrumKind::Scope;
  // The quadratic term widens the step from about 0.36 nm at the start to 0.67 nm at the end.
  for (int i = 0; i < 1000; ++i) d.x[i] = 200.0f + 0.359f * i + 0.000155f * i * i;
  EXPECT_EQ(ParseJcamp(files::ToJcamp(d, "p", files::JcampForm::XyPoints)).ldr.at("XYPOINTS"),
            "(XY..XY)");
  const auto p = ParseJcamp(files::ToJcamp(d, "p", files::JcampForm::Auto));
  EXPECT_EQ(p.ldr.at("PEAK TABLE"), "(XY..XY)");
  ASSERT_EQ(p.dataLines.size(), 1000u);
  EXPECT_NEAR(p.dataLines[999][0], 200 + 0.359 * 999 + 0.000155 * 999 * 999, 1e-3);
  // Scope counts are written as they are, without the percent factor: 999 mod 17 is 13, so 50 + 13
  // x 1.125 = 64.625.
  EXPECT_DOUBLE_EQ(p.dataLines[999][1], 50.0 + (999 % 17) * 1.125);
  // XYDATA gives an X only at the start of each line and counts on with one constant step, which
  // this axis does not have.
  EXPECT_THROW(files::ToJcamp(d, "p", files::JcampForm::XyData), std::invalid_argument);
}

TEST(Convert, SpcOfAnAbsorbanceFile) {
  const auto r = files::ParseSpectrumText(ExportLayout(41, 400, 1, [](int i) { return 0.5 + i; }),
                                          files::SpectrumKind::Absorbance);
  ASSERT_TRUE(r.data) << r.error;
  const std::string b = files::ToSpc(*r.data);
  // Header, 41 Xs, subfile header, 41 Ys: 512 + 164 + 32 + 164 = 872 bytes.
  ASSERT_EQ(b.size(), 512u + 41 * 4 + 32 + 41 * 4);
  // Byte 29 of the header is the Y type; 2 stands for absorbance.
  EXPECT_EQ(static_cast<unsigned char>(b[29]), 2);
  float x40, y40;
  // Index 40 is the last point, X 400 + 40 and Y 0.5 + 40. Reading the last one also proves that
  // both arrays start where expected.
  std::memcpy(&x40, b.data() + 512 + 40 * 4, 4);
  std::memcpy(&y40, b.data() + 512 + 41 * 4 + 32 + 40 * 4, 4);
  EXPECT_EQ(x40, 440.0f);
  EXPECT_EQ(y40, 40.5f);
}

// A pixel-layout irradiance file peaking at 0.1 W/m2/nm whose 4th point is its unit code 5.
TEST(Convert, UnitCodePointIsNoDataForOtherTools) {
  std::string text = "\" File: lamp.IRR\r\n\" Wave: 500.00nm  Val:  0.100  Ch:1 \r\n";
  char buf[64];
  for (int i = 0; i < kSpectrumLength; ++i) {
    const double nm = 300 + 0.3 * i;
    // The code is fifty times the peak, so if it were left in, it would become the maximum of the
    // spectrum. The peak itself falls exactly on a point, 300 + 0.3 x 1000 = 600 nm.
    const double v = i == 3 ? 5.0 : 0.1 * std::exp(-std::pow((nm - 600) / 40, 2));
    std::snprintf(buf, sizeof buf, "%6.2f  %.4E\r\n", nm, v);
    text += buf;
  }
  text += ": 5\r\n";
  const auto r = files::ParseSpectrumText(text, files::SpectrumKind::Irradiance);
  ASSERT_TRUE(r.data) << r.error;
  ASSERT_EQ(r.data->y[3], 5.0f);  // the file format holds the code there

  const auto csv = SplitLines(Encode(*r.data, OutputFormat::Csv, files::JcampForm::Auto, "t"));
  // The header and 2051 points less the one that holds the code.
  ASSERT_EQ(csv.size(), 1u + 2050u);
  double maxY = 0;
  for (std::size_t i = 1; i < csv.size(); ++i)
    maxY = std::max(maxY, std::stod(csv[i].substr(csv[i].find(',') + 1)));
  EXPECT_NEAR(maxY, 0.1, 1e-6);
  EXPECT_EQ(csv[4].substr(0, 6), "301.2,");  // pixel 4 follows pixel 2

  const std::string jdx = Encode(*r.data, OutputFormat::Jcamp, files::JcampForm::Auto, "t");
  EXPECT_NE(jdx.find("##MAXY=0.1\n"), std::string::npos) << jdx.substr(0, 600);
  EXPECT_NE(jdx.find("##NPOINTS=2050\n"), std::string::npos);

  const std::string spc = Encode(*r.data, OutputFormat::Spc, files::JcampForm::Auto, "t");
  EXPECT_EQ(spc.size(), 512u + 2050 * 4 + 32 + 2050 * 4);
  // An irradiance spectrum is the format's emission type (131), not counts (4).
  EXPECT_EQ(static_cast<unsigned char>(spc[29]), 131);

  // A file of another kind, or one without the code there, keeps every point.
  auto scope = *r.data;
  // The 5 is still at index 3, but in a scope file it is an ordinary reading.
  scope.kind = files::SpectrumKind::Scope;
  EXPECT_EQ(files::ForOtherTools(scope).x.size(), 2051u);
  auto other = *r.data;
  // 0.01 is no unit code, so the kind alone does not remove the point.
  other.y[3] = 0.01f;
  EXPECT_EQ(files::ForOtherTools(other).x.size(), 2051u);
}

TEST(Info, KindChannelPointsRangeAndUnitCode) {
  testing::TempDir dir;
  // A pixel-layout irradiance file: 2051 points, then its trailer.
  common::WriteFileAtomic(dir.path() / "lamp.IRR",
                          ExportLayout(
                              2051, 200, 0.5, [](int) { return 1.0; }, "  ", ": 9\r\n"));
  // Without a status line the multi-graph name tells the channel.
  common::WriteFileAtomic(dir.path() / "run-c4.ABS",
                          ExportLayout(
                              60, 500, 1, [](int) { return 0.1; }, "  ", "", false));
  InfoOptions o;
  o.inputs = {dir.path().string()};
  std::ostringstream out, log;
  EXPECT_EQ(RunInfo(o, out, log), 0) << log.str();
  const std::string text = out.str();
  // The fourth point holds 1.0 here, so the code 9 comes from the trailer. The range ends at 200 +
  // 2050 x 0.5 = 1225 nm.
  EXPECT_NE(text.find("lamp.IRR\n  kind: irradiance\n  channel: 3\n  points: 2051\n"
                      "  range: 200.00 .. 1225.00 nm\n  values: uW/cm2/nm\n"
                      "  unit code: 9 (uW/cm2/nm)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("run-c4.ABS\n  kind: absorbance\n  channel: 4\n  points: 60\n"
                      "  range: 500.00 .. 559.00 nm\n  values: absorbance\n  unit code: none\n"),
            std::string::npos)
      << text;
}

TEST(Info, JsonAndEveryFailureWithItsReason) {
  testing::TempDir dir;
  common::WriteFileAtomic(dir.path() / "a.ABS",
                          ExportLayout(
                              60, 500, 1, [](int) { return 0.1; }, "  ", "", false));
  InfoOptions o;
  o.inputs = {(dir.path() / "a.ABS").string()};
  o.json = true;
  std::ostringstream out, log;
  ASSERT_EQ(RunInfo(o, out, log), 0) << log.str();
  const auto j = nlohmann::json::parse(out.str());
  // The result is an array even for a single input.
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["kind"], "absorbance");
  EXPECT_EQ(j[0]["points"], 60);
  EXPECT_DOUBLE_EQ(j[0]["first"].get<double>(), 500.0);
  EXPECT_DOUBLE_EQ(j[0]["last"].get<double>(), 559.0);
  EXPECT_EQ(j[0]["x_unit"], "nm");

  // A FIFO must not block, a folder without spectra and a missing file must not pass silently.
  const auto fifo = dir.path() / "pipe.SSM";
  // Opening a FIFO for reading waits for a writer, and there is none: a command that opened it
  // without checking the file type would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir.path() / "empty");
  const struct {
    std::string input, reason;
  } failures[] = {{fifo.string(), "not a regular file"},
                  {(dir.path() / "empty").string(), "no spectrum files in this folder"},
                  {(dir.path() / "gone.SSM").string(), "no such file or folder"}};
  for (const auto& f : failures) {
    // Fresh options and streams for each input, so a reason found in the log belongs to this
    // input.
    InfoOptions bad;
    bad.inputs = {f.input};
    std::ostringstream o2, l2;
    EXPECT_EQ(RunInfo(bad, o2, l2), 1) << f.input;
    EXPECT_NE(l2.str().find(f.reason), std::string::npos) << l2.str();
  }
}

TEST(Formats, OptionsAndNames) {
  EXPECT_EQ(DefaultOutputName(2, "jcamp"), "veridan.jdx");
  // With ssm the extension depends on the number passed, here TRM for 3; jcamp and csv bring their
  // own.
  EXPECT_EQ(DefaultOutputName(3, "ssm"), "veridan.TRM");
  // The format name is accepted in upper case too.
  EXPECT_EQ(DefaultOutputName(1, "CSV"), "veridan.csv");
  // The new extension is added, not swapped in, so run.SSM and run.TRM in one folder do not end up
  // under the same name.
  EXPECT_EQ(ConvertedName("/d/run.SSM", "", OutputFormat::Spc).string(), "/d/run.SSM.spc");
  // Two unknown formats, a missing input and an unknown JCAMP form. All are refused while parsing,
  // before any command runs.
  for (const char* bad : {"acquire --format xls", "convert x --to xls", "convert --to csv",
                          "convert x --jcamp-form zip"}) {
    // A new parser and new options each time, so nothing carries over from the previous command
    // line.
    CLI::App app;
    AcquireOptions a;
    ConvertOptions c;
    AddAcquireCommand(app, a);
    AddConvertCommand(app, c);
    EXPECT_THROW(app.parse(bad, false), CLI::ParseError) << bad;
  }
  CLI::App app;
  AcquireOptions a;
  AddAcquireCommand(app, a);
  // The false tells CLI11 that the text does not begin with a program name.
  app.parse("acquire --format spc", false);
  EXPECT_EQ(a.format, "spc");
}

}  // namespace
}  // namespace veridan::cli
