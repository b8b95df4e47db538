// The acquire command end to end against the simulated halogen lamp and its filter sample:
// dark with the light off, reference with the light on, then the sample measured.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/acquire.h"
#include "cli/interrupt.h"
#include "common/ini_file.h"
#include "sim/simulator.h"
#include "tests/support/simulator_clock.h"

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
    o.clock = &clock_;
    o.simScene = "halogen";
    o.simNoNoise = true;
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
  testing::SimulatorClock clock_;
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

// Every refusal: non-zero exit, one line naming the cause, and nothing written in the
// requested file's place.
TEST_F(AcquireSimTest, RefusalsNameTheCauseAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(AcquireOptions&)> setUp;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"grid below the calibrated range", [](AcquireOptions& o) { o.grid = "100,1,500"; }, 1,
       "Start Wavelength too small"},
      {"grid beyond it", [](AcquireOptions& o) { o.grid = "400,1,5000"; }, 1,
       "End Wavelength too large"},
      {"absorbance without any reference", [](AcquireOptions& o) { o.captureReference = false; }, 1,
       "no reference stored for channel 1"},
      {"radiometric without a calibration", [](AcquireOptions& o) { o.mode = "radiometric"; }, 3,
       "radiometric mode could not be used; nothing was written"},
      {"destination folder missing",
       [this](AcquireOptions& o) { o.output = (dir_ / "no" / "such" / "a.ABS").string(); }, 1,
       "does not exist"},
      {"float key that is no number",
       [this](AcquireOptions&) { std::ofstream(dir_ / "kv.ini") << "[Cal]\r\nc1a=abc\r\n"; }, 1,
       "'abc' is not a valid floating point value ([Cal] c1a in "},
      {"kv.ini is a folder",
       [this](AcquireOptions&) { std::filesystem::create_directory(dir_ / "kv.ini"); }, 1,
       "kv.ini: it is a folder"},
      {"a memory file that cannot be read",
       [this](AcquireOptions&) { std::filesystem::create_directory(dir_ / "KVDark1"); }, 1,
       "KVDark1: it is a folder; the file is left as it is"},
      {"the install folder is a file",
       [this](AcquireOptions& o) {
         std::ofstream(dir_ / "plain") << "x";
         o.installDir = (dir_ / "plain").string();
       },
       1, "is not a folder"},
      {"absurd averaging in the settings",
       [this](AcquireOptions& o) {
         std::ofstream(dir_ / "kv.ini") << "[Setup]\r\nScansToAvg=2147483647\r\n";
         o.average.reset();
       },
       1, "ScansToAvg=2147483647 in kv.ini is outside 1..1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    sim::Deactivate();
    AcquireOptions o = Options("absorbance", "a.ABS");
    c.setUp(o);
    const std::string kvBefore = [&] {
      if (!std::filesystem::is_regular_file(dir_ / "kv.ini")) return std::string();
      std::ifstream in(dir_ / "kv.ini", std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    std::ostringstream out, log;
    EXPECT_EQ(RunAcquire(o, out, log), c.code) << log.str();
    EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    EXPECT_FALSE(std::filesystem::exists(o.output));
    EXPECT_TRUE(out.str().empty());
    if (!kvBefore.empty()) {
      std::ifstream in(dir_ / "kv.ini", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kvBefore);
    }
  }
}

TEST_F(AcquireSimTest, SettingsStayAsTheyWereUnlessAskedAndHeadlessRunsPrintNoDialogTexts) {
  AcquireOptions o = Options("scope", "s.SSM");
  o.captureDark = o.captureReference = false;
  o.integrationMs = 23;
  std::ostringstream out, log;
  ASSERT_EQ(RunAcquire(o, out, log), 0) << log.str();
  // A fresh folder: the library's new-path box and the exit confirmation stay out of the log.
  EXPECT_EQ(log.str().find("USB devices"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("Exiting"), std::string::npos) << log.str();
  {
    const common::IniFile ini(dir_ / "kv.ini");
    EXPECT_NE(ini.ReadInteger("Setup", "Dsf1", -1), 23);
  }
  // The header carries the status line the window would show, so the channel is recorded.
  {
    std::ifstream in(dir_ / "s.SSM", std::ios::binary);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_NE(second.find("Time: 23ms"), std::string::npos) << second;
  }
  sim::Deactivate();
  o.saveSettings = true;
  o.json = true;
  o.force = true;  // the same output again
  std::ostringstream jout;
  ASSERT_EQ(RunAcquire(o, jout, log), 0) << log.str();
  const common::IniFile ini(dir_ / "kv.ini");
  EXPECT_EQ(ini.ReadInteger("Setup", "Dsf1", -1), 23);
  const auto j = nlohmann::json::parse(jout.str());
  ASSERT_EQ(j["files"].size(), 1u);
  EXPECT_EQ(j["files"][0].get<std::string>(), o.output);
  EXPECT_EQ(j["channels"].get<int>(), 1);
}

// Ctrl-C, a hang-up or a TERM while the command runs: the signal is noted (not the end of
// the process), the run stops at the next scan and reports "interrupted" with status 130,
// never "acquisition timed out"; nothing is written.
TEST_F(AcquireSimTest, AnInterruptIsReportedAsInterrupted) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    {
      const InterruptGuard guard;
      std::raise(signal);
      EXPECT_TRUE(Interrupted()) << signal;
    }
    AcquireOptions o = Options("scope", "i.SSM");
    std::ostringstream out, log;
    EXPECT_EQ(RunAcquire(o, out, log), 130) << signal;
    SetInterrupted(false);
    EXPECT_NE(log.str().find("veridan-cli: interrupted\n"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("timed out"), std::string::npos) << log.str();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "i.SSM"));
  }
}

// A full disk (a file size limit of 0 stands in for it) after a first run: the start-up
// changes nothing in kv.ini and so writes nothing, and every write that fails (the output,
// the dark memory at the end) makes the run fail with its cause, never an abort or exit 0.
TEST_F(AcquireSimTest, AFullDiskFailsTheRunWithItsCauseAndLeavesTheSettings) {
  AcquireOptions o = Options("scope", "first.SSM");
  o.captureReference = false;
  std::ostringstream out, log;
  ASSERT_EQ(RunAcquire(o, out, log), 0) << log.str();
  const std::string settings = [&] {
    std::ifstream in(dir_ / "kv.ini", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }();
  struct Case {
    bool dark;
    const char* file;
  } cases[] = {{false, "second.SSM"}, {true, "third.SSM"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    o = Options("scope", c.file);
    o.captureReference = false;
    o.captureDark = c.dark;
    std::ostringstream out2, log2;
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit none = old;
    none.rlim_cur = 0;
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &none);
    const int code = RunAcquire(o, out2, log2);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(code, 0) << log2.str();
    EXPECT_NE(log2.str().find("File too large"), std::string::npos) << log2.str();
    EXPECT_FALSE(std::filesystem::exists(dir_ / c.file));
    std::ifstream in(dir_ / "kv.ini", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), settings);
  }
}

TEST_F(AcquireSimTest, SpcOnAGridIncludesTheEndPointAsTheProgramDoes) {
  AcquireOptions o = Options("absorbance", "a.spc");
  o.format = "spc";
  o.grid = "400,1,410";
  std::ostringstream out, log;
  ASSERT_EQ(RunAcquire(o, out, log), 0) << log.str();
  // 512-byte header, 32-byte subfile header, then 11 X and 11 Y floats.
  EXPECT_EQ(std::filesystem::file_size(o.output), 512u + 32u + 11u * 4u * 2u);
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
  o.verbose = true;  // questions are only echoed when asked for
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
