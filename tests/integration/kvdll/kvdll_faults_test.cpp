// Device faults during acquisition end as time-outs, never as crashes or stale spectra.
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
