// Episodic capture: file layout, the set-up questions, captures through the scan cycle and
// their stops.
#include "core/acquisition/capture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/unit/episodic/episodic_fixture.h"

namespace veridan::episodic::test {
namespace {

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using platform::DialogResult;
using platform::kCancel;
using platform::kNo;
using platform::kOk;
using platform::kYes;
using platform::MessageKind;

// A record is 2051 floats of 4 bytes, 8204 bytes in all, with no separate file header: the header
// values sit in the leading slots of the first record.
TEST(EpisodeFileTest, RecordsAreWholeLittleEndianFloatsWithTheHeaderFirst) {
  testing::TempDir dir;
  const auto path = dir.path() / "run.EP1";
  {
    // The scope ends the writer's life before the file is measured and read.
    EpisodeWriter w;
    ASSERT_TRUE(w.Create(path));
    Record r{};
    // Each slot holds its own index, so a slot changed by FillHeader can be told from one left
    // alone.
    for (int i = 0; i < kRecordValues; ++i) r[i] = static_cast<float>(i);
    EpisodeHeader h;
    h.episodeCount = 7;
    h.mode = 2;
    h.delayMs = 1500;
    h.startDays = 46000.5f;
    h.coefficients = {0.5, 0.0001, 300, 0.00000002};
    FillHeader(r, h);
    ASSERT_TRUE(w.Append(r));
    r[0] = 250;
    ASSERT_TRUE(w.Append(r));
  }
  EXPECT_EQ(std::filesystem::file_size(path), 2u * 8204u);
  std::ifstream in(path, std::ios::binary);
  unsigned char b[8204];
  in.read(reinterpret_cast<char*>(b), 8204);
  // 7.0f = 0x40E00000, 2.0f = 0x40000000, 1500.0f = 0x44BB8000, stored low byte first.
  const unsigned char seven[] = {0x00, 0x00, 0xE0, 0x40};
  const unsigned char two[] = {0x00, 0x00, 0x00, 0x40};
  const unsigned char delay[] = {0x00, 0x80, 0xBB, 0x44};
  // Byte offsets are slot times 4: the episode count is in slot 1, the mode in slot 3 and the
  // delay in slot 4.
  EXPECT_EQ(std::memcmp(b + 4, seven, 4), 0);
  EXPECT_EQ(std::memcmp(b + 12, two, 4), 0);
  EXPECT_EQ(std::memcmp(b + 16, delay, 4), 0);
  const auto r0 = RawRecord(path, 0);
  EXPECT_EQ(r0[0], 0.0f);
  // Slot 2 held 2 before, so FillHeader clears it.
  EXPECT_EQ(r0[2], 0.0f);
  EXPECT_EQ(r0[5], 46000.5f);
  // The four coefficients start at slot 6. Slot 10 still holds its index, so the header ends
  // before it.
  EXPECT_EQ(r0[6], 0.5f);
  EXPECT_EQ(r0[8], 300.0f);
  EXPECT_EQ(r0[10], 10.0f);
  EXPECT_EQ(r0[2050], 2050.0f);
  const auto r1 = RawRecord(path, 1);
  EXPECT_EQ(r1[0], 250.0f);
}

// The channel number is appended to the base name, so a digit from 1 to 9 at the end of the chosen
// name has to go first: run.EP3 becomes run.EP, and channel 1 then writes run.EP1. A final 0 is no
// channel and stays, and of 12 only the 2 is dropped.
TEST(EpisodeFileTest, BaseNameDropsOneTrailingChannelDigit) {
  const struct {
    const char* chosen;
    const char* base;
  } cases[] = {
      {"run.EP3", "run.EP"}, {"run.EP", "run.EP"}, {"run.EP0", "run.EP0"}, {"a9", "a"}, {"", ""},
      {"x.EP12", "x.EP1"}};
  for (const auto& c : cases) EXPECT_EQ(EpisodeBaseName(c.chosen), c.base) << c.chosen;
  EXPECT_EQ(EpisodeFileName("run.EP", 3).string(), "run.EP3");
}

TEST(EpisodeFileTest, TrailingPartialRecordIsIgnored) {
  testing::TempDir dir;
  const auto path = dir.path() / "cut.EP1";
  {
    EpisodeWriter w;
    ASSERT_TRUE(w.Create(path));
    Record r{};
    r[100] = 5;
    ASSERT_TRUE(w.Append(r));
    r[0] = 40;
    ASSERT_TRUE(w.Append(r));
  }
  // 19408 bytes hold two whole records and a part of 3000 bytes, which the reader drops.
  std::filesystem::resize_file(path, 2 * 8204 + 3000);  // a crash in the third write
  const auto s = ReadEpisodeFile(path);
  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.elapsedMs[1], 40.0f);
  // 100 bytes are less than one record, so there is not even a header to read, and the reader
  // throws instead of returning an empty series.
  std::filesystem::resize_file(path, 100);
  EXPECT_THROW(ReadEpisodeFile(path), std::runtime_error);
}

TEST(EpisodeFileTest, StartDateIsDaysSince1899) {
  // 2000-01-01 00:00 UTC is day 36526; the local offset moves only the fraction.
  const auto t = std::chrono::system_clock::from_time_t(946684800);
  const double d = DaysSince1899(t);
  std::time_t tt = 946684800;
  std::tm local{};
  // Gives the offset in force at that moment, not today's, so summer time doesn't disturb the
  // result. One hour east of UTC adds 3600 / 86400, about 0.0417 days.
  localtime_r(&tt, &local);
  EXPECT_NEAR(d, 36526.0 + local.tm_gmtoff / 86400.0, 1e-9);
}

TEST(EpisodeElapsedTest, BurstCountsFramesOtherwiseFullMonotonicDifference) {
  // In a burst the time is frame number times integration time, 5 x 12 = 60, and the two clock
  // values play no part.
  EXPECT_EQ(EpisodeElapsedMs(true, 5, 12, 0, 999), 60.0);
  // 30 hours later: the full difference, not its time of day (6 h).
  const std::int64_t h30 = 30LL * 3600 * 1000;
  EXPECT_EQ(EpisodeElapsedMs(false, 5, 12, 1000, 1000 + h30), static_cast<double>(h30));
}

// Scripts the dialogs of a capture in the order in which they are asked. The answers have to be
// queued before the click or tick that raises them, and ExpectDone then checks that none was left
// over.
class CaptureTest : public ::testing::Test, public EpisodicFixture {
 protected:
  void ScriptCount(const std::string& answer, bool fifo = false) {
    // The count question mentions the FIFO burst only where one is on offer, so the caller has to
    // say which text to expect.
    dialogs.ExpectInput(fifo ? "# of Episodes (1=loop 33=BLASTtoFIFO)" : "# of Episodes (1=loop)",
                        "0", answer, "0");
  }
  void ScriptDelay(const std::string& minutes, const std::string& ms) {
    dialogs.ExpectInput("Select delay between Episodes", "minutes", minutes, "0");
    dialogs.ExpectInput("Select delay between Episodes", "milliseconds", ms, "0");
  }
  void ScriptStart(const std::string& lead, int channels = 1) {
    // The chosen name ends in 3 on purpose: the capture must still write channel 1 to run.EP1.
    dialogs.ExpectSaveFile(File("run.EP3"));
    dialogs.ExpectMessage(
        MessageKind::Confirmation,
        lead + std::to_string(channels) + "  Episodic channels opened.\rReady to start...",
        kYes | kCancel, DialogResult::Yes);
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // The clock moves before the scan, so the scan sees the new time. The fixed step makes the
      // elapsed times predictable to the millisecond.
      clock.Advance(250);
      acquisition::DoScan(acq);
    }
  }
};

TEST_F(CaptureTest, QuestionSequenceByAnswer) {
  {  // 0: nothing starts
    ScriptCount("0");
    capture.Episodicdatacapture1Click();
    EXPECT_FALSE(acq.cycle.EpisodicActive);
    dialogs.ExpectDone();
  }
  {  // 1: endless loop; no delay asks for the operator prompt, then for graph suppression
    // An answer that is no number gives a beep and the same question again.
    ScriptCount("x");
    dialogs.ExpectBeep();
    ScriptCount("1");
    ScriptDelay("0", "0");
    dialogs.ExpectMessage(MessageKind::Confirmation, "Enable operator prompt before each capture ?",
                          kYes | kNo, DialogResult::No);
    dialogs.ExpectMessage(MessageKind::Confirmation, "Suppress graph display ?", kYes | kNo,
                          DialogResult::Yes);
    ScriptStart("Click on dark light bulb to STOP...\r\r");
    capture.Episodicdatacapture1Click();
    dialogs.ExpectDone();
    EXPECT_TRUE(acq.cycle.EpisodicActive);
    // The endless loop is a countdown from a very large number, not a separate state.
    EXPECT_EQ(acq.cycle.EpisodeCount, 100000000);
    EXPECT_EQ(acq.cycle.EpisodesLeft[1], 100000000);
    EXPECT_TRUE(acq.files.PlotSuppressed);
    EXPECT_TRUE(std::filesystem::exists(File("run.EP1")));
    EXPECT_FALSE(std::filesystem::exists(File("run.EP3")));
    // Ending the loop doesn't stop it at once. The closing message appears in the tick that writes
    // the last episode, so it can be scripted after this click.
    capture.Button2Click();
    dialogs.ExpectBeep();
    dialogs.ExpectMessage(MessageKind::Information, "Episode completed.", kOk, DialogResult::Ok);
    Tick();  // one more episode ends it
    dialogs.ExpectDone();
  }
}

// Records the calls in order. ShowModal returns at once, so the click that opens the window comes
// back and the test can drive the rest.
class FakeOperatorWindow : public OperatorWindow {
 public:
  std::vector<std::string> log;
  void ShowModal() override { log.push_back("show"); }
  void SetWaiting(bool waiting) override { log.push_back(waiting ? "green" : "red"); }
  void Close() override { log.push_back("close"); }
};

TEST_F(CaptureTest, DarkCommandEndsALoopAfterOneMoreEpisode) {
  ScriptCount("1");
  // A delay other than zero avoids the questions about the operator prompt and the graph.
  ScriptDelay("0", "40");
  ScriptStart("Click on dark light bulb to STOP...\r\r");
  capture.Episodicdatacapture1Click();
  Tick(6);  // scan, pause, pause+scan, pause, pause+scan, pause
  // The file is read while the capture is still running, so finished records must already be
  // visible in it.
  ASSERT_EQ(ReadEpisodeFile(File("run.EP1")).records.size(), 3u);
  acquisition::Dark1Click(acq);
  dialogs.ExpectBeep();
  dialogs.ExpectMessage(MessageKind::Information, "Episode completed.", kOk, DialogResult::Ok);
  // More ticks than the ending needs: the count of 4 below shows that exactly one episode followed
  // the command.
  Tick(6);
  dialogs.ExpectDone();
  EXPECT_FALSE(acq.cycle.EpisodicActive);
  EXPECT_FALSE(st.ScanBusy);
  EXPECT_EQ(ReadEpisodeFile(File("run.EP1")).records.size(), 4u);
}

TEST_F(CaptureTest, OperatorPromptWritesOnRequestAndExitEndsAfterOneMore) {
  FakeOperatorWindow window;
  // Set before the capture starts, because starting it already shows the window.
  capture.operatorWindow = &window;
  ScriptCount("1");
  ScriptDelay("0", "0");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Enable operator prompt before each capture ?",
                        kYes | kNo, DialogResult::Yes);
  ScriptStart("Click on dark light bulb to STOP...\r\r");
  capture.Episodicdatacapture1Click();
  EXPECT_EQ(window.log, (std::vector<std::string>{"green", "show"}));
  Tick(3);
  // The file exists from the start, but ticks alone add nothing to it while the operator is
  // awaited.
  EXPECT_EQ(std::filesystem::file_size(File("run.EP1")), 0u);  // waiting for the operator
  dialogs.ExpectBeep();
  capture.Button1Click();
  // One request allows one record, however many ticks follow.
  Tick(3);
  EXPECT_EQ(ReadEpisodeFile(File("run.EP1")).records.size(), 1u);
  // The last episode needs no further request: after this click the next scan writes it and the
  // capture ends.
  capture.Button2Click();
  dialogs.ExpectBeep();
  dialogs.ExpectMessage(MessageKind::Information, "Episode completed.", kOk, DialogResult::Ok);
  Tick(3);
  dialogs.ExpectDone();
  EXPECT_FALSE(acq.cycle.EpisodicActive);
  EXPECT_EQ(ReadEpisodeFile(File("run.EP1")).records.size(), 2u);
  EXPECT_EQ(window.log,
            (std::vector<std::string>{"green", "show", "red", "green", "close", "close"}));
}

TEST_F(CaptureTest, CaptureOfNEpisodesHasIncreasingTimesAndTheScannedSpectra) {
  // Sets the share of the pause that each tick takes off, and with it the spacing checked below.
  st.IntegrationMs = 100;
  ScriptCount("4");
  ScriptDelay("0", "200");
  ScriptStart(" ");
  capture.Episodicdatacapture1Click();
  dialogs.ExpectBeep();
  dialogs.ExpectMessage(MessageKind::Information, "Episode completed.", kOk, DialogResult::Ok);
  // The limit keeps a capture that fails to end from hanging the test.
  for (int i = 0; i < 20 && acq.cycle.EpisodicActive; ++i) Tick();
  dialogs.ExpectDone();
  const auto s = ReadEpisodeFile(File("run.EP1"));
  ASSERT_EQ(s.records.size(), 4u);
  EXPECT_EQ(s.header.episodeCount, 4);
  EXPECT_EQ(s.header.delayMs, 200);
  EXPECT_EQ(s.header.mode, 1);
  EXPECT_FLOAT_EQ(s.records[0][6], 0.359f);
  EXPECT_FLOAT_EQ(s.records[0][8], 200.0f);
  // Each tick advances 250 ms. The pause of 200 ms counts 100 ms (one integration time,
  // also waited) per tick, so it ends in the second tick after an episode, which then scans:
  // episodes lie 2 x 250 ms + 2 x 100 ms apart.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(s.elapsedMs[i], i * 700.0f) << i;
  // The third record has no header, so its slots hold the scanned spectrum from the first pixel
  // checked.
  for (int p : {10, 500, 2048}) EXPECT_EQ(s.records[2][p], 1000.0f + p);
}

// The disk fills up (a file size limit stands in for it) during a capture, onto a new name
// and onto the name of an earlier capture of 5 records. The message names the file and the
// cause; a new capture keeps exactly its whole records (the record cut short is taken back);
// the earlier capture survives whole, and the new one's NAME.partial is gone. While the capture
// runs, every episode written is already whole in the file (a kill would lose nothing).
TEST_F(CaptureTest, AFullDiskNamesTheCauseAndLosesNoWholeRecordNorTheEarlierCapture) {
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier);
    std::filesystem::remove(File("run.EP1"));
    std::string before;
    if (earlier) {
      EpisodeWriter w;
      ASSERT_TRUE(w.Create(File("run.EP1")));
      Record r{};
      for (int k = 0; k < 5; ++k) ASSERT_TRUE(w.Append(r));
      w.Close();
      before = Slurp(File("run.EP1"));
    }
    const auto writing = earlier ? File("run.EP1.partial") : File("run.EP1");
    ScriptCount("10");
    ScriptDelay("0", "0");
    dialogs.ExpectMessage(MessageKind::Confirmation, "Enable operator prompt before each capture ?",
                          kYes | kNo, DialogResult::No);
    dialogs.ExpectMessage(MessageKind::Confirmation, "Suppress graph display ?", kYes | kNo,
                          DialogResult::No);
    ScriptStart(" ");
    capture.Episodicdatacapture1Click();
    Tick(2);  // without a delay the pause ends at once: every tick writes an episode
    EXPECT_EQ(std::filesystem::file_size(writing), 2 * kRecordBytes);
    if (earlier) {
      EXPECT_EQ(Slurp(File("run.EP1")), before);
    }

    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 2 * kRecordBytes + 100;  // room for 100 bytes of the next record
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    dialogs.ExpectBeep();
    dialogs.ExpectMessage(
        MessageKind::Error,
        "Episodic file save problem...\r\r" + writing.string() + ": File too large", kOk,
        DialogResult::Ok);
    Tick(4);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    dialogs.ExpectDone();
    EXPECT_FALSE(acq.cycle.EpisodicActive);
    EXPECT_EQ(acq.cycle.EpisodesLeft[1], 0);
    EXPECT_FALSE(st.ScanBusy);
    if (earlier) {
      EXPECT_EQ(Slurp(File("run.EP1")), before);
      EXPECT_FALSE(std::filesystem::exists(writing));
    } else {
      EXPECT_EQ(std::filesystem::file_size(File("run.EP1")), 2 * kRecordBytes);
      EXPECT_EQ(ReadEpisodeFile(File("run.EP1")).records.size(), 2u);
    }
  }
}

// A capture onto an earlier one's name that ends well replaces it; one called off at the
// start question leaves it.
TEST_F(CaptureTest, ACompletedCaptureReplacesTheEarlierOneACancelledOneLeavesIt) {
  {
    EpisodeWriter w;
    ASSERT_TRUE(w.Create(File("run.EP1")));
    Record r{};
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(w.Append(r));
  }
  ScriptCount("2");
  ScriptDelay("0", "0");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Enable operator prompt before each capture ?",
                        kYes | kNo, DialogResult::No);
  dialogs.ExpectMessage(MessageKind::Confirmation, "Suppress graph display ?", kYes | kNo,
                        DialogResult::No);
  dialogs.ExpectSaveFile(File("run.EP3"));
  dialogs.ExpectMessage(MessageKind::Confirmation,
                        " 1  Episodic channels opened.\rReady to start...", kYes | kCancel,
                        DialogResult::Cancel);
  capture.Episodicdatacapture1Click();
  EXPECT_EQ(ReadEpisodeFile(File("run.EP1")).records.size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(File("run.EP1.partial")));

  ScriptCount("2");
  ScriptDelay("0", "0");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Enable operator prompt before each capture ?",
                        kYes | kNo, DialogResult::No);
  dialogs.ExpectMessage(MessageKind::Confirmation, "Suppress graph display ?", kYes | kNo,
                        DialogResult::No);
  ScriptStart(" ");
  dialogs.ExpectBeep();
  dialogs.ExpectMessage(MessageKind::Information, "Episode completed.", kOk, DialogResult::Ok);
  capture.Episodicdatacapture1Click();
  Tick(3);
  dialogs.ExpectDone();
  EXPECT_EQ(ReadEpisodeFile(File("run.EP1")).records.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(File("run.EP1.partial")));
}

TEST_F(CaptureTest, FifoBurstQuestionsAndLimits) {
  struct Case {
    int level;
    int integrationMs;
    bool tooSlow;
    int expectCount;
  } cases[] = {{1, 20, false, 33}, {2, 42, false, 129}, {1, 43, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level * 1000 + c.integrationMs);
    st.Gain.GainTableKind[1] = c.level;
    st.IntegrationMs = c.integrationMs;
    device.calls.clear();
    ScriptCount("33", true);
    if (c.tooSlow) {
      dialogs.ExpectMessage(MessageKind::Warning, "Set faster TIME (1..42ms)", kOk,
                            DialogResult::Ok);
      capture.Episodicdatacapture1Click();
      dialogs.ExpectDone();
      EXPECT_FALSE(acq.cycle.EpisodicActive);
      continue;
    }
    ScriptStart("Enable external trigger/flash capture...\r\r");
    capture.Episodicdatacapture1Click();
    dialogs.ExpectDone();
    EXPECT_TRUE(acq.cycle.FifoBurst);
    EXPECT_EQ(acq.cycle.EpisodeCount, c.expectCount);
    EXPECT_EQ(device.Commands(),
              (std::vector<std::string>{"New(2,0,0,0)", "New(2,0,0,0)", "Fifo"}));
    // The burst: one tick reads frames back to back and then ends the FIFO mode.
    Tick();
    EXPECT_FALSE(acq.cycle.FifoBurst);
    EXPECT_EQ(device.Commands().back(), "New(2,248,0,0)");
    // Still running: onto the earlier case's capture the records go to run.EP1.partial.
    const auto s = ReadEpisodeFile(capture.s.Files[1].WritingPath());
    ASSERT_EQ(static_cast<int>(s.records.size()), c.expectCount - 1);
    EXPECT_EQ(s.header.episodeCount, c.expectCount - 1);
    // Frame k was taken k integration times after the first.
    EXPECT_EQ(s.elapsedMs.back(), (c.expectCount - 2) * static_cast<float>(c.integrationMs));
    // The last episode comes from the next ordinary scan.
    dialogs.ExpectBeep();
    dialogs.ExpectMessage(MessageKind::Information, "Episode completed.", kOk, DialogResult::Ok);
    Tick(3);
    dialogs.ExpectDone();
    EXPECT_FALSE(acq.cycle.EpisodicActive);
  }
}

TEST_F(CaptureTest, SeveralChannelsNeedMultiGraph) {
  st.ChannelCount = 2;
  st.Multigraph = false;
  // The warning comes before the count question, so no other dialog is scripted. The text is
  // matched as it stands, with the channel count directly after "all".
  dialogs.ExpectMessage(
      MessageKind::Warning,
      "Multi-Graph view required to capture all2\ractive channels simultaneously...", kOk,
      DialogResult::Ok);
  capture.Episodicdatacapture1Click();
}

}  // namespace
}  // namespace veridan::episodic::test
