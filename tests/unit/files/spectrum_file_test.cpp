// Spectrum text files: every layout byte-exact where it matters, round trips, and reading
// files that are malformed in every way a file can be.
#include "core/files/spectrum_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/atomic_file.h"
#include "core/files/dark_ref_memory.h"
#include "core/instrument/wavelength.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::files {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// Splits text into lines and insists that the last one is finished: anything after the final CR LF
// fails the test, though the lines before it are still returned. Empty text gives no lines.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find("\r\n", start);
    if (end == std::string::npos) {
      EXPECT_EQ(start, text.size()) << "text after the last CR LF";
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

// Sets up a file state and a host that records what it is asked to do. The instrument state,
// context, dialogs, clock and temporary folder come from EngineFixture. Each test gets a new
// object, but several calls within one test share the same state, so what one read or write leaves
// behind is there for the next.
class SpectrumFileTest : public ::testing::Test, public testing::EngineFixture {
 protected:
  FileState fs;
  struct Host : FileHost {
    // A fixed text, which the writer puts into the second header line, so that line can be
    // compared exactly.
    std::string StatusLineText() override { return "Wave: 400.00nm  Counts 12"; }
    void DrawWorkSpectrum() override { ++draws; }
    void PlayWave(const std::filesystem::path& p) override { sounds.push_back(p); }
    int draws = 0;
    std::vector<std::filesystem::path> sounds;
  } host;

  // Without the grid the writer puts out every pixel. Tests of the grid switch it on themselves.
  SpectrumFileTest() { fs.ExportEnabled = false; }
  std::filesystem::path File(const std::string& name) { return dir.path() / name; }
  void Write(const std::string& name, const std::string& text) {
    common::WriteFileAtomic(File(name), text);
  }
  Spectrum& W() { return *st.WorkSpectrum; }
  // Must be called before the read that fails, as it queues the expected message. The reason is
  // added straight after the path, so it has to bring its own colon and blank.
  void ExpectFatal(const std::string& name, const std::string& why = "") {
    dialogs.ExpectMessage(MessageKind::Error, "Fatal error reading " + File(name).string() + why,
                          platform::kOk, DialogResult::Ok);
  }
};

TEST_F(SpectrumFileTest, PixelLayoutHeaderDataAndE5Form) {
  for (int i = 0; i <= kLastPixel; ++i) W()[i] = static_cast<float>(i) * 10.0f;
  // Pixels 1 and 2 leave the ramp to cover a value that needs all five digits and a negative one
  // below 1.
  W()[1] = 12345;
  W()[2] = -0.05f;
  Write("kvds.wav", "RIFF");
  ASSERT_TRUE(WriteSpectrumFile(ctx, fs, File("a.SSM"), &host));
  const auto lines = SplitCrLf(common::ReadWholeFile(File("a.SSM")));
  ASSERT_EQ(lines.size(), 2u + 2051u);
  // Only the fixed start is compared, because the path that follows depends on the test's folder.
  EXPECT_EQ(lines[0].substr(0, 8), "\" File: ");
  EXPECT_EQ(lines[1], "\" Wave: 400.00nm  Counts 12");
  // Default calibration: pixel 0 at 200 nm; pixel 100 at 200 + 35.9 + 1.55.
  EXPECT_EQ(lines[2], "200.00  0.0000E+000");
  EXPECT_EQ(lines[3], "200.36  1.2345E+004");
  EXPECT_EQ(lines[4], "200.72  -5.0000E-002");
  EXPECT_EQ(lines[102], "237.45  1.0000E+003");
  EXPECT_EQ(host.sounds.size(), 1u);
}

TEST_F(SpectrumFileTest, IrradianceTrailerOnlyForUpperCaseExtension) {
  struct Case {
    bool mmole, lux;
    double luxScale;
    int uwatt, code;
  };
  // The lux scale tells 7 from 8 when only the lux flag is set. With both flags set the microwatt
  // scale decides: 100 gives 9, and 1 gives the same code 5 as no flag at all.
  const Case cases[] = {{false, false, 1.0, 1, 5}, {true, false, 1.0, 1, 6},
                        {false, true, 1.0, 1, 7},  {false, true, 0.0929, 1, 8},
                        {true, true, 1.0, 100, 9}, {true, true, 1.0, 1, 5}};
  for (const auto& c : cases) {
    st.MmoleMode = c.mmole;
    st.LuxMode = c.lux;
    st.LuxScale = c.luxScale;
    st.UwattScale = c.uwatt;
    // The level 1 differs from all the codes, 5 to 9, so the code in the file cannot be mistaken
    // for the measured value.
    W().fill(1);
    WriteSpectrumFile(ctx, fs, File("r.IRR"), &host);
    const auto lines = SplitCrLf(common::ReadWholeFile(File("r.IRR")));
    ASSERT_EQ(lines.size(), 2u + 2051u + 1u);
    EXPECT_EQ(lines.back(), ": " + std::to_string(c.code));
    EXPECT_EQ(lines[5].substr(8), std::to_string(c.code) + ".0000E+000");  // pixel 3: the code
    // The spectrum itself keeps its measured value there.
    EXPECT_EQ(W()[3], 1);
  }
  // Read back, the code point takes its neighbours' value: 2 between 1 and 3.
  W().fill(1);
  // The 40 does not reach the file, where the unit code stands in its place. A reader that left
  // the code in the spectrum would miss the expected 2.
  W()[2] = 1, W()[3] = 40, W()[4] = 3;
  WriteSpectrumFile(ctx, fs, File("n.IRR"), &host);
  W().fill(0);
  ASSERT_TRUE(ReadSpectrumFile(ctx, fs, File("n.IRR"), &host));
  EXPECT_NEAR(W()[3], 2.0f, 0.05);  // resampled from the file's rounded wavelengths
  W().fill(1);
  // The same spectrum under a lower-case extension: no code line at the end, and so 2053 lines.
  WriteSpectrumFile(ctx, fs, File("r.irr"), &host);
  const auto lines = SplitCrLf(common::ReadWholeFile(File("r.irr")));
  EXPECT_EQ(lines.size(), 2u + 2051u);
  EXPECT_EQ(W()[3], 1);
}

TEST_F(SpectrumFileTest, CalibrationFileHasOneHeaderAndZeroTailOnUsb) {
  st.SpectroBus = 2;
  W().fill(2);
  WriteSpectrumFile(ctx, fs, File("KV1.icf"), &host);
  const auto lines = SplitCrLf(common::ReadWholeFile(File("KV1.icf")));
  ASSERT_EQ(lines.size(), 1u + 2051u);
  const auto value = [&](int pixel) {
    // One header line here instead of two, so pixel p is on line p + 1.
    const std::string& line = lines[1 + pixel];
    return line.substr(line.find("  ") + 2);
  };
  // Pixel 2045 is the last to keep its value. The next five are written as zero although the
  // spectrum holds 2 there.
  EXPECT_EQ(value(2045), "2.0000E+000");
  for (int i = 2046; i <= 2050; ++i) EXPECT_EQ(value(i), "0.0000E+000");
}

TEST_F(SpectrumFileTest, ExportGridStopsBelowEndAndMemoryFilesIgnoreIt) {
  fs.ExportEnabled = true;
  fs.Export[1] = {400, 0.25f, 401};
  W().fill(3);
  WriteSpectrumFile(ctx, fs, File("e.SSM"), &host);
  const auto lines = SplitCrLf(common::ReadWholeFile(File("e.SSM")));
  // Two headers and the points 400, 400.25, 400.5 and 400.75; the end, 401, is not written.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2], " 400.00  3.0000E+000");
  EXPECT_EQ(lines[5], " 400.75  3.0000E+000");

  fs.Export[1] = {400, 0, 401};  // a grid that cannot advance
  WriteSpectrumFile(ctx, fs, File("z.SSM"), &host);
  // An increment of zero must not keep the writer in its loop for ever: it writes the first point
  // and stops, which makes three lines.
  EXPECT_EQ(SplitCrLf(common::ReadWholeFile(File("z.SSM"))).size(), 3u);

  // The grid is still on here, yet a memory file gets all its pixels: a grid in it would lose data
  // needed at the next start.
  WriteSpectrumFile(ctx, fs, File("KVRef1"), &host);
  EXPECT_EQ(SplitCrLf(common::ReadWholeFile(File("KVRef1"))).size(), 2u + 2051u);
}

TEST_F(SpectrumFileTest, TimeSeriesLayoutAsksForTraceAndClamps) {
  fs.TimeSeriesMode = true;
  fs.TimeSeriesTraceCount = 3;
  for (int i = 0; i <= kLastPixel; ++i) (*st.AuxSpectrum)[i] = static_cast<float>(i) * 0.5f;
  st.ChannelSpectra[3]->fill(9);
  // The answer x is no number, so there is a beep and the question comes again. The answer 7 is
  // above the three traces and is clamped to 3.
  dialogs.ExpectInput("Time series channel to save [1..3]", "", "x", "1")
      .ExpectBeep()
      .ExpectInput("Time series channel to save [1..3]", "", "7", "1");
  ASSERT_TRUE(WriteSpectrumFile(ctx, fs, File("t.TS"), &host));
  const auto lines = SplitCrLf(common::ReadWholeFile(File("t.TS")));
  ASSERT_EQ(lines.size(), 2051u);
  EXPECT_EQ(lines[2], "1.0000E+000  9.0000E+000");
  // Cancelling the question makes the writer return false before any file is made.
  dialogs.ExpectInput("Time series channel to save [1..3]", "", std::nullopt, "1");
  EXPECT_FALSE(WriteSpectrumFile(ctx, fs, File("u.TS"), &host));
  EXPECT_FALSE(std::filesystem::exists(File("u.TS")));
}

TEST_F(SpectrumFileTest, PixelFileRoundTrips) {
  // Smooth data: the wavelength column has two decimals, so the reader interpolates between
  // points placed within 0.005 nm of the pixel wavelengths.
  Spectrum original;
  for (int i = 0; i <= kLastPixel; ++i) original[i] = 5000 + 3000 * std::sin(i / 50.0f);
  W() = original;
  WriteSpectrumFile(ctx, fs, File("round.SSM"), &host);
  // Cleared first, so that the values compared below can only come from the file.
  W().fill(0);
  ASSERT_TRUE(ReadSpectrumFile(ctx, fs, File("round.SSM"), &host));
  EXPECT_TRUE(st.DisplayFrozen);
  EXPECT_TRUE(st.ScanBusy);
  EXPECT_TRUE(st.SavedStatusValid);
  // The status line is kept as it stands in the file, with its leading quote mark.
  EXPECT_EQ(st.SavedStatusText, "\" Wave: 400.00nm  Counts 12");
  EXPECT_EQ(host.draws, 1);
  // Resampled onto the same wavelengths: five significant digits survive; the last pixel
  // is never filled.
  for (int i = 0; i < kLastPixel; ++i) {
    // The curve changes by at most 3000 / 50 = 60 a pixel, and a pixel is about 0.36 nm. A
    // wavelength off by 0.005 nm thus shifts a value by about 0.8, which the 1.0 allows for; the
    // relative part covers the five written digits.
    ASSERT_NEAR(W()[i], original[i], 1e-4 * std::fabs(original[i]) + 1.0) << i;
  }
  EXPECT_EQ(W()[kLastPixel], 0);
}

TEST_F(SpectrumFileTest, ReaderToleratesCommasLfAndForeignHeaders) {
  std::string text = "Title: from another program\n\"wavelength\",\"value\"\n";
  // Points from 300.0 with 0 to 399.0 with 198, separated by a comma and a blank, with LF alone as
  // the line end.
  for (int k = 0; k < 100; ++k) {
    text += std::to_string(300 + k) + ".0, " + std::to_string(k * 2) + ".0\n";
  }
  Write("other.txt", text);
  ASSERT_TRUE(ReadSpectrumFile(ctx, fs, File("other.txt"), &host));
  // Pixel 300 nm is near pixel 259 of the default calibration; values follow 2*(nm-300).
  const float nm = instrument::PixelWavelength(st, 1, 300);
  EXPECT_NEAR(W()[300], 2 * (nm - 300), 1e-3);
  EXPECT_EQ(W()[10], 0);  // before the data
}

TEST_F(SpectrumFileTest, MalformedFilesFailWithoutTouchingTheSpectrum) {
  // Gives n good lines from 400 nm upwards, followed by the tail as it is.
  const auto points = [](int n, const std::string& tail = "") {
    std::string t;
    for (int k = 0; k < n; ++k) t += std::to_string(400 + k) + " 1.0\r\n";
    return t + tail;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  std::string binary(5000, '\0');
  // The fixed seed makes the same bytes in every run, so a failure can be repeated.
  std::mt19937 rng(9);
  for (char& c : binary) c = static_cast<char>(rng());
  // 39 points are one short of the minimum. The other broken texts built from points have 100 good
  // lines or more, so it is their bad line that must refuse them and not the count.
  const Case cases[] = {
      {"short.SSM", points(39)},
      {"stops.SSM", points(20, "412 abc\r\n") + points(100)},
      {"columns.SSM", "400 1.0 2.0\r\n" + points(100)},
      {"tabs.SSM", "400\t1.0\r\n" + points(100)},
      {"nan.SSM", "400 nan\r\n" + points(100)},
      {"huge.SSM", "400 1e39\r\n" + points(100)},
      {"binary.SSM", binary},
      {"empty.SSM", ""},
      {"longline.SSM", std::string(1 << 20, '7')},
  };
  for (const auto& c : cases) {
    Write(c.name, c.text);
    // A marker value: a reader that cleared or partly filled the spectrum before it failed would
    // change it.
    W().fill(5);
    // A file whose last line has no line end was cut: the message says so.
    const bool cut = !c.text.empty() && c.text.back() != '\n';
    ExpectFatal(c.name, cut ? ": file ends in the middle of a line" : "");
    EXPECT_FALSE(ReadSpectrumFile(ctx, fs, File(c.name), &host)) << c.name;
    EXPECT_EQ(W()[500], 5) << c.name;
  }
  // Exactly the smallest number of points that is accepted.
  Write("forty.SSM", points(40));
  EXPECT_TRUE(ReadSpectrumFile(ctx, fs, File("forty.SSM"), &host));
  // A file that cannot be opened is an exception for the caller, not a message to the user, so
  // none is queued here.
  EXPECT_THROW(ReadSpectrumFile(ctx, fs, File("missing.SSM"), &host), std::runtime_error);
}

TEST(OpenedTextTest, ProgramLinesReadInPlaceGiveTheGeneralReadersValues) {
  // Program-written lines and near misses that must leave the in-place path; each value is
  // also written out by hand.
  struct Case {
    const char* line;
    float x, y;
  } cases[] = {
      {"200.00  1.0000E+003\r\n", 200.0f, 1000.0f},
      {"  1234.56  -1.2345E-002\r\n", 1234.56f, -0.012345f},
      {"-0.00  1.0000E+003\r\n", -0.0f, 1000.0f},
      {"200.00  1.0000E+003   \r\n", 200.0f, 1000.0f},
      {"200.00  1.0000e+003\n", 200.0f, 1000.0f},
      {"200.5  2.5\n", 200.5f, 2.5f},
      {"200.00  9.9999E+030\r\n", 200.0f, 9.9999e30f},
  };
  for (const auto& c : cases) {
    std::string text = "\" File\r\n";
    for (int k = 0; k < 3; ++k) text += c.line;
    // Static keeps the four arrays off the stack, but they also keep the values of the previous
    // case.
    static float xf[kSpectrumLength], yf[kSpectrumLength], xg[kSpectrumLength], yg[kSpectrumLength];
    const auto fast = ParseOpenedText(text, false, xf, yf, true);
    const auto general = ParseOpenedText(text, false, xg, yg, false);
    // ASSERT, because with fewer than three points the loop below would compare values left from
    // the case before.
    ASSERT_EQ(fast.count, 3) << c.line;
    EXPECT_EQ(general.count, 3) << c.line;
    EXPECT_FALSE(fast.conversionFailed) << c.line;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(xf[k], c.x) << c.line;
      EXPECT_EQ(yf[k], c.y) << c.line;
      // Compares the bits as well, since 0.0 and -0.0 are equal to the checks above. The line with
      // -0.00 needs this.
      EXPECT_EQ(std::memcmp(&xf[k], &xg[k], sizeof(float)), 0) << c.line;
      EXPECT_EQ(std::memcmp(&yf[k], &yg[k], sizeof(float)), 0) << c.line;
    }
  }
  // The status line and the unit code trailer are found around point lines.
  static float xs[kSpectrumLength], ys[kSpectrumLength];
  const auto r = ParseOpenedText("\" Wave: 500nm\r\n200.00  1.0000E+003\r\n: 7\r\n", false, xs, ys);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.statusText, std::optional<std::string>("\" Wave: 500nm"));
  EXPECT_EQ(r.radUnitCode, 7);
  EXPECT_TRUE(r.radiometric);
}

TEST_F(SpectrumFileTest, MoreThan2051PointsLoadTheFirstAndTrailerIsNotReached) {
  std::string t;
  for (int k = 0; k < 3000; ++k)
    t += std::to_string(200 + k * 0.5) + " " + std::to_string(k) + "\r\n";
  Write("long.IRR", t + ": 7\r\n");
  ASSERT_TRUE(ReadSpectrumFile(ctx, fs, File("long.IRR"), &host));
  // The reader stops after 2051 points and so never sees the code line behind the 3000th. The
  // extension alone does not switch to the radiometric mode. ParseSpectrumText differs: it still
  // takes a trailer after the points it drops.
  EXPECT_EQ(fs.LoadedRadUnitCode, 0);
  EXPECT_EQ(st.MeasurementMode, state::ModeScope);
}

TEST_F(SpectrumFileTest, ShortExportFileRestoresUnitCodeAndDarkKindFillsDarkRow) {
  std::string t;
  for (int k = 0; k < 100; ++k) t += std::to_string(400 + k) + " 2.5\r\n";
  // With only 100 points the reader gets as far as the code line, which sets both the unit code
  // and the mode.
  Write("s.IRR", t + ": 7\r\n");
  ASSERT_TRUE(ReadSpectrumFile(ctx, fs, File("s.IRR"), &host));
  EXPECT_EQ(fs.LoadedRadUnitCode, 7);
  EXPECT_EQ(st.MeasurementMode, state::ModeRadiometric);

  Write("d.drk", t);
  ASSERT_TRUE(ReadSpectrumFile(ctx, fs, File("d.drk"), &host));
  const int px = instrument::WavelengthPixel(st, 1, 450);
  // All the points are 2.5, so the interpolated value is 2.5 whichever pixel lies nearest to 450
  // nm.
  EXPECT_FLOAT_EQ(st.DarkSpectra[1][px], 2.5f);
}

TEST_F(SpectrumFileTest, NonOverlappingWavelengthsLoadAllZero) {
  std::string t;
  // 5000 to 5099 nm lies far beyond the last pixel. That is not an error: the read succeeds, and
  // every pixel, the old 5 included, becomes 0.
  for (int k = 0; k < 100; ++k) t += std::to_string(5000 + k) + " 2.5\r\n";
  Write("far.SSM", t);
  W().fill(5);
  ASSERT_TRUE(ReadSpectrumFile(ctx, fs, File("far.SSM"), &host));
  for (float v : W()) ASSERT_EQ(v, 0);
}

TEST_F(SpectrumFileTest, TimeSeriesFilesShareTheTimeAxis) {
  fs.TimeSeriesMode = true;
  std::string a, b;
  for (int k = 0; k < 100; ++k) {
    a += std::to_string(k) + " " + std::to_string(k * 3) + "\r\n";
    // The times of the second file are one step later than those of the first, while the number of
    // points is the same.
    b += std::to_string(k + 1) + " 1\r\n";
  }
  Write("a.TS", a);
  Write("b.TS", b);
  // The first file of a series sets the time axis, kept in AuxSpectrum. Files with a higher index
  // are compared with it.
  fs.LoadingFileIndex = 1;
  ASSERT_TRUE(ReadSpectrumFile(ctx, fs, File("a.TS"), &host));
  EXPECT_EQ((*st.AuxSpectrum)[99], 99);
  EXPECT_EQ(W()[10], 30);
  EXPECT_EQ(st.ZoomStart, 0);
  EXPECT_EQ(st.ZoomEnd, 105);  // 100 points + 5 %
  fs.LoadingFileIndex = 2;
  dialogs.ExpectMessage(MessageKind::Error, "Time series mismatch with \r" + File("b.TS").string(),
                        platform::kOk, DialogResult::Ok);
  ReadSpectrumFile(ctx, fs, File("b.TS"), &host);
  // After the mismatch neither the 30 of the first file nor the 1 of the second is left in the
  // spectrum.
  EXPECT_EQ(W()[10], 0);
}

TEST(HeaderPathTextTest, DropsInstallPrefixOrRoot) {
  EXPECT_EQ(HeaderPathText("/home/u/.local/share/veridan/KVDark1"), "KVDark1");
  EXPECT_EQ(HeaderPathText("/data/run.SSM"), "data/run.SSM");
  // A long path is cut to 40 characters after its leading slash is dropped.
  EXPECT_EQ(HeaderPathText("/" + std::string(60, 'x')), std::string(40, 'x'));
}

// The same fixture under another name, which gives the memory tests their own suite.
class DarkRefMemoryTest : public SpectrumFileTest {};

TEST_F(DarkRefMemoryTest, RoundTripShortAndHeaderFilesAreDeleted) {
  st.ChannelCount = 2;
  st.DarkSpectra[1].fill(1.5f);
  st.DarkSpectra[2].fill(-2);
  // A single marked pixel in the second row shows that channel and pixel both come back to the
  // right place.
  st.ReferenceSpectra[2][7] = 12345;
  SaveDarkRefMemory(ctx);
  EXPECT_FALSE(st.ScanBusy);
  const auto lines = SplitCrLf(common::ReadWholeFile(File("KVDark1")));
  // Memory files hold one value a line, without wavelengths or headers.
  ASSERT_EQ(lines.size(), 2051u);
  EXPECT_EQ(lines[0], "1.5000E+000");
  EXPECT_FALSE(std::filesystem::exists(File("KVDark3")));

  // A new state on the same folder stands for the next start of the program: only the files carry
  // anything over.
  state::InstrumentState st2;
  st2.ChannelCount = 2;
  state::Context ctx2{st2, dialogs, clock, dir.path(), nullptr, nullptr};
  LoadDarkRefMemory(ctx2);
  // Exact equality works because 1.5, -2 and 12345 lose nothing in five digits.
  EXPECT_EQ(st2.DarkSpectra[1], st.DarkSpectra[1]);
  EXPECT_EQ(st2.DarkSpectra[2], st.DarkSpectra[2]);
  EXPECT_EQ(st2.ReferenceSpectra[2][7], 12345);

  // A file in the spectrum layout with its header (what captures wrote before) is read by its
  // values; a truncated one is deleted at the next start.
  W().fill(1);
  W()[7] = 77;
  WriteSpectrumFile(ctx, fs, File("KVDark1"), &host);
  // Two values instead of 2051, so this file must be deleted and its row keep its zeros, as
  // checked below.
  Write("KVRef1", "1.0\r\n2.0\r\n");
  state::InstrumentState st3;
  st3.ChannelCount = 2;
  state::Context ctx3{st3, dialogs, clock, dir.path(), nullptr, nullptr};
  LoadDarkRefMemory(ctx3);
  EXPECT_TRUE(std::filesystem::exists(File("KVDark1")));
  EXPECT_FALSE(std::filesystem::exists(File("KVRef1")));
  EXPECT_EQ(st3.DarkSpectra[1][0], 1);
  EXPECT_EQ(st3.DarkSpectra[1][7], 77);
  EXPECT_EQ(st3.ReferenceSpectra[1][0], 0);
  // KVDark2 was not rewritten, so it still gives the row from the first save.
  EXPECT_EQ(st3.DarkSpectra[2], st.DarkSpectra[2]);
}

TEST_F(DarkRefMemoryTest, AFileThatCannotBeReadIsKeptReportedAndNotOverwritten) {
  // A folder in KVDark1's place (for an unprivileged user, a file without read permission
  // behaves the same): it is the user's, so it stays, is reported, and shutdown skips it.
  std::filesystem::create_directory(File("KVDark1"));
  st.ChannelCount = 1;
  st.DarkSpectra[1].fill(7);
  const auto problems = LoadDarkRefMemory(ctx);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("it is a folder"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("left as it is"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(File("KVDark1")));
  // This flag carries the finding from the load to the save. SaveDarkRefMemory has to leave such a
  // row out, as a write onto the folder would fail.
  EXPECT_TRUE(st.DarkMemoryKept[1]);
  EXPECT_EQ(st.DarkSpectra[1][5], 7);  // the row is not touched either
  EXPECT_NO_THROW(SaveDarkRefMemory(ctx));
  EXPECT_TRUE(std::filesystem::is_directory(File("KVDark1")));
  EXPECT_TRUE(std::filesystem::exists(File("KVRef1")));  // the readable row is still saved
}

TEST_F(DarkRefMemoryTest, CountFollowsMultiplexerAndNeverExceedsEight) {
  st.ChannelCount = 1;
  st.Mux.Chans = 4;
  st.Mux.Base = 6;
  EXPECT_EQ(DarkRefMemoryCount(st, false), 1);
  // Base 6 and 4 channels would make 10, which is cut to 8. With base 1 the sum is 5 and stays.
  // Without the multiplexer the channel count, 1, is used.
  EXPECT_EQ(DarkRefMemoryCount(st, true), 8);
  st.Mux.Base = 1;
  EXPECT_EQ(DarkRefMemoryCount(st, true), 5);
}

}  // namespace
}  // namespace veridan::files
