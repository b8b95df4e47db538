// Device faults during acquisition end as time-outs, never as crashes or stale spectra.
#include <cstdlib>

#include "sim_fixture.h"

namespace veridan::integration {
namespace {

class Faults : public SimulatorTest {
 protected:
  void Open(int units = 1) {
    sim::Activate({"pattern", units, false});
    Settings("[Setup]\nNumChans=" + std::to_string(units) + "\n");
    ASSERT_EQ(Init(), 0);
    KVDrate(10);
  }
  // Pending for a while of real time, then a time-out once the simulated clock passes the
  // deadline (8 s for 10 ms frames).
  void ExpectTimeout(int channel = 1) {
    float* s = nullptr;
    for (int i = 0; i < 30; ++i) {
      ASSERT_EQ(KVDscan(channel, &s), KVD_SCAN_PENDING);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim::AdvanceClock(std::chrono::seconds(9));
    EXPECT_EQ(KVDscan(channel, &s), KVD_SCAN_TIMEOUT);
  }
};

TEST_F(Faults, EachFaultEndsInATimeOutAndTheNextAcquisitionRecovers) {
  for (sim::Fault fault : {sim::Fault::NeverReady, sim::Fault::BulkFails, sim::Fault::ShortRead}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Open();
    sim::SetFault(1, fault);
    ExpectTimeout();
    sim::SetFault(1, sim::Fault::None);
    float* s = nullptr;
    EXPECT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
    Close();
    sim::Deactivate();
  }
}

TEST_F(Faults, UnknownDetectorTypeTimesOut) {
  sim::Activate({"pattern", 1, false});
  Settings("[Detector]\nChan1=7\n");
  ASSERT_EQ(Init(), 0);
  KVDrate(10);
  ExpectTimeout();
}

TEST_F(Faults, ProgramExitingWithoutCloseEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The library's static state outlives the simulator's only if the simulator keeps its own
  // alive; a sanitizer build reports any use after free as a failed exit.
  EXPECT_EXIT(
      {
        Open(2);
        float* s = nullptr;
        ScanUntilDone(1, &s);
        KVDscan(2, &s);  // leave an acquisition armed, the reader thread running
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Faults selected the way a user without a compiler selects them.
TEST_F(Faults, FaultsChosenFromTheEnvironmentOrTheSettings) {
  struct Case {
    const char* env;       // KVD_SIM_FAULT, or nullptr
    const char* settings;  // [Simulator] Fault, or nullptr
  };
  for (const Case& c : {Case{"never-ready", nullptr}, Case{"bulk-fails", nullptr},
                        Case{nullptr, "short-read"}, Case{nullptr, "never-ready"}}) {
    SCOPED_TRACE(c.env ? c.env : c.settings);
    if (c.env) {
      ::setenv("KVD_SIM", "pattern", 1);
      ::setenv("KVD_SIM_FAULT", c.env, 1);
      Settings("");
    } else {
      ::unsetenv("KVD_SIM");
      ::unsetenv("KVD_SIM_FAULT");
      Settings(std::string("[Simulator]\nScene=pattern\nNoise=0\nFault=") + c.settings + "\n");
    }
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(KVDdevcnt(), 1);
    KVDrate(10);
    ExpectTimeout();
    Close();
    sim::Deactivate();
  }
  ::unsetenv("KVD_SIM");
  ::unsetenv("KVD_SIM_FAULT");
}

TEST_F(Faults, UnplugAndReplugRecoverWithoutRestart) {
  Open();
  float* s = nullptr;
  ASSERT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  sim::SetPlugged(1, false);
  ExpectTimeout();
  ExpectTimeout();  // still away: every acquisition times out, nothing else happens
  sim::SetPlugged(1, true);
  ASSERT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  // Back with its power-on settings, the unit was given the integration time again.
  EXPECT_DOUBLE_EQ(sim::Inspect(1).integrationMs, 10.0);
  EXPECT_FLOAT_EQ(s[100], Pattern(1, static_cast<int>(sim::Inspect(1).framesSent) - 1, 102));
}

TEST_F(Faults, ScheduledReplugFromTheSettingsRecoversByItself) {
  Settings("[Simulator]\nScene=pattern\nNoise=0\nFault=replug\nFaultAfter=2\nReplugMs=20000\n");
  ASSERT_EQ(Init(), 0);
  KVDrate(10);
  float* s = nullptr;
  ASSERT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  ASSERT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  // Two frames delivered: the unit is gone now.
  ExpectTimeout();
  ExpectTimeout();
  ExpectTimeout();  // 27 s of simulated time: back after 20
  EXPECT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  EXPECT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
}

TEST_F(Faults, UnplugMidRunTimesOutAndReopenFindsNothing) {
  Open();
  float* s = nullptr;
  ASSERT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  sim::SetPlugged(1, false);
  ExpectTimeout();
  Close();
  boxes.clear();
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(KVDdevcnt(), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, KVD_MB_ERROR);
}

TEST_F(Faults, ExternalTriggerArmsEveryChannelAndWaitsIndefinitely) {
  Open(2);
  KVDnew(2, 0, 0, 0);  // flash capture: the units wait for the trigger input
  KVDxtmode(1);
  float* s = nullptr;
  EXPECT_EQ(KVDscan(1, &s), KVD_SCAN_PENDING);
  EXPECT_EQ(sim::Inspect(1).triggers, 1);
  EXPECT_EQ(sim::Inspect(2).triggers, 1);
  sim::AdvanceClock(std::chrono::seconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(KVDscan(1, &s), KVD_SCAN_PENDING);
  sim::FireExternalTrigger();
  EXPECT_EQ(ScanUntilDone(1, &s), KVD_SCAN_READY);
  // Scanning channel 2 only collects; it sends no trigger of its own.
  EXPECT_EQ(ScanUntilDone(2, &s), KVD_SCAN_READY);
  EXPECT_EQ(sim::Inspect(2).triggers, 1);
}

}  // namespace
}  // namespace veridan::integration
