// The streaming export of captures: values against hand calculations, the HDF5 attributes read
// back with the HDF5 library, the matrix turned in memory and through its scratch file giving
// the same bytes, interpolated traces, and nothing left behind by a failed, cancelled or
// killed export.
#include "core/episodic/export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <sstream>

#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::episodic {
namespace {

namespace fs = std::filesystem;

// `count` episodes; pixel p of episode k holds 10 k + p / 8; times 125 k ms; mode 2;
// coefficients nm = 400 + 0.25 p; started 2026-03-04 05:03:45 local.
fs::path MakeCapture(const fs::path& dir, int count, const char* name = "run.EP3") {
  const auto path = dir / name;
  EpisodeWriter w;
  EXPECT_TRUE(w.Create(path));
  for (int k = 0; k < count; ++k) {
    Record r;
    for (int p = 0; p < kRecordValues; ++p) r[p] = 10.0f * k + p / 8.0f;
    r[0] = 125.0f * k;
    if (k == 0) {
      EpisodeHeader h;
      h.episodeCount = count;
      h.mode = 2;
      h.delayMs = 125;
      h.startDays = 46085.0f + 54 / 256.0f;  // 5:03:45, exact in a float
      h.coefficients = {0.25, 0.0, 400.0, 0.0};
      FillHeader(r, h);
    }
    EXPECT_TRUE(w.Append(r));
  }
  return path;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos)
      out.push_back(e.path().filename().string());
  return out;
}

TEST(EpisodeExport, MatrixThroughTheScratchFileEqualsTheMatrixInMemory) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path(), 7);
  ExportRequest request;
  request.skip = 1;
  ExportEpisodeFile(in, dir.path() / "memory.csv", request);
  // Two episodes a block: three blocks and a short one, each pixel's run in four pieces.
  request.memoryBudget = 2 * (kExportPixels + 1) * sizeof(float);
  ExportEpisodeFile(in, dir.path() / "scratch.csv", request);
  const std::string csv = Slurp(dir.path() / "memory.csv");
  EXPECT_EQ(Slurp(dir.path() / "scratch.csv"), csv);
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "wavelength_nm,t=125ms,t=250ms,t=375ms,t=500ms,t=625ms,t=750ms");
  std::getline(lines, line);  // pixel 10: 402.5 nm, 10 k + 1.25
  EXPECT_EQ(line, "402.500,11.25,21.25,31.25,41.25,51.25,61.25");
  int rows = 2;
  while (std::getline(lines, line)) ++rows;
  EXPECT_EQ(rows, 1 + kExportPixels);
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// 500.1 nm lies 0.4 of the way from pixel 400 (500 nm) to 401 (500.25 nm): 10 k + 50 + 0.4 x
// 0.125 = 10 k + 50.05. The nearest pixel would give 10 k + 50.
TEST(EpisodeExport, TracesAreInterpolatedAtTheAskedWavelength) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path(), 3);
  ExportRequest request;
  request.traceNm = {500.1, 600};
  ExportEpisodeFile(in, dir.path() / "t.csv", request);
  EXPECT_EQ(Slurp(dir.path() / "t.csv"),
            "elapsed_ms,500.1nm,600nm\n0,50.05,100\n125,60.05,110\n250,70.05,120\n");
  request.traceNm = {300};
  EXPECT_THROW(ExportEpisodeFile(in, dir.path() / "u.csv", request), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir.path() / "u.csv"));
}

TEST(EpisodeExport, Hdf5CarriesUnitsTimesChannelAndModeAsText) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path(), 4);
  ExportRequest request;
  request.format = ExportFormat::Hdf5;
  request.skip = 1;
  request.traceNm = {500.1};
  request.integrationMs = 8;
  const auto out = dir.path() / "run.h5";
  ExportEpisodeFile(in, out, request);

  const hid_t file = H5Fopen(out.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const auto text = [](hid_t at, const char* name) {
    const hid_t attr = H5Aopen(at, name, H5P_DEFAULT);
    if (attr < 0) return std::string("(missing)");
    const hid_t type = H5Aget_type(attr);
    char* value = nullptr;
    const hid_t memory = H5Tcopy(H5T_C_S1);
    H5Tset_size(memory, H5T_VARIABLE);
    H5Tset_cset(memory, H5T_CSET_UTF8);
    H5Aread(attr, memory, &value);
    std::string s = value ? value : "";
    H5free_memory(value);
    H5Tclose(memory);
    H5Tclose(type);
    H5Aclose(attr);
    return s;
  };
  const auto number = [](hid_t at, const char* name) {
    double v = -1;
    const hid_t attr = H5Aopen(at, name, H5P_DEFAULT);
    H5Aread(attr, H5T_NATIVE_DOUBLE, &v);
    H5Aclose(attr);
    return v;
  };
  EXPECT_EQ(text(file, "mode"), "absorbance");
  EXPECT_EQ(text(file, "start_time"), "2026-03-04T05:03:45");
  EXPECT_EQ(number(file, "channel"), 3);  // run.EP3
  EXPECT_EQ(number(file, "integration_ms"), 8);
  EXPECT_EQ(number(file, "delay_ms"), 125);
  EXPECT_EQ(number(file, "measurement_mode"), 2);
  const auto set = [&](const char* name) { return H5Dopen2(file, name, H5P_DEFAULT); };
  for (auto [name, unit] : {std::pair{"wavelength_nm", "nm"},
                            {"elapsed_ms", "ms"},
                            {"spectra", "absorbance"},
                            {"trace_wavelength_nm", "nm"},
                            {"traces", "absorbance"}}) {
    const hid_t d = set(name);
    ASSERT_GE(d, 0) << name;
    EXPECT_EQ(text(d, "units"), unit) << name;
    H5Dclose(d);
  }
  std::vector<float> spectra(3 * kExportPixels), traces(3);
  std::vector<double> elapsed(3), traceNm(1);
  for (auto [name, type, buffer] :
       {std::tuple{"spectra", H5T_NATIVE_FLOAT, static_cast<void*>(spectra.data())},
        {"traces", H5T_NATIVE_FLOAT, static_cast<void*>(traces.data())},
        {"elapsed_ms", H5T_NATIVE_DOUBLE, static_cast<void*>(elapsed.data())},
        {"trace_wavelength_nm", H5T_NATIVE_DOUBLE, static_cast<void*>(traceNm.data())}}) {
    const hid_t d = set(name);
    ASSERT_GE(H5Dread(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer), 0) << name;
    H5Dclose(d);
  }
  H5Fclose(file);
  EXPECT_EQ(elapsed, (std::vector<double>{125, 250, 375}));
  EXPECT_EQ(traceNm[0], 500.1);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(spectra[e * kExportPixels + 990], 10.0f * (e + 1) + 1000 / 8.0f);
    EXPECT_NEAR(traces[e], 10.0 * (e + 1) + 50.05, 1e-4);
  }
}

TEST(EpisodeExport, StartTimeAndModeTexts) {
  EXPECT_EQ(StartTimeIso(25569.0), "1970-01-01T00:00:00");
  EXPECT_EQ(StartTimeIso(25569.5), "1970-01-01T12:00:00");
  EXPECT_EQ(StartTimeIso(0), "");
  EXPECT_EQ(StartTimeIso(std::nan("")), "");
  EXPECT_EQ(ModeName(3), "transmission");
  EXPECT_EQ(ModeName(9), "mode 9");
  EXPECT_EQ(ModeUnit(3), "percent");
  EXPECT_EQ(EpisodeFileChannel("a/run.EP7"), 7);
  EXPECT_EQ(EpisodeFileChannel("a/run.EP"), 0);
}

// A write that fails part-way (the file size limit stands in for a full disk) names the
// cause, keeps the old output and leaves no temporary; so does a cancel.
TEST(EpisodeExport, FailedAndCancelledExportsLeaveTheOldOutputAndNoTemporary) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path(), 600);  // about 5 MB
  for (auto format : {ExportFormat::Csv, ExportFormat::Jcamp, ExportFormat::Hdf5}) {
    const auto out = dir.path() / "old.out";
    { std::ofstream(out) << "the previous export\n"; }
    ExportRequest request;
    request.format = format;
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string why;
    try {
      ExportEpisodeFile(in, out, request);
    } catch (const std::runtime_error& e) {
      why = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(why.find("File too large"), std::string::npos) << static_cast<int>(format) << why;
    EXPECT_EQ(Slurp(out), "the previous export\n");
    EXPECT_TRUE(Leftovers(dir.path()).empty()) << Leftovers(dir.path()).front();

    int calls = 0;
    request.progress = [&](std::int64_t done, std::int64_t total) {
      EXPECT_EQ(total, 600);
      EXPECT_LE(done, total);
      return ++calls < 1;
    };
    EXPECT_THROW(ExportEpisodeFile(in, out, request), ExportCancelled);
    EXPECT_EQ(Slurp(out), "the previous export\n");
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
}

// A killed export leaves its temporary unlocked: the next export of the same output removes
// it; one another export is still writing (locked) stays, and so do other files' temporaries.
TEST(EpisodeExport, TemporariesOfAKilledExportAreRemovedByTheNext) {
  testing::TempDir dir;
  const auto in = MakeCapture(dir.path(), 3);
  const auto abandoned = dir.path() / ".run.h5.tmp123456";
  const auto busy = dir.path() / ".run.h5.tmp654321";
  const auto other = dir.path() / ".other.h5.tmp111111";
  for (const auto& p : {abandoned, busy, other}) std::ofstream(p) << std::string(65536, 'x');
  const int fd = ::open(busy.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ExportRequest request;
  request.format = ExportFormat::Hdf5;
  ExportEpisodeFile(in, dir.path() / "run.h5", request);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(busy));
  EXPECT_TRUE(fs::exists(other));
  ::close(fd);
}

TEST(EpisodeExport, ProgressLineAppearsAfterASecondOnly) {
  std::ostringstream out;
  std::int64_t now = 0;
  ProgressLine line(out, "x", [&] { return now; });
  line.Update(10, 100);
  now = 999;
  line.Update(20, 100);
  EXPECT_EQ(out.str(), "");  // under a second: nothing
  now = 1000;
  line.Update(30, 100);
  now = 1100;
  line.Update(40, 100);  // within 200 ms of the last: not redrawn
  now = 1150;
  line.Update(100, 100);  // the end is always drawn
  line.Finish();
  EXPECT_EQ(out.str(), "\rx: 30 of 100 episodes (30%)\rx: 100 of 100 episodes (100%)\n");
}

}  // namespace
}  // namespace veridan::episodic
