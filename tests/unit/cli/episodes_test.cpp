// veridan-cli episodes: the matrix, the traces and the HDF5 file read back with the HDF5
// library itself.
#include "cli/episodes.h"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <fstream>
#include <sstream>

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
  // 10 / 8 = 1.25 on top of 10, 20 and 30, since skip = 1 drops episode 0.
  EXPECT_EQ(line, "402.500,11.25,21.25,31.25");
  // Starts at 1 because the row of pixel 10 has already been read.
  int rows = 1;
  while (std::getline(csv, line)) ++rows;
  EXPECT_EQ(rows, 2048 - 10 + 1);

  o.skip = 0;
  // (500 - 400) / 0.25 = 400 and 400 / 8 = 50, so episode 0 gives 50 at 500 nm and 100 at 600 nm.
  o.trace = "500,600";  // pixels 400 and 800
  o.output = (dir.path() / "t.csv").string();
  ASSERT_EQ(RunEpisodes(o, out, log), 0) << log.str();
  EXPECT_EQ(Slurp(o.output),
            "elapsed_ms,500nm,600nm\n0,50,100\n125,60,110\n250,70,120\n375,80,130\n");

  o.trace = "300";
  EXPECT_EQ(RunEpisodes(o, out, log), 1);
  EXPECT_NE(log.str().find("lies outside"), std::string::npos);
  // Without a trace, the next failure can come only from skipping all four episodes.
  o.trace.clear();
  o.skip = 4;
  EXPECT_EQ(RunEpisodes(o, out, log), 1);
}

TEST(EpisodesCommandTest, Hdf5ReadBackGivesTheSameNumbers) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path());
  std::ostringstream out, log;
  EpisodesOptions o;
  o.input = in.string();
  o.to = "hdf5";
  o.skip = 1;
  o.trace = "500";
  o.output = (dir.path() / "run.h5").string();
  ASSERT_EQ(RunEpisodes(o, out, log), 0) << log.str();

  const hid_t file = H5Fopen(o.output.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const auto dims = [&](const char* name) {
    const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
    const hid_t space = H5Dget_space(set);
    // A dataset with one dimension leaves the second entry 0.
    hsize_t d[2] = {0, 0};
    H5Sget_simple_extent_dims(space, d, nullptr);
    H5Sclose(space);
    H5Dclose(set);
    return std::vector<hsize_t>{d[0], d[1]};
  };
  // An ASSERT inside the lambda leaves only the lambda, so the test itself runs on. H5S_ALL reads
  // the complete dataset, so the buffer must have room for all of it.
  const auto read = [&](const char* name, hid_t type, void* buffer) {
    const hid_t set = H5Dopen2(file, name, H5P_DEFAULT);
    ASSERT_GE(set, 0) << name;
    ASSERT_GE(H5Dread(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer), 0);
    H5Dclose(set);
  };
  // One row per episode left after the skip, one column per pixel from 10 to 2048.
  EXPECT_EQ(dims("spectra"), (std::vector<hsize_t>{3, 2039}));
  std::vector<double> nm(2039), elapsed(3);
  std::vector<float> spectra(3 * 2039), traces(3);
  read("wavelength_nm", H5T_NATIVE_DOUBLE, nm.data());
  read("elapsed_ms", H5T_NATIVE_DOUBLE, elapsed.data());
  read("spectra", H5T_NATIVE_FLOAT, spectra.data());
  read("traces", H5T_NATIVE_FLOAT, traces.data());
  H5Fclose(file);
  EXPECT_DOUBLE_EQ(nm[0], 402.5);
  EXPECT_DOUBLE_EQ(nm[2038], 400 + 0.25 * 2048);
  EXPECT_EQ(elapsed, (std::vector<double>{125, 250, 375}));
  // Row e is episode e + 1 because of the skip. Pixel 1000 in row 0 is 10 + 125 = 135, and the
  // trace at pixel 400 is 10 + 50 = 60.
  for (int e = 0; e < 3; ++e) {
    for (int p : {10, 1000, 2048})
      EXPECT_EQ(spectra[e * 2039 + (p - 10)], 10.0f * (e + 1) + p / 8.0f) << e << " " << p;
    EXPECT_EQ(traces[e], 10.0f * (e + 1) + 50.0f);
  }
}

}  // namespace
}  // namespace veridan::cli
