// The episodic viewer: time series, trace wavelengths, the 3-D waterfall and extraction.
#include <gtest/gtest.h>

#include "core/files/file_commands.h"
#include "tests/unit/episodic/episodic_fixture.h"

namespace veridan::episodic::test {
namespace {

using platform::DialogResult;
using platform::kNo;
using platform::kOk;
using platform::kYes;
using platform::MessageKind;

// Wavelength of a pixel with the default coefficients, computed here from the polynomial.
double Nm(int p) {
  // Pixel 500 gives 200 + 179.5 + 38.75 = 418.25 nm, pixel 1000 gives 714 nm and pixel 2050 gives
  // 1587.3375 nm.
  return 200.0 + 0.359 * p + 0.000155 * p * p;
}

// Record k: pixel p holds 100 k + p, pixel 0 the time k x 250 ms; record 0 the header.
void WriteCapture(const std::filesystem::path& path, int records) {
  EpisodeWriter w;
  // A failed ASSERT leaves this helper but not the calling test, which would carry on with an
  // incomplete file.
  ASSERT_TRUE(w.Create(path));
  for (int k = 0; k < records; ++k) {
    Record r;
    for (int p = 0; p < kRecordValues; ++p) r[p] = static_cast<float>(100 * k + p);
    r[0] = static_cast<float>(250 * k);
    if (k == 0) {
      EpisodeHeader h;
      h.episodeCount = records;
      // Filled in after the ramp and the time, so that the header values replace them at the start
      // of record 0 while the later pixels keep the ramp.
      FillHeader(r, h);
    }
    ASSERT_TRUE(w.Append(r));
  }
}

class CountingHost : public ViewerHost {
 public:
  int exportDialogs = 0;
  bool ShowExportDialog() override { return ++exportDialogs, true; }
};

class ViewerTest : public ::testing::Test, public EpisodicFixture {
 protected:
  ViewerState v;
  CountingHost host;
  std::string loaded;
  int snapshots = 0;
  void Open(const std::filesystem::path& path) {
    // The callback counts snapshots, and loaded receives the path that the tests compare
    // afterwards.
    OpenEpisodicFile(acq, v, path, loaded, host, [this] { ++snapshots; });
  }
};

TEST_F(ViewerTest, TimeSeriesHoldsTheRecordsValuesAtTheChosenWavelengths) {
  const auto path = File("run.EP1");
  WriteCapture(path, 6);
  {  // a crash mid-write left part of a seventh record
    // 3000 bytes are less than the 8204 of a full record, so a reader that rounded up would find a
    // seventh episode here.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << std::string(3000, '\x7f');
  }
  dialogs.ExpectMessage(
      MessageKind::Confirmation,
      "Display full spectrum Episodic 3D graph ?\r(else select wavelength vs. time)", kYes | kNo,
      DialogResult::No);
  // The answers are exact pixel wavelengths, 418.25 nm and then 714 nm, so the traces must come
  // from pixels 500 and 1000. The 0 given for the third ends the selection with two traces.
  dialogs.ExpectInput("Select wavelength 1 to graph [0=exit]", " 0.0", std::to_string(Nm(500)),
                      " 0.0");
  dialogs.ExpectInput("Select wavelength 2 to graph [0=exit]", " 0.0", std::to_string(Nm(1000)),
                      " 0.0");
  dialogs.ExpectInput("Select wavelength 3 to graph [0=exit]", " 0.0", "0", " 0.0");
  // Skipping one episode leaves out record 0, the header record, so sample i comes from record i +
  // 1.
  dialogs.ExpectInput("Number of Episodes to skip", "", "1", "0");
  Open(path);
  dialogs.ExpectDone();
  EXPECT_TRUE(acq.files.TimeSeriesMode);
  EXPECT_EQ(v.TraceCount, 2);
  ASSERT_EQ(v.SampleCount, 5);  // records 1..5; the partial record is no episode
  for (int i = 0; i < 5; ++i) {
    const int k = i + 1;
    // Time goes to the auxiliary spectrum and trace n to channel n, all at the same index. Sample
    // 0 is therefore 250 ms with 600 in channel 1 and 1100 in channel 2.
    EXPECT_EQ((*st.AuxSpectrum)[i], 250.0f * k) << i;
    EXPECT_EQ((*st.ChannelSpectra[1])[i], 100.0f * k + 500) << i;
    EXPECT_EQ((*st.ChannelSpectra[2])[i], 100.0f * k + 1000) << i;
  }
  // The slot after the last sample is still zero, so nothing of the partial record was stored.
  EXPECT_EQ((*st.ChannelSpectra[1])[5], 0.0f);
  EXPECT_EQ(st.ViewChannel, 3);
  EXPECT_EQ(st.ZoomEnd, 5);  // 5 + 0.25 rounds to 5
  EXPECT_EQ(snapshots, 1);
  EXPECT_EQ(loaded, path.string());

  // Saved as a .TS file: time and the chosen trace per line.
  acq.files.ExportEnabled = false;
  dialogs.ExpectInput("Time series channel to save [1..2]", "", "2", "1");
  const auto ts = File("run.TS");
  ASSERT_TRUE(files::WriteSpectrumFile(ctx, acq.files, ts, nullptr));
  std::ifstream in(ts);
  std::string line;
  // getline removes just the newline, so the carriage return of the line ending stays in the
  // expected text.
  std::getline(in, line);
  EXPECT_EQ(line, "2.5000E+002  1.1000E+003\r");  // episode 1: 250 ms, 100 + 1000
  std::getline(in, line);
  EXPECT_EQ(line, "5.0000E+002  1.2000E+003\r");  // episode 2: 500 ms, 200 + 1000
}

TEST_F(ViewerTest, TraceWavelengthsOutsideChannelOneAreRefused) {
  const std::string top = std::to_string(Nm(2050));  // the last pixel itself is refused
  // The second argument of the later prompts follows the last number entered: 1587.3 after this
  // answer, then 200.0. The refused values are the two ends of the channel, pixel 2050 here and
  // pixel 0 at 200 nm next.
  dialogs.ExpectInput("Select wavelength 1 to graph [0=exit]", " 0.0", top);
  dialogs.ExpectMessage(MessageKind::Error, "Wavelength out of range", kOk, DialogResult::Ok);
  dialogs.ExpectInput("Select wavelength 1 to graph [0=exit]",
                      std::to_string(Nm(2050)).substr(0, 6), "200");
  dialogs.ExpectMessage(MessageKind::Error, "Wavelength out of range", kOk, DialogResult::Ok);
  // Text that is no number beeps instead of showing the range message, and the same trace is asked
  // for again with 200.0 unchanged.
  dialogs.ExpectInput("Select wavelength 1 to graph [0=exit]", "200.0", "abc");
  dialogs.ExpectBeep();
  dialogs.ExpectInput("Select wavelength 1 to graph [0=exit]", "200.0", "500.04");
  dialogs.ExpectInput("Select wavelength 2 to graph [0=exit]", " 0.0", "0");
  SelectTraceWavelengths(acq, v);
  EXPECT_EQ(v.TraceCount, 1);
  // The wavelength is kept as typed, not moved to that of the nearest pixel.
  EXPECT_FLOAT_EQ(v.TraceWavelength[1], 500.04f);
}

TEST_F(ViewerTest, TimeSeriesStopsAt2050SamplesWithOneWarning) {
  // The trace is set up by hand because the samples go straight to TimeSeriesSample, with no file
  // or prompts. Nm(700) is 527.25 nm, so the values must be read from pixel 700; the other pixels
  // above 0 stay zero and would show a wrong choice.
  v.TraceCount = 1;
  v.TraceWavelength[1] = static_cast<float>(Nm(700));
  Record r{};
  dialogs.ExpectMessage(MessageKind::Warning,
                        "Time series exceeds 2050 points !,\rSkip Episodes to extract data.", kOk,
                        DialogResult::Ok);
  // Ten samples more than fit. One warning is scripted for all of them, and samples 2050 to 2059
  // must leave the count at 2050.
  for (int k = 0; k < 2060; ++k) {
    r[0] = static_cast<float>(k);
    r[700] = static_cast<float>(3 * k);
    TimeSeriesSample(acq, v, r);
  }
  dialogs.ExpectDone();
  EXPECT_EQ(v.SampleCount, 2050);
  EXPECT_EQ((*st.AuxSpectrum)[2049], 2049.0f);
  EXPECT_EQ((*st.ChannelSpectra[1])[2049], 3.0f * 2049);
}

// A long capture reports its reading (the pre-pass and the display, 2 x 1000 record reads)
// every 256 records and at the end; a stop in the display keeps the samples taken so far.
TEST_F(ViewerTest, ReadingReportsProgressAndStopsWhenAsked) {
  class ProgressHost : public ViewerHost {
   public:
    std::vector<std::pair<long long, long long>> calls;
    long long stopAt = -1;
    bool Progress(long long done, long long total) override {
      calls.emplace_back(done, total);
      return done != stopAt;
    }
  };
  const auto path = File("long.EP1");
  WriteCapture(path, 1000);
  acq.files.TimeSeriesMode = true;
  v.TraceCount = 1;
  v.TraceWavelength[1] = static_cast<float>(Nm(700));
  v.EpisodesToSkip = 0;
  ProgressHost all;
  ASSERT_TRUE(EpisodicViewer(acq, v, path, loaded, all));
  const std::vector<std::pair<long long, long long>> expected = {
      {256, 2000},  {512, 2000},  {768, 2000}, {1256, 2000},
      {1512, 2000}, {1768, 2000}, {2000, 2000}};
  EXPECT_EQ(all.calls, expected);
  EXPECT_EQ(v.SampleCount, 1000);

  ProgressHost stop;
  stop.stopAt = 1512;  // the display stops before record 512
  v.SampleCount = 0;
  ASSERT_TRUE(EpisodicViewer(acq, v, path, loaded, stop));
  EXPECT_EQ(v.SampleCount, 512);
  EXPECT_EQ(stop.calls.back(), (std::pair<long long, long long>{1512, 2000}));
}

TEST_F(ViewerTest, WaterfallStacksEpisodesAndExtractsEachToAFile) {
  const auto path = File("run.EP1");
  WriteCapture(path, 4);
  dialogs.ExpectMessage(
      MessageKind::Confirmation,
      "Display full spectrum Episodic 3D graph ?\r(else select wavelength vs. time)", kYes | kNo,
      DialogResult::Yes);
  // With nothing skipped, record 0 is drawn as well, which makes four plots from four records.
  dialogs.ExpectInput("Number of Episodes to skip", "", "0", "0");
  dialogs.ExpectMessage(MessageKind::Confirmation,
                        "Skip episode extraction to files ?\r\r[Yes for 3D episode display only]",
                        kYes | kNo, DialogResult::No);
  Open(path);
  dialogs.ExpectDone();
  EXPECT_TRUE(st.EpisodeDisplay);
  ASSERT_EQ(display.plots, 4);
  // Largest spectrum value 300 + 2050 (times in pixel 0 do not count) over 2 x 4 episodes; the
  // axis gets 1.5 times that maximum.
  const double step = (300.0 + 2050.0) / 8.0;
  // That is 3525. The last episode is raised by 3 x 293.75 = 881.25 and peaks at 3231.25, so the
  // whole stack fits on the axis.
  EXPECT_DOUBLE_EQ(st.YFullScale, (300.0 + 2050.0) * 1.5);
  EXPECT_FLOAT_EQ(display.lastPlot[1000], static_cast<float>(3 * step + 300 + 1000));
  EXPECT_FLOAT_EQ(display.lastPlot[0], static_cast<float>(3 * step + 301));  // pixel 1 shown
  // One confirmation of the export settings serves all four extracted files.
  EXPECT_EQ(host.exportDialogs, 1);
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(std::filesystem::exists(File("run-" + std::to_string(k) + "Ep.ssm"))) << k;
  // The first episode becomes trace 1 with its header values 0..9 replaced by value 10.
  EXPECT_EQ((*st.ChannelSpectra[1])[5], 10.0f);
  EXPECT_EQ((*st.ChannelSpectra[1])[9], 10.0f);
  EXPECT_EQ((*st.ChannelSpectra[1])[10], 10.0f);
  // Beyond the header the ramp of record 0 is untouched.
  EXPECT_EQ((*st.ChannelSpectra[1])[500], 500.0f);
  EXPECT_EQ(loaded, path.string());
}

TEST_F(ViewerTest, UnreadableFileIsReported) {
  const auto path = File("none.EP1");
  { std::ofstream(path) << "short"; }
  dialogs.ExpectMessage(MessageKind::Error, "Episodic file problem: " + path.string(), kOk,
                        DialogResult::Ok);
  // Calls the viewer directly rather than through OpenEpisodicFile, so no questions are scripted.
  // Five bytes cannot hold one record, and the failure shows both as a message and as the result.
  EXPECT_FALSE(EpisodicViewer(acq, v, path, loaded, host));
}

TEST(EpisodeTimeLabelTest, UnitsFollowTheLastEpisodesTime) {
  // Times are in milliseconds. The end time picks the unit: 90500 with an end of 100000 is shown
  // as 90.5 seconds, and 5400000 with an end just over ten hours as 5400000 / 60000 = 90.0
  // minutes. The flag decides whether the unit's name is added.
  const struct {
    double t, previous;
    int end;
    bool unit;
    const char* text;
  } cases[] = {
      {2.5, 0, 1000, true, "2 millisec"},  // halves round to even
      {3.5, 0, 1000, false, "4"},
      {90500, 0, 100000, true, "90.5 seconds"},
      {5400000, 0, 36000001, true, "90.0 minutes"},
      {100, 200, 1000, true, ""},  // earlier than the previous record
  };
  for (const auto& c : cases)
    EXPECT_EQ(EpisodeTimeLabel(c.t, c.previous, c.end, c.unit), c.text) << c.t;
  // The folder and base name stay, and the extension gives way to abs2.
  EXPECT_EQ(EpisodeLegendName("/d/run.EP2", 2), "/d/run.abs2");
}

}  // namespace
}  // namespace veridan::episodic::test
