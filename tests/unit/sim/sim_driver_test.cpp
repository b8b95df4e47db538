// The simulated units behind the USB driver interface: exclusive claims, unplug and replug, and
// faults scheduled the way a run without code selects them.
#include <gtest/gtest.h>

#include "sim/simulator.h"

namespace veridan::sim {
namespace {

class SimDriver : public ::testing::Test {
 protected:
  void SetUp() override { Activate({"pattern", 2, false}); }
  void TearDown() override { Deactivate(); }
  std::unique_ptr<kvdll::UsbDriver> driver = MakeUsbDriver();
  static bool Trigger(kvdll::UsbDriver& d, int handle) {
    return d.VendorRequestOut(handle, 0xB2, nullptr, 0, 100) == 0;
  }
};

TEST_F(SimDriver, ASecondClaimOfAUnitIsBusyUntilTheFirstIsClosed) {
  const int first = driver->OpenByIndex(1);
  ASSERT_GE(first, 0);
  EXPECT_EQ(driver->OpenByIndex(1), kvdll::kOpenBusy);
  EXPECT_EQ(driver->OpenByPath("usb:1-1"), kvdll::kOpenBusy);
  EXPECT_GE(driver->OpenByIndex(2), 0);  // another unit is free
  driver->Close(first);
  EXPECT_GE(driver->OpenByPath("usb:1-1"), 0);
}

TEST_F(SimDriver, UnpluggedUnitsLeaveDeadHandlesAndComeBackAtTheirPort) {
  const int h = driver->OpenByIndex(1);
  ASSERT_TRUE(Trigger(*driver, h));
  SetPlugged(1, false);
  EXPECT_FALSE(Trigger(*driver, h));
  EXPECT_EQ(driver->DeviceCount(), 1);
  EXPECT_LT(driver->OpenByPath("usb:1-1"), 0);
  SetPlugged(1, true);
  EXPECT_FALSE(Trigger(*driver, h));  // the old handle stays dead, as on Linux
  const int again = driver->OpenByPath("usb:1-1");
  ASSERT_GE(again, 0);
  EXPECT_TRUE(Trigger(*driver, again));
}

TEST_F(SimDriver, ScheduledFaults) {
  EXPECT_FALSE(ScheduleFault({"melts", 1, -1, 0}));
  EXPECT_FALSE(ScheduleFault({"unplug", 9, -1, 0}));

  ASSERT_TRUE(ScheduleFault({"access-denied", 2, -1, 0}));
  EXPECT_EQ(driver->OpenByIndex(2), kvdll::kOpenAccessDenied);

  // Replug after one delivered frame, back 5 s of simulated time later.
  ASSERT_TRUE(ScheduleFault({"replug", 1, 1, 5000}));
  const int h = driver->OpenByIndex(1);
  ASSERT_TRUE(Trigger(*driver, h));
  AdvanceClock(std::chrono::milliseconds(200));
  std::uint8_t frame[4096];
  ASSERT_EQ(driver->BulkRead(h, frame, 4096, 100), 4096);
  EXPECT_EQ(driver->DeviceCount(), 1);  // gone after its first frame
  AdvanceClock(std::chrono::milliseconds(4000));
  EXPECT_EQ(driver->DeviceCount(), 1);
  AdvanceClock(std::chrono::milliseconds(1000));
  EXPECT_EQ(driver->DeviceCount(), 2);
  EXPECT_GE(driver->OpenByPath("usb:1-1"), 0);
}

}  // namespace
}  // namespace veridan::sim
