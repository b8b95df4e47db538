// veridan-cli episodes: the matrix, the traces, the rules for outputs and the progress line
// (the exported files themselves are checked in the core's export tests).
#include "cli/episodes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/episodic/episode_file.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::cli {
namespace {

// 4 episodes; pixel p of episode k holds 10 k + p / 8; times 0, 125, 250, 375 ms; coefficients
// nm = 400 + 0.25 p.
std::filesystem::path MakeCapture(const std::filesystem::path& dir) {
  // Opening the writer on this path creates the file. The values below are multiples of 1/8, which
  // a float holds exactly, so the tests can compare them without a tolerance.
  const auto path = dir / "run.EP1";
  episodic::EpisodeWriter w;
  EXPECT_TRUE(w.Create(path));
  for (int k = 0; k < 4; ++k) {
    episodic::Record r;
    for (int p = 0; p < episodic::kRecordValues; ++p) r[p] = 10.0f * k + p / 8.0f;
    // Slot 0 of a record holds its time, so the pixel formula's value there is overwritten.
    r[0] = 125.0f * k;
    // Only the first record carries the header. It takes the place of that record's leading
    // values, which is why the first pixel exported below is 10 and not 0.
    if (k == 0) {
      episodic::EpisodeHeader h;
      h.episodeCount = 4;
      h.mode = 2;
      h.coefficients = {0.25, 0.0, 400.0, 0.0};
      episodic::FillHeader(r, h);
    }
    EXPECT_TRUE(w.Append(r));
  }
  return path;
}

// Returns the whole file as one string, or an empty one when it can't be opened.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EpisodesCommandTest, CsvMatrixAndTraces) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path());
  std::ostringstream out, log;
  EpisodesOptions o;
  o.input = in.string();
  o.skip = 1;
  o.output = (dir.path() / "m.csv").string();
  ASSERT_EQ(RunEpisodes(o, out, log), 0) << log.str();
  std::istringstream csv(Slurp(o.output));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "wavelength_nm,t=125ms,t=250ms,t=375ms");
  std::getline(csv, line);  // pixel 10: 402.5 nm
  EXPECT_EQ(line, "402.500,11.25,21.25,31.25");
  int rows = 1;
  while (std::getline(csv, line)) ++rows;
  EXPECT_EQ(rows, 2048 - 10 + 1);

  o.skip = 0;
  o.trace = "500,600";  // pixels 400 and 800
  o.output = (dir.path() / "t.csv").string();
  ASSERT_EQ(RunEpisodes(o, out, log), 0) << log.str();
  EXPECT_EQ(Slurp(o.output),
            "elapsed_ms,500nm,600nm\n0,50,100\n125,60,110\n250,70,120\n375,80,130\n");

  o.trace = "300";
  o.force = true;  // refused for the wavelength, not for the file it would replace
  EXPECT_EQ(RunEpisodes(o, out, log), 1);
  EXPECT_NE(log.str().find("lies outside"), std::string::npos);
  o.trace.clear();
  o.skip = 4;
  EXPECT_EQ(RunEpisodes(o, out, log), 1);
}

// An existing output is replaced only with --force; the input never, even with --force and
// under another name (a link to it).
TEST(EpisodesCommandTest, RefusesToReplaceOutputsAndNeverWritesOverItsInput) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path());
  const std::string raw = Slurp(in);
  std::filesystem::create_symlink(in, dir.path() / "alias.csv");
  std::filesystem::create_hard_link(in, dir.path() / "hard.csv");
  for (const char* name : {"run.EP1", "alias.csv", "hard.csv"}) {
    for (bool force : {false, true}) {
      std::ostringstream out, log;
      EpisodesOptions o;
      o.input = in.string();
      o.output = (dir.path() / name).string();
      o.force = force;
      EXPECT_EQ(RunEpisodes(o, out, log), 1) << name;
      EXPECT_NE(log.str().find("is also an input"), std::string::npos) << log.str();
      EXPECT_EQ(Slurp(in), raw) << name;
    }
  }
  std::ostringstream out, log;
  EpisodesOptions o;
  o.input = in.string();  // default output run.csv
  ASSERT_EQ(RunEpisodes(o, out, log), 0) << log.str();
  EXPECT_EQ(RunEpisodes(o, out, log), 1);
  EXPECT_NE(log.str().find("exists (use --force to replace it)"), std::string::npos);
  o.force = true;
  EXPECT_EQ(RunEpisodes(o, out, log), 0) << log.str();
}

// On a terminal a long export draws its progress line; the clock here moves 1.5 s a call.
TEST(EpisodesCommandTest, ProgressLineOnATerminal) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path());
  std::ostringstream out, log;
  EpisodesOptions o;
  o.input = in.string();
  std::int64_t now = 0;
  ASSERT_EQ(RunEpisodes(o, out, log, true, [&] { return now += 1500; }), 0) << log.str();
  EXPECT_EQ(log.str(), "\rveridan-cli: exporting " + in.string() + ": 4 of 4 episodes (100%)\n");
  std::ostringstream quiet;
  o.force = true;
  ASSERT_EQ(RunEpisodes(o, out, quiet, false, [&] { return now += 1500; }), 0);
  EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace veridan::cli
