// The peaks, libs and search commands on files written by the test.
#include "cli/spectral.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veridan::cli {
namespace {

namespace fs = std::filesystem;

struct SpectralCli : ::testing::Test {
  fs::path dir =
      fs::temp_directory_path() / ("veridan-cli-spectral-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // 2051 points from `start` nm in `step` nm; Gaussians (centre, sigma, height).
  fs::path Write(const std::string& name, double start, double step,
                 std::vector<std::array<double, 3>> peaks, double background = 10) {
    const fs::path p = dir / name;
    std::ofstream out(p, std::ios::binary);
    out << "\"" << name << "\"\r\n\"test\"\r\n";
    out.precision(10);
    for (int i = 0; i < 2051; ++i) {
      const double nm = start + step * i;
      double v = background;
      for (const auto& g : peaks) v += g[2] * std::exp(-0.5 * std::pow((nm - g[0]) / g[1], 2));
      out << nm << " " << v << "\r\n";
    }
    return p;
  }
};

TEST_F(SpectralCli, PeaksListsCentroidWidthAndArea) {
  const auto file = Write("two.SSM", 400, 0.25, {{450.0, 2.0, 1000}, {600.0, 4.0, 500}});
  std::ostringstream out, log;
  ASSERT_EQ(RunPeaks({file.string(), 0.025}, out, log), 0) << log.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("2 peaks"), std::string::npos) << text;
  // Centroids at the centres; FWHM 2.3548 sigma; areas height * sigma * sqrt(2 pi).
  EXPECT_NE(text.find("  450.000  4.71"), std::string::npos) << text;
  EXPECT_NE(text.find("  600.000  9.42"), std::string::npos) << text;
  EXPECT_NE(text.find(" 5013."), std::string::npos) << text;  // 1000*2*2.5066 = 5013.3
}

TEST_F(SpectralCli, LibsNamesElementsWithTwoLines) {
  // Cu 324.754 and 327.396 of the shipped database with In 325.609 between them (a match
  // of the same element right after another counts once), and a line of no element at 350.5.
  const auto file = Write(
      "shot.LIB", 300, 0.05,
      {{324.754, 0.03, 5000}, {325.609, 0.03, 2000}, {327.396, 0.03, 4000}, {350.5, 0.03, 3000}});
  std::ostringstream out, log;
  LibsOptions o;
  o.input = file.string();
  o.db = VERIDAN_TEST_DATA_DIR "/KVSID.dat";
  ASSERT_EQ(RunLibs(o, out, log), 0) << log.str();
  EXPECT_EQ(out.str(), "Identified 1 total elements:\n Cu-Copper @324.75\n Cu-Copper @327.40\n");
}

TEST_F(SpectralCli, LibsPureIronOnCoarsePixelsIsNamedWithAWarning) {
  // Fe 238.204, 248.327 and 373.486 of the shipped database on 0.3 nm pixels from 200 nm:
  // two of the three lie farther than the 0.07 nm tolerance from any pixel centre.
  const auto file =
      Write("fe.LIB", 200, 0.3, {{238.204, 0.3, 5000}, {248.327, 0.3, 4000}, {373.486, 0.3, 3000}});
  std::ostringstream out, log;
  LibsOptions o;
  o.input = file.string();
  o.db = VERIDAN_TEST_DATA_DIR "/KVSID.dat";
  ASSERT_EQ(RunLibs(o, out, log), 0) << log.str();
  EXPECT_EQ(out.str(),
            "Identified 1 total elements:\n Fe-Iron @238.20\n Fe-Iron @248.33\n Fe-Iron @373.49\n");
  EXPECT_EQ(log.str(),
            "warning: Tolerance 0.070 nm is below half the pixel spacing (0.300 nm): lines are "
            "matched at the peaks' centroids, whose error can exceed it.\n");
  // Fine pixels: no warning.
  std::ostringstream out2, log2;
  o.input = Write("fe2.LIB", 200, 0.1, {{238.204, 0.1, 5000}, {248.327, 0.1, 4000}}).string();
  ASSERT_EQ(RunLibs(o, out2, log2), 0);
  EXPECT_EQ(log2.str(), "");
}

TEST_F(SpectralCli, SearchRanksAndFailsClearly) {
  fs::create_directories(dir / "lib");
  const auto sample = Write("sample.SSM", 400, 0.3, {{500, 3, 1000}, {520, 5, 400}});
  fs::copy_file(sample, dir / "lib" / "same.LIB");
  Write("lib/other.LIB", 400, 0.3, {{700, 3, 1000}});
  std::ostringstream out, log;
  SearchOptions o;
  o.input = sample.string();
  o.library = (dir / "lib").string();
  ASSERT_EQ(RunSearch(o, out, log), 0) << log.str();
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "searched 2, hits 1 at level 0.5");
  EXPECT_NE(out.str().find("1.000  same"), std::string::npos) << out.str();

  std::ostringstream out2, log2;
  o.library = (dir / "missing").string();
  EXPECT_EQ(RunSearch(o, out2, log2), 1);
  EXPECT_EQ(log2.str(), o.library + ": no such library folder\n");
}

}  // namespace
}  // namespace veridan::cli
