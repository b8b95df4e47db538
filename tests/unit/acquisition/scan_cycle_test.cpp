// Scan-cycle sequences with the recording display, scripted dialogs and a recording device.
#include "core/acquisition/scan_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "common/atomic_file.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/capture.h"
#include "core/files/dark_ref_memory.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::acquisition {
namespace {

using platform::DialogResult;
using platform::kScanPending;
using platform::kScanReady;
using platform::kScanTimeout;
using platform::MessageKind;

class ScanCycleTest : public ::testing::Test, public testing::EngineFixture {
 protected:
  ScanCycleTest() {
    st.StartupPhase = false;
    st.AverageDarkBaseline = false;
    for (int i = 0; i <= kLastPixel; ++i) device.buffer[i] = 1000.0f + i;
  }
  // A unit in continuous acquisition between two ticks: one spectrum, then still exposing.
  void OneSpectrumWaiting() { device.scanResults = {platform::kScanReady, platform::kScanPending}; }
  void SetChannels(int n) {
    st.ChannelCount = n;
    st.Multigraph = n > 1;
    for (int ch = 1; ch <= n; ++ch) st.ChannelAddress[ch] = ch;
  }
};

TEST_F(ScanCycleTest, ReadyScanIsCopiedProcessedStoredAndPlotted) {
  st.SpectroBus = 2;
  DoScan(acq);
  EXPECT_EQ(ScannedChannels(), std::vector<int>{1});
  EXPECT_FLOAT_EQ(st.RawSpectrum[100], 1100);
  EXPECT_FLOAT_EQ(st.RawSpectrum[2049], 0);  // bus 2: last two pixels zeroed
  EXPECT_FLOAT_EQ(st.RawSpectrum[2050], 0);
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[1])[100], 1100);
  EXPECT_EQ(display.log, std::vector<std::string>{"PlotTrace(1)"});
  EXPECT_TRUE(st.ChannelHasData[1]);
  EXPECT_FALSE(st.ScanBusy);
  EXPECT_EQ(st.IdleTicks, 1);
  EXPECT_EQ(st.ScanCount, 1);
}

TEST_F(ScanCycleTest, Mod32ScalesRawAndWork) {
  st.Mod32Enabled = true;
  device.buffer.fill(65535);
  DoScan(acq);
  EXPECT_FLOAT_EQ(st.RawSpectrum[100], 65534);
  EXPECT_FLOAT_EQ((*st.WorkSpectrum)[100], 65534);
}

TEST_F(ScanCycleTest, PendingNeverCountsAsTimeout) {
  st.IntegrationMs = 100;
  for (int i = 0; i < 10; ++i) device.scanResults.push_back(kScanPending);
  for (int i = 0; i < 10; ++i) DoScan(acq);
  EXPECT_EQ(st.ChannelTimeouts[1], 0);
  EXPECT_EQ(st.IdleTicks, 10);
  EXPECT_EQ(display.plots, 0);
  EXPECT_EQ(std::count(display.log.begin(), display.log.end(), "DrawCursor"), 10);
}

TEST_F(ScanCycleTest, ThreeTimeoutsToleratedFourthAsksRetryResendsRate) {
  st.IntegrationMs = 250;
  for (int i = 0; i < 4; ++i) device.scanResults.push_back(kScanTimeout);
  for (int i = 0; i < 3; ++i) DoScan(acq);
  EXPECT_EQ(st.ChannelTimeouts[1], 3);
  EXPECT_TRUE(device.Commands().empty());
  dialogs.ExpectMessage(MessageKind::Error, "Scan Timeout", platform::kRetry | platform::kIgnore,
                        DialogResult::Retry);
  DoScan(acq);
  EXPECT_EQ(device.Commands(), std::vector<std::string>{"Rate(250)"});
  EXPECT_EQ(program.log, (std::vector<std::string>{"TimerOff", "TimerOn"}));
  EXPECT_FALSE(st.ScanBusy);
  DoScan(acq);  // a good scan resets the count
  EXPECT_EQ(st.ChannelTimeouts[1], 0);
}

TEST_F(ScanCycleTest, TimeoutIgnoreFreezesAndLeavesCycleIdle) {
  SetChannels(2);
  st.ChannelTimeouts[1] = 3;
  device.scanResults.push_back(kScanTimeout);
  dialogs.ExpectMessage(MessageKind::Error, "Scan Timeout on chan 1\r\r2 channels setup",
                        platform::kRetry | platform::kIgnore, DialogResult::Ignore);
  DoScan(acq);
  EXPECT_TRUE(st.DisplayFrozen);
  EXPECT_TRUE(st.ScanBusy);
  DoScan(acq);
  EXPECT_EQ(ScannedChannels().size(), 1u);  // no further library read
}

TEST_F(ScanCycleTest, OtherLibraryResultIsFatal) {
  device.scanResults.push_back(platform::kScanNotInit);
  dialogs.ExpectMessage(MessageKind::Error,
                        "Veridan KVDLL error 3\r\rCheck driver via Device Manager.", platform::kOk,
                        DialogResult::Ok);
  acq.startup.LibraryInitialised = true;
  DoScan(acq);
  EXPECT_FALSE(st.DeviceOpen);
  EXPECT_TRUE(st.ShuttingDown);
  EXPECT_EQ(device.Commands(), std::vector<std::string>{"Close"});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "kv.ini"));
  DoScan(acq);  // a late tick after shutdown does nothing
  EXPECT_EQ(ScannedChannels().size(), 1u);
}

TEST_F(ScanCycleTest, MultigraphRotatesOneChannelPerTick) {
  SetChannels(3);
  for (int i = 0; i < 7; ++i) DoScan(acq);
  EXPECT_EQ(ScannedChannels(), (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(display.plots, 7);
  for (int ch = 1; ch <= 3; ++ch) EXPECT_FLOAT_EQ((*st.ChannelSpectra[ch])[100], 1100);
}

TEST_F(ScanCycleTest, SnapshotLetsExactlyOneMoreReadThrough) {
  DoScan(acq);
  display.Snapshot();  // the user takes a snapshot between ticks
  device.buffer.fill(5);
  DoScan(acq);
  DoScan(acq);
  DoScan(acq);
  EXPECT_EQ(ScannedChannels().size(), 2u);
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[1])[100], 1100);  // the extra read was discarded
  EXPECT_TRUE(st.ScanBusy);
  EXPECT_FALSE(st.SnapshotOn);
  display.Snapshot();  // release
  DoScan(acq);
  EXPECT_EQ(ScannedChannels().size(), 3u);
}

TEST_F(ScanCycleTest, BusyTickOnlyRefreshesStatus) {
  st.ScanBusy = true;
  DoScan(acq);
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(display.log, std::vector<std::string>{"UpdateStatusLine"});
  EXPECT_EQ(st.IdleTicks, 1);
}

TEST_F(ScanCycleTest, DarkCaptureOverTwoChannelsStoresRowsInRotationOrder) {
  SetChannels(2);
  Dark1Click(acq);  // empty raw store: no variance question
  EXPECT_TRUE(st.DarkCapturePending);
  device.buffer.fill(11);
  DoScan(acq);
  device.buffer.fill(22);
  DoScan(acq);
  EXPECT_FALSE(st.DarkCapturePending);
  EXPECT_EQ(st.CaptureCounter, 0);
  EXPECT_FLOAT_EQ(st.DarkSpectra[1][500], 11);
  EXPECT_FLOAT_EQ(st.DarkSpectra[2][500], 22);
  // The dark was stored before processing: the first scan already subtracts it.
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[1])[500], 0);
  // Each file holds its row as the start-up reads it: 2051 values, one a line, no header.
  const std::string first = common::ReadWholeFile(dir.path() / "KVDark1");
  const std::string second = common::ReadWholeFile(dir.path() / "KVDark2");
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2051);
  EXPECT_EQ(first.find('"'), std::string::npos);
  EXPECT_NE(first.find("\n1.1000E+001\r\n"), std::string::npos);
  EXPECT_NE(second.find("\n2.2000E+001\r\n"), std::string::npos);
  EXPECT_EQ(second.find("1.1000E+001"), std::string::npos);
  device.buffer.fill(33);
  DoScan(acq);
  EXPECT_FLOAT_EQ(st.DarkSpectra[1][500], 11);  // request served: no third row
  // The program is killed here (no shutdown): the next start has both darks.
  state::InstrumentState next;
  next.ChannelCount = 2;
  state::Context nextCtx{next, dialogs, clock, dir.path(), nullptr, nullptr};
  EXPECT_TRUE(files::LoadDarkRefMemory(nextCtx).empty());
  EXPECT_EQ(next.DarkSpectra[1], st.DarkSpectra[1]);
  EXPECT_EQ(next.DarkSpectra[2], st.DarkSpectra[2]);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "KVDark1"));
}

TEST_F(ScanCycleTest, ReferenceCaptureZeroesLastPixelsOnUsb) {
  st.SpectroBus = 2;
  Reference1Click(acq);
  DoScan(acq);
  EXPECT_FLOAT_EQ(st.ReferenceSpectra[1][2048], 3048);
  EXPECT_FLOAT_EQ(st.ReferenceSpectra[1][2049], 0);
  EXPECT_FLOAT_EQ(st.ReferenceSpectra[1][2050], 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "KVRef1"));
}

TEST_F(ScanCycleTest, StartupPhaseResendsSettingsAndWarnsAboutPlaceholderCalibration) {
  st.StartupPhase = true;
  st.ScansToAverage = 3;
  st.Wavelength.Coefficients[1].C1 = 0.25;
  for (int i = 0; i < 19; ++i) DoScan(acq);
  EXPECT_EQ(device.Commands(),
            (std::vector<std::string>{"Update(3,1,0)", "Update(3,1,0)", "Update(3,1,0)"}));
  dialogs.ExpectMessage(MessageKind::Warning, "Setup => Unit calibration coefficients",
                        platform::kOk, DialogResult::Ok);
  DoScan(acq);
  EXPECT_FALSE(st.StartupPhase);
  DoScan(acq);
  EXPECT_EQ(device.Commands().size(), 4u);
}

TEST_F(ScanCycleTest, ApplicationsFedInOrderByFlagsAndMode) {
  struct Case {
    int mode;
    bool mmole, lux;
    double raman;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // The light monitor is fed outside the radiometric mode too, to say it rates nothing.
      {3, false, false, 0, {"DoColorCielab", "DoChem", "DoSpecIdLibs", "DoUVM", "DoCM"}},
      {5, false, false, 532, {"DoColorLight", "DoChem", "DoSpecIdLibrarySearch", "DoUVM", "DoCM"}},
      {5, true, false, 0, {"DoChem", "DoSpecIdLibs", "DoCM"}},
      {5, false, true, 0, {"DoColorLight", "DoChem", "DoSpecIdLibs", "DoCM"}},
  };
  st.ActiveApplications = {true, true, true, true, true};
  for (const auto& c : cases) {
    apps.log.clear();
    st.MeasurementMode = c.mode;
    st.MmoleMode = c.mmole;
    st.LuxMode = c.lux;
    st.RamanLaserNm = c.raman;
    FeedApplications(acq);
    EXPECT_EQ(apps.log, c.expected) << "mode " << c.mode;
  }
}

// A unit that delivers nothing for longer than three exposures plus two seconds is said to
// be away (once, with a status update), and for five seconds that it is back.
TEST_F(ScanCycleTest, StatusLineSaysWhenTheUnitIsAwayAndWhenItIsBack) {
  st.ChannelIntegrationMs[1] = st.IntegrationMs = 100;
  st.ScansToAverage = 2;
  ASSERT_EQ(SilenceLimitMs(st), 2600);  // 3 x 100 ms x 2 + 2000
  DoScan(acq);                          // one spectrum at t = 0
  display.log.clear();
  const auto statusUpdates = [&] {
    return std::count(display.log.begin(), display.log.end(), "UpdateStatusLine");
  };
  for (int t = 100; t <= 2600; t += 100) {
    device.scanResults = {platform::kScanPending};
    clock.Advance(100);
    DoScan(acq);
  }
  EXPECT_EQ(UnitAnswerText(acq.cycle, clock.MonotonicMs()), "");
  EXPECT_EQ(statusUpdates(), 0);
  for (int i = 0; i < 5; ++i) {
    device.scanResults = {i % 2 ? platform::kScanPending : platform::kScanTimeout};
    clock.Advance(100);
    DoScan(acq);
  }
  EXPECT_EQ(UnitAnswerText(acq.cycle, clock.MonotonicMs()), "Unit 1 not answering");
  EXPECT_EQ(statusUpdates(), 1);
  // Back: said for five seconds.
  DoScan(acq);
  EXPECT_EQ(UnitAnswerText(acq.cycle, clock.MonotonicMs()), "Unit 1 answering again");
  EXPECT_EQ(statusUpdates(), 2);
  clock.Advance(kAnsweringAgainMs - 1);
  EXPECT_EQ(UnitAnswerText(acq.cycle, clock.MonotonicMs()), "Unit 1 answering again");
  clock.Advance(1);
  EXPECT_EQ(UnitAnswerText(acq.cycle, clock.MonotonicMs()), "");
}

// Waiting for an external trigger is no absence.
TEST_F(ScanCycleTest, AUnitWaitingForItsTriggerIsNotAway) {
  acq.controls.ExternalTriggerOn = true;
  for (int i = 0; i < 100; ++i) {
    device.scanResults = {platform::kScanPending};
    clock.Advance(1000);
    DoScan(acq);
  }
  EXPECT_EQ(UnitAnswerText(acq.cycle, clock.MonotonicMs()), "");
}

TEST_F(ScanCycleTest, FrozenBusyDisplayStillFeedsApplications) {
  st.ActiveApplications.Chem = true;
  st.DisplayFrozen = true;
  st.ScanBusy = true;
  DoScan(acq);
  EXPECT_EQ(apps.log, std::vector<std::string>{"DoChem"});
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(ScanCycleTest, YAxisGrowsForChannelOne) {
  st.YFullScale = 2000;
  DoScan(acq);
  EXPECT_FLOAT_EQ(st.YFullScale, 1000 + 2048);  // 2049/2050 zeroed on USB
  EXPECT_TRUE(st.AutoScaleOn);
  EXPECT_EQ(display.log, (std::vector<std::string>{"DrawAutoGrowthMark", "PlotTrace(1)"}));
  st.YMaxByMode[1] = 5000;  // a fixed maximum stops the growth
  st.YFullScale = 2000;
  DoScan(acq);
  EXPECT_FLOAT_EQ(st.YFullScale, 2000);
}

TEST_F(ScanCycleTest, FifoBurstProcessesScansWithinOneTick) {
  acq.cycle.FifoBurst = true;
  acq.cycle.EpisodeCount = 4;
  DoScan(acq);
  EXPECT_EQ(ScannedChannels().size(), 3u);
  EXPECT_EQ(display.plots, 1);
  EXPECT_FALSE(acq.cycle.FifoBurst);
  EXPECT_EQ(device.Commands(), std::vector<std::string>{"New(2,248,0,0)"});
}

TEST_F(ScanCycleTest, ExceptionInTickAsksAbortOrIgnore) {
  struct ThrowingDevice : testing::RecordingDevice {
    int Scan(int, const float**) override { throw std::runtime_error("boom"); }
  } broken;
  ctx.device = &broken;
  dialogs.ExpectMessage(MessageKind::Error, "Program or Interface Problem...\r\r",
                        platform::kAbort | platform::kIgnore, DialogResult::Ignore);
  DoScan(acq);
  EXPECT_FALSE(st.ScanBusy);
  EXPECT_EQ(program.log, (std::vector<std::string>{"TimerOff", "TimerOn"}));
  dialogs.ExpectMessage(MessageKind::Error, "Program or Interface Problem...\r\r",
                        platform::kAbort | platform::kIgnore, DialogResult::Abort);
  DoScan(acq);
  EXPECT_TRUE(st.ShuttingDown);
  EXPECT_FALSE(st.DeviceOpen);
}

TEST_F(ScanCycleTest, MultiplexerPositionsSwitchedAtSecondScanAndOnChannelChange) {
  st.StartupPhase = true;
  st.Mux.Enabled = true;
  st.Mux.Chans = 2;
  st.Mux.Base = 0;
  st.Mux.Port = 888;
  st.XTimingLevel = 1;
  st.IntegrationMs = 200;
  DoScan(acq);
  EXPECT_TRUE(port.writes.empty());
  DoScan(acq);
  ASSERT_TRUE(st.Mux.Active);
  std::vector<int> values;
  for (const auto& w : port.writes) values.push_back(w.value);
  // Off 1, off 2, then position 1 on.
  EXPECT_EQ(values, (std::vector<int>{254, 255, 251, 255, 253, 255}));
  port.writes.clear();
  st.NextChannel = 2;  // single-channel operation: the user picked position 2
  DoScan(acq);
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[0].value, 247);
  EXPECT_EQ(st.Mux.Position, 2);
  EXPECT_EQ(ScannedChannels().back(), 1);  // read through the one spectrometer
}

TEST_F(ScanCycleTest, ChannelSelection) {
  SetChannels(1);
  st.ChannelAddress[2] = 2;
  st.ChannelIntegrationMs[2] = 400;
  st.ZoomStart = 100;
  st.ZoomEnd = 900;
  dialogs.ExpectInput("Select channel to view (1-8)", "1", "two", "1")
      .ExpectBeep()
      .ExpectInput("Select channel to view (1-8)", "1", "3", "1")
      .ExpectMessage(MessageKind::Error, "Channel 3 not setup", platform::kOk, DialogResult::Ok);
  Channel1Click(acq);
  EXPECT_EQ(st.NextChannel, 1);
  dialogs.ExpectInput("Select channel to view (1-8)", "1", "2", "1");
  Channel1Click(acq);
  EXPECT_EQ(st.NextChannel, 2);
  EXPECT_EQ(st.IntegrationMs, 400);
  EXPECT_EQ(st.ChannelZoomStart[1], 100);
  EXPECT_EQ(st.ChannelZoomEnd[1], 900);
  DoScan(acq);
  EXPECT_EQ(st.CurrentChannel, 2);
  EXPECT_EQ(ScannedChannels(), std::vector<int>{2});
}

}  // namespace

TEST_F(ScanCycleTest, ContinuousProcessesEverySpectrumAndDrawsAtTheScreensPace) {
  st.ContinuousAcquisition = true;
  acq.cycle.DrawIntervalMs = 16;
  // 100 spectra, one per millisecond, and the screen's frame timer 5 ms out of step with them:
  // each spectrum is processed and counted; the first is drawn at once, then each frame draws
  // the newest one, never a second in the same frame.
  std::vector<int> drawnPerFrame(1, 0);
  for (int i = 0; i < 100; ++i) {
    if (clock.MonotonicMs() % 16 == 5) {
      FlushPendingTrace(acq);
      drawnPerFrame.push_back(0);
    }
    const int before = display.plots;
    device.buffer.fill(static_cast<float>(i));
    OneSpectrumWaiting();
    DoScan(acq);
    drawnPerFrame.back() += display.plots - before;
    clock.Advance(1);
  }
  EXPECT_EQ(st.ScanCount, 100);
  EXPECT_EQ(acq.cycle.Acquired[1], 100u);
  // Drawn at 0 ms by the tick, then by the frames at 5, 21, 37, 53, 69 and 85 ms.
  EXPECT_EQ(display.plots, 7);
  EXPECT_EQ(acq.cycle.Drawn[1], 7u);
  EXPECT_FLOAT_EQ(display.lastPlot[500], 84);
  for (int n : drawnPerFrame) EXPECT_LE(n, 1);
  // The newest held-back spectrum is drawn by the next frame, once.
  EXPECT_TRUE(acq.cycle.DrawPending[1]);
  FlushPendingTrace(acq);
  EXPECT_FLOAT_EQ(display.lastPlot[500], 99);
  FlushPendingTrace(acq);
  EXPECT_EQ(display.plots, 8);
  // A trace that went quiet for two frames shows its next spectrum at once.
  clock.Advance(40);
  OneSpectrumWaiting();
  DoScan(acq);
  EXPECT_EQ(display.plots, 9);

  // Without the setting every spectrum is drawn as it comes, one per tick.
  st.ContinuousAcquisition = false;
  for (int i = 0; i < 5; ++i) DoScan(acq);
  EXPECT_EQ(display.plots, 14);
  EXPECT_EQ(st.ScanCount, 106);
}

TEST_F(ScanCycleTest, ContinuousTickTakesEverySpectrumWaitingButNotForEver) {
  st.ContinuousAcquisition = true;
  using platform::kScanPending, platform::kScanReady, platform::kScanTimeout;
  device.scanResults = {kScanReady, kScanReady, kScanReady, kScanPending, kScanReady};
  DoScan(acq);
  EXPECT_EQ(st.ScanCount, 3);
  EXPECT_EQ(acq.cycle.Acquired[1], 3u);
  EXPECT_EQ(ScannedChannels().size(), 4u);  // stopped at the unit still exposing
  EXPECT_EQ(display.plots, 1);              // one screen frame
  EXPECT_FALSE(st.ScanBusy);
  // A time-out ends the tick as before (it is counted, the next tick goes on).
  device.scanResults = {kScanReady, kScanTimeout, kScanReady};
  DoScan(acq);
  EXPECT_EQ(st.ScanCount, 4);
  EXPECT_EQ(st.ChannelTimeouts[1], 1);
  // Units that never stop delivering: the tick still returns to the event loop (after its own
  // spectrum and the five a unit's interface may hold).
  device.scanResults = {kScanReady};
  DoScan(acq);
  EXPECT_EQ(st.ScanCount, 10);
}

TEST_F(ScanCycleTest, ContinuousMultigraphPollsEveryChannelEachTickWhenUnitsReadAhead) {
  SetChannels(3);
  st.ContinuousAcquisition = true;
  using platform::kScanPending, platform::kScanReady;
  device.readsAhead = true;
  // Channel 1 still exposing; 2 and 3 have a spectrum each; then a full round of nothing.
  device.scanResults = {kScanPending, kScanReady,   kScanReady,
                        kScanPending, kScanPending, kScanPending};
  DoScan(acq);
  EXPECT_EQ(ScannedChannels(), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(acq.cycle.Acquired[2], 1u);
  EXPECT_EQ(acq.cycle.Acquired[3], 1u);
  // Each channel's trace is paced on its own: both drawn in this frame.
  EXPECT_EQ(acq.cycle.Drawn[2], 1u);
  EXPECT_EQ(acq.cycle.Drawn[3], 1u);

  // A channel's second spectrum within the frame waits for the frame's flush, drawn on that
  // channel's row; the spectrum the commands see is left as processing left it.
  device.calls.clear();
  device.scanResults = {kScanReady, kScanPending, kScanPending, kScanPending};
  DoScan(acq);
  const int c = ScannedChannels().front();
  ASSERT_NE(c, 1);
  EXPECT_EQ(acq.cycle.Acquired[c], 2u);
  EXPECT_EQ(acq.cycle.Drawn[c], 1u);
  EXPECT_TRUE(acq.cycle.DrawPending[c]);
  const Spectrum work = *st.WorkSpectrum;
  const int current = st.CurrentChannel;
  display.log.clear();
  FlushPendingTrace(acq);
  EXPECT_EQ(display.log, std::vector<std::string>{"PlotTrace(" + std::to_string(c) + ")"});
  EXPECT_EQ(acq.cycle.Drawn[c], 2u);
  EXPECT_EQ(st.CurrentChannel, current);
  EXPECT_EQ(*st.WorkSpectrum, work);

  // Without read-ahead the channels take turns, one poll per tick, as without the setting.
  device.readsAhead = false;
  device.calls.clear();
  device.scanResults = {kScanPending, kScanReady};
  DoScan(acq);
  EXPECT_EQ(ScannedChannels().size(), 1u);
}

TEST_F(ScanCycleTest, ContinuousCaptureTakesASpectrumExposedAfterTheRequest) {
  st.ContinuousAcquisition = true;
  device.buffer.fill(5);
  OneSpectrumWaiting();
  DoScan(acq);
  Dark1Click(acq);
  // Already exposed when the user asked: not the dark.
  device.buffer.fill(7);
  OneSpectrumWaiting();
  DoScan(acq);
  EXPECT_TRUE(st.DarkCapturePending);
  EXPECT_FLOAT_EQ(st.DarkSpectra[1][500], 0);
  device.buffer.fill(9);
  OneSpectrumWaiting();
  DoScan(acq);
  EXPECT_FALSE(st.DarkCapturePending);
  EXPECT_FLOAT_EQ(st.DarkSpectra[1][500], 9);
  // Without continuous acquisition the next spectrum is the capture, as before.
  st.ContinuousAcquisition = false;
  Reference1Click(acq);
  device.buffer.fill(11);
  DoScan(acq);
  EXPECT_FALSE(st.ReferenceCapturePending);
  EXPECT_FLOAT_EQ(st.ReferenceSpectra[1][500], 11);
}

TEST(ScanTimerInterval, PollsOncePerIntegrationTimeWhenContinuous) {
  state::InstrumentState st;
  struct Case {
    bool continuous;
    int integrationMs, requestedMs, expected;
  } cases[] = {{false, 30, 250, 250}, {true, 30, 250, 30}, {true, 500, 250, 250},
               {true, 1, 1, 1},       {false, 1, 0, 1},    {true, 0, 250, 1}};
  for (const auto& c : cases) {
    st.ContinuousAcquisition = c.continuous;
    st.IntegrationMs = c.integrationMs;
    EXPECT_EQ(ScanTimerInterval(st, c.requestedMs), c.expected)
        << c.continuous << " " << c.integrationMs << " " << c.requestedMs;
  }
}

TEST_F(ScanCycleTest, ContinuousMenuHandsTheSettingToTheLibrary) {
  ContinuousAcquisition1Click(acq);
  EXPECT_TRUE(st.ContinuousAcquisition);
  EXPECT_EQ(device.calls.back(), "Continuous(1)");
  ContinuousAcquisition1Click(acq);
  EXPECT_FALSE(st.ContinuousAcquisition);
  EXPECT_EQ(device.calls.back(), "Continuous(0)");
}

}  // namespace veridan::acquisition
