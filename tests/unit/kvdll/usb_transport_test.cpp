// The USB transport against a scripted driver: path matching, the reader hand-over with its
// PollState 9 rule, and request retries.
#include "kvdll/src/transport/usb_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace veridan::kvdll {
namespace {

TEST(ContainsPath, WholePathsOnly) {
  struct Case {
    const char* device;
    const char* remembered;
    bool match;
  };
  const Case cases[] = {{"usb:1-2", "usb:1-2", true},
                        {"usb:1-2.4", "usb:1-2", false},
                        {"usb:1-20", "usb:1-2", false},
                        {"usb:1-2.4", "usb:1-2.4", true},
                        {"\\\\?\\usb#vid_1209&pid_4b56#5&2#{69de}", "vid_1209&pid_4b56#5&2", true},
                        {"usb:1-2", "", false},
                        {"usb:1-3", "usb:1-2", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ContainsPath(c.device, c.remembered), c.match) << c.device << " / " << c.remembered;
  }
}

class ScriptedDriver : public UsbDriver {
 public:
  int DeviceCount() override { return 1; }
  int OpenByIndex(int) override { return 7; }
  int OpenByPath(const std::string&) override { return 7; }
  std::string DevicePath(int) override { return "usb:1-1"; }
  void Close(int) override {}
  int VendorRequestOut(int, std::uint8_t request, const std::uint8_t*, int length,
                       int timeoutMs) override {
    outs.push_back(request);
    timeouts[request] = timeoutMs;
    return failOuts-- > 0 ? -1 : length;
  }
  int VendorRequestIn(int, std::uint8_t request, std::uint8_t* data, int length,
                      int timeoutMs) override {
    timeouts[request] = timeoutMs;
    if (!readyAnswers) return -1;
    data[0] = 0;
    data[1] = ready ? 1 : 0;
    return length;
  }
  int BulkRead(int, std::uint8_t* buffer, int length, int timeoutMs) override {
    bulkTimeout = timeoutMs;
    while (holdRead) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (failReads > 0) {
      --failReads;
      ++reads;
      return length / 2;  // a short read
    }
    for (int i = 0; i < length / 2; ++i) {
      buffer[2 * i] = static_cast<std::uint8_t>(frameValue & 0xFF);
      buffer[2 * i + 1] = static_cast<std::uint8_t>(frameValue >> 8);
    }
    ++reads;
    return length;
  }

  std::vector<std::uint8_t> outs;
  int failOuts = 0;
  bool readyAnswers = true;
  bool ready = true;
  std::atomic<bool> holdRead{false};
  std::atomic<int> reads{0};
  std::atomic<int> failReads{0};
  std::map<std::uint8_t, int> timeouts;  // last time-out per request, ms
  std::atomic<int> bulkTimeout{0};
  std::uint16_t frameValue = 0x1234;
};

class NullSettings : public SettingsStore {
 public:
  common::DeviceLibrarySettings Read() override { return {}; }
  HotPixelMap ReadHotPixelMap() override { return {}; }
  void WriteUsbPath(int, const std::string&) override {}
  void EraseUsbPaths() override {}
};

class CountingMessages : public MessageSink {
 public:
  Answer Show(BoxKind, const std::string&, Buttons) override {
    ++count;
    return Answer::Ok;
  }
  int count = 0;
};

class UsbTransportTest : public ::testing::Test {
 protected:
  UsbTransportTest() : transport(state, driver, settings, messages) {
    state.UsbPath[1] = "usb:1-1";  // remembered: no information box
    EXPECT_TRUE(transport.Open());
    state.ScanActive = true;
  }
  ~UsbTransportTest() override {
    driver.holdRead = false;
    transport.Close();
  }
  // The hand-over waits only 4 ms per poll; a loaded machine may need several polls, as the
  // program's timer would give it.
  bool PollUntilFrame() {
    for (int i = 0; i < 500; ++i) {
      if (transport.Poll(raw)) return true;
    }
    return false;
  }

  DeviceLibraryState state;
  ScriptedDriver driver;
  NullSettings settings;
  CountingMessages messages;
  UsbTransport transport;
  RawFrameWords raw{};
};

TEST_F(UsbTransportTest, ReadyFrameIsHandedOverLittleEndian) {
  ASSERT_TRUE(PollUntilFrame());
  EXPECT_EQ(raw[0], 0x1234);
  EXPECT_EQ(raw[2047], 0x1234);
  EXPECT_EQ(raw[2048], 0);  // beyond the frame: untouched
  EXPECT_EQ(transport.PollState(), 0);
  driver.ready = false;
  EXPECT_FALSE(transport.Poll(raw));
}

TEST_F(UsbTransportTest, FailedReadyRequestNeverCountsAConsumedFrameAgain) {
  ASSERT_TRUE(PollUntilFrame());
  driver.readyAnswers = false;
  EXPECT_FALSE(transport.Poll(raw));
  EXPECT_EQ(transport.PollState(), 9);
  EXPECT_FALSE(transport.Poll(raw));  // waits for the event, which was consumed
  transport.AbandonPoll();
  EXPECT_EQ(transport.PollState(), 0);
}

TEST_F(UsbTransportTest, SlowReadIsCollectedByLaterPolls) {
  driver.holdRead = true;
  EXPECT_FALSE(transport.Poll(raw));
  EXPECT_EQ(transport.PollState(), 9);
  driver.frameValue = 0x0102;
  driver.holdRead = false;
  ASSERT_TRUE(PollUntilFrame());
  EXPECT_EQ(raw[5], 0x0102);
  EXPECT_EQ(transport.PollState(), 0);
  EXPECT_EQ(driver.reads, 1);
}

TEST_F(UsbTransportTest, FailedReadsAreRetriedABoundedNumberOfTimes) {
  // Two bad reads, then a good one: the frame arrives within the same hand-over.
  driver.failReads = 2;
  ASSERT_TRUE(PollUntilFrame());
  EXPECT_EQ(driver.reads, 3);
  EXPECT_EQ(raw[100], 0x1234);
  EXPECT_FALSE(transport.ReadFailed());

  // A unit that keeps failing costs this frame only, after a few attempts.
  driver.reads = 0;
  driver.failReads = 1000;
  EXPECT_FALSE(PollUntilFrame());
  EXPECT_TRUE(transport.ReadFailed());
  EXPECT_GE(driver.reads, 2);
  EXPECT_LE(driver.reads, 5);
}

TEST_F(UsbTransportTest, ScanPathRequestsCannotHoldTheCallerLong) {
  transport.Trigger();
  ASSERT_TRUE(PollUntilFrame());
  // One poll may take a few ms; a hung unit must not hold the user-interface thread for the
  // driver's usual second.
  EXPECT_LE(driver.timeouts[kReqTrigger], 10);
  EXPECT_LE(driver.timeouts[kReqReady], 10);
  EXPECT_GT(driver.timeouts[kReqTrigger], 0);
  // The reader's attempts are short too, so a close does not wait seconds for it.
  EXPECT_GT(driver.bulkTimeout, 0);
  EXPECT_LE(driver.bulkTimeout, 250);
}

TEST_F(UsbTransportTest, CloseDuringAHungReadMakesNoFurtherAttempts) {
  driver.failReads = 1000;
  driver.holdRead = true;
  EXPECT_FALSE(transport.Poll(raw));  // the reader is now inside its first attempt
  while (driver.bulkTimeout == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    driver.holdRead = false;
  });
  transport.Close();
  release.join();
  EXPECT_EQ(driver.reads, 1);
}

TEST_F(UsbTransportTest, ClosedChannelSeesNoTraffic) {
  state.SelectedDevice = 3;  // channel 4 was never opened
  driver.outs.clear();
  transport.Trigger();
  EXPECT_FALSE(transport.Poll(raw));
  std::uint8_t block[32];
  EXPECT_FALSE(transport.EeRead(0, block));
  EXPECT_TRUE(driver.outs.empty());
}

TEST_F(UsbTransportTest, IntegrationTimeRetriedOnceSilently) {
  for (int fails : {0, 1, 2}) {
    driver.outs.clear();
    driver.failOuts = fails;
    transport.SetIntegrationTime(100);
    EXPECT_EQ(driver.outs.size(), fails == 0 ? 1u : 2u);
  }
  EXPECT_EQ(messages.count, 0);
}

TEST_F(UsbTransportTest, ExternalTriggerOnChannelOneArmsEveryOpenChannel) {
  state.ExternalTrigger = true;
  state.NumChans = 2;
  driver.outs.clear();
  state.SelectedDevice = 1;
  transport.Trigger();  // channel 2: collects only
  EXPECT_TRUE(driver.outs.empty());
  state.SelectedDevice = 0;
  transport.Trigger();
  EXPECT_EQ(driver.outs, std::vector<std::uint8_t>{kReqTrigger});  // only channel 1 is open
  EXPECT_EQ(state.SelectedDevice, 0);
}

}  // namespace
}  // namespace veridan::kvdll
