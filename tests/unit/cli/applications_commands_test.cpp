// veridan-cli concentration and lightmonitor on spectrum files written here, with the values
// worked out by hand; and their refusals.
#include "cli/applications_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace veridan::cli {
namespace {

namespace fs = std::filesystem;

// Runs the two commands in-process on small spectrum files and checks their return code and
// printed text. Each test gets a fresh fixture, whose folder holds the input and method files and
// whose two streams take the results and the refusals. The options carry paths only, so a file has
// to be written before the run that reads it. The streams keep their text from run to run, so a
// test that runs a command more than once empties the stream it checks in between.
class ApplicationsCommands : public ::testing::Test {
 protected:
  ApplicationsCommands() {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("veridan-cli-apps-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~ApplicationsCommands() override { fs::remove_all(dir); }

  // Writes one line per whole nanometre, both ends included, so 400 to 1100 gives 701 points. The
  // value is a plain function pointer, so the lambdas passed in cannot capture anything.
  std::string Write(const std::string& name, int first, int last, double (*value)(int)) {
    const fs::path p = dir / name;
    // This stream hides the fixture's member of the same name. It is closed on return, so the file
    // is complete before a command opens it.
    std::ofstream out(p, std::ios::binary);
    out << "\" File: " << name << "\r\n\" Wave: 500.00nm\r\n";
    char buf[64];
    for (int nm = first; nm <= last; ++nm) {
      std::snprintf(buf, sizeof buf, "%7.2f  %.5E\r\n", static_cast<double>(nm), value(nm));
      out << buf;
    }
    return p.string();
  }

  fs::path dir;
  std::ostringstream out, log;
};

TEST_F(ApplicationsCommands, SolarClassesOfAFlatSpectrum) {
  LightMonitorOptions o;
  // 701 points span 700 intervals of 1 nm, so the integral of the constant 1.0 is 700, not 701.
  o.input = Write("flat.IRR", 400, 1100, [](int) { return 1.0; });
  ASSERT_EQ(RunLightMonitor(o, out, log), 0) << log.str();
  const std::string text = out.str();
  // 100 per 100 nm band, 200 for 900-1100, of 700: 14.3 % and 28.6 %.
  EXPECT_NE(text.find("400-500 nm    100.000  share  14.3 %  ideal 18.4 %  class A"),
            std::string::npos)
      << text;
  // The class follows share over ideal: 14.3 / 18.4 = 0.78 is A, 14.3 / 19.9 = 0.72 is B and 28.6
  // / 15.9 = 1.80 is C.
  EXPECT_NE(text.find("500-600 nm    100.000  share  14.3 %  ideal 19.9 %  class B"),
            std::string::npos);
  EXPECT_NE(text.find("900-1100 nm    200.000  share  28.6 %  ideal 15.9 %  class C"),
            std::string::npos);
  EXPECT_NE(text.find("total   700.000  class C"), std::string::npos) << text;
}

TEST_F(ApplicationsCommands, UvBandsOfAFlatSpectrum) {
  LightMonitorOptions o;
  o.mode = "uv-usa";
  o.input = Write("uv.IRR", 200, 1100, [](int) { return 0.5; });
  ASSERT_EQ(RunLightMonitor(o, out, log), 0) << log.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("UVa   40.0000"), std::string::npos) << text;  // 80 nm x 0.5
  EXPECT_NE(text.find("UVb   20.0000"), std::string::npos);          // 40 nm x 0.5
  EXPECT_NE(text.find("UVc   40.0000"), std::string::npos);          // 200..280
  // The ratio of the two bands above, 40 / 20.
  EXPECT_NE(text.find("UVa/b     2.000"), std::string::npos);
  EXPECT_NE(text.find("PWR-UVb   11.0000"), std::string::npos);  // 280..302
}

// UV-Europe with the effective segments gives two exposure times for two doses; each line
// says which. By hand for 0.5 W/m2/nm: segments 250-320 weigh 27.413, 320-400 0.049025, so
// 100 J/m2 take 100 / 27.462 s = 0.0607 min.
TEST_F(ApplicationsCommands, UvEuropeNamesBothExposureTimes) {
  LightMonitorOptions o;
  o.mode = "uv-europe";
  o.effective = true;
  o.input = Write("uv.IRR", 200, 1100, [](int) { return 0.5; });
  ASSERT_EQ(RunLightMonitor(o, out, log), 0) << log.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("effective segment total 250-320   27.4130"), std::string::npos) << text;
  EXPECT_NE(text.find("segment Te minutes (100 J/m2 effective)      0.06\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Te minutes (readout, 624 J/m2 weighted UV) "), std::string::npos) << text;
  // No line carries the bare name any more.
  EXPECT_EQ(text.find("\nTe minutes  "), std::string::npos) << text;
  EXPECT_EQ(text.find("effective Te minutes"), std::string::npos) << text;
}

TEST_F(ApplicationsCommands, MethodFittedThenPredicting) {
  ConcentrationOptions fit;
  fit.method = (dir / "dye.MTD").string();
  fit.wavelength = 520;
  // Three pairs C,V on the exact line V = 0.05 + 0.1 C, hence A 0.05, B 0.1 and a correlation of
  // 1.
  fit.fit = {"0,0.05", "1,0.15", "2,0.25"};
  ASSERT_EQ(RunConcentration(fit, out, log), 0) << log.str();
  EXPECT_EQ(out.str(), "points 3  A 0.0500  B 0.1000  R 1.0000\n");
  ConcentrationOptions predict;
  // The fit above stored its line in this file; the prediction has no other source for A and B.
  predict.method = fit.method;
  // The line is solved for C: (0.20 - 0.05) / 0.1 = 1.5.
  predict.spectra = {Write("s.ABS", 400, 700, [](int) { return 0.20; })};
  out.str("");
  ASSERT_EQ(RunConcentration(predict, out, log), 0) << log.str();
  EXPECT_NE(out.str().find("  V 0.2000  C 1.500\n"), std::string::npos) << out.str();
}

TEST_F(ApplicationsCommands, RefusalsAreOneLine) {
  // The message is the required start of the log. Where it ends after the command name, the
  // wording of the reason is left open.
  struct Case {
    std::function<int()> run;
    std::string message;
  } cases[] = {
      {[&] {
         LightMonitorOptions o;
         o.input = (dir / "missing.IRR").string();
         return RunLightMonitor(o, out, log);
       },
       "veridan-cli lightmonitor: "},
      {[&] {
         LightMonitorOptions o;
         o.effective = true;
         o.input = Write("f.IRR", 400, 1100, [](int) { return 1.0; });
         return RunLightMonitor(o, out, log);
       },
       "veridan-cli lightmonitor: --effective applies to --uv-europe only\n"},
      {[&] {
         ConcentrationOptions o;
         o.method = (dir / "m.MTD").string();
         o.fit = {"1;2"};
         o.wavelength = 500;
         return RunConcentration(o, out, log);
       },
       "veridan-cli concentration: not a pair C,V: \"1;2\"\n"},
      {[&] {
         ConcentrationOptions o;
         o.method = (dir / "none.MTD").string();
         o.spectra = {"x.ABS"};
         return RunConcentration(o, out, log);
       },
       "veridan-cli concentration: "},
  };
  for (auto& c : cases) {
    // Without this the previous refusal would still stand at the start of the log, and the newline
    // count would grow with each case.
    log.str("");
    EXPECT_EQ(c.run(), 1);
    const std::string text = log.str();
    // rfind with position 0 matches only at the very start, so nothing may be printed before the
    // command name.
    EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

}  // namespace
}  // namespace veridan::cli
