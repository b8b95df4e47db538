// Continuous acquisition on the USB transport: the reader keeps each unit exposing and reads
// its frames ahead, against a model of units with a real exposure time.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kvdll/src/transport/usb_transport.h"

namespace veridan::kvdll {
namespace {

using Clock = std::chrono::steady_clock;

// Units as the program sees them: a trigger starts an exposure, the unit answers "ready" once
// it has ended, and a bulk read takes the frame out. Each frame carries unit * 1000 + the
// number of the exposure that made it, so a test sees which exposure it was handed.
class ModelDriver : public UsbDriver {
 public:
  struct Unit {
    int triggers = 0;
    bool exposing = false;
    Clock::time_point ends{};
    std::vector<int> finished;  // exposures waiting in the unit
    bool refuseTrigger = false;
    int requests = 0;
  };
  int DeviceCount() override { return 2; }
  int OpenByIndex(int i) override { return i; }
  int OpenByPath(const std::string& path) override { return path == "usb:1-2" ? 2 : 1; }
  std::string DevicePath(int i) override { return "usb:1-" + std::to_string(i); }
  void Close(int) override {}
  int VendorRequestOut(int handle, std::uint8_t request, const std::uint8_t*, int length,
                       int) override {
    std::lock_guard<std::mutex> lock(m);
    Unit& u = Advance(handle);
    ++u.requests;
    if (request == kReqTrigger) {
      if (u.refuseTrigger) return -1;
      ++u.triggers;
      u.exposing = true;
      u.ends = Clock::now() + exposure;
    }
    return length;
  }
  int VendorRequestIn(int handle, std::uint8_t request, std::uint8_t* data, int length,
                      int) override {
    std::lock_guard<std::mutex> lock(m);
    Unit& u = Advance(handle);
    ++u.requests;
    if (request != kReqReady) return -1;
    data[0] = 0;
    data[1] = u.finished.empty() ? 0 : 1;
    return length;
  }
  int BulkRead(int handle, std::uint8_t* buffer, int length, int) override {
    std::lock_guard<std::mutex> lock(m);
    Unit& u = Advance(handle);
    if (u.finished.empty()) return 0;
    const int value = handle * 1000 + u.finished.front();
    u.finished.erase(u.finished.begin());
    for (int i = 0; i < length / 2; ++i) {
      buffer[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
      buffer[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return length;
  }
  Unit Snapshot(int handle) {
    std::lock_guard<std::mutex> lock(m);
    return Advance(handle);
  }
  void With(int handle, const std::function<void(Unit&)>& f) {
    std::lock_guard<std::mutex> lock(m);
    f(Advance(handle));
  }

  std::chrono::microseconds exposure{2000};

 private:
  Unit& Advance(int handle) {
    Unit& u = units[handle];
    if (u.exposing && Clock::now() >= u.ends) {
      u.exposing = false;
      u.finished.push_back(u.triggers);
    }
    return u;
  }
  std::mutex m;
  std::array<Unit, 3> units{};
};

class NoSettings : public SettingsStore {
 public:
  common::DeviceLibrarySettings Read() override { return {}; }
  HotPixelMap ReadHotPixelMap() override { return {}; }
  void WriteUsbPath(int, const std::string&) override {}
  void EraseUsbPaths() override {}
};

class NoMessages : public MessageSink {
 public:
  Answer Show(BoxKind, const std::string&, Buttons) override { return Answer::Ok; }
};

class ReadAheadTest : public ::testing::Test {
 protected:
  ReadAheadTest() : transport(state, driver, settings, messages) {
    state.UsbPath[1] = "usb:1-1";
    state.UsbPath[2] = "usb:1-2";
    EXPECT_TRUE(transport.Open());
    state.Continuous = true;
    state.IntegrationTime = 2;
    state.ScanActive = true;
  }
  ~ReadAheadTest() override { transport.Close(); }

  void Start(int channel) {
    state.SelectedDevice = channel - 1;
    transport.Trigger();
  }
  // The next frame of `channel`, polled as the program's timer would (a bounded wait).
  int Next(int channel, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    state.SelectedDevice = channel - 1;
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
      if (transport.Poll(raw)) return raw[0];
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
  }
  template <typename Pred>
  static bool Eventually(Pred p) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
      if (p()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  DeviceLibraryState state;
  ModelDriver driver;
  NoSettings settings;
  NoMessages messages;
  UsbTransport transport;
  RawFrameWords raw{};
};

TEST_F(ReadAheadTest, EveryExposureIsHandedOverInOrderAndTheUnitNeverWaitsForAPoll) {
  Start(1);
  EXPECT_TRUE(transport.ReadingAhead(1));
  for (int k = 1; k <= 20; ++k) ASSERT_EQ(Next(1), 1000 + k);

  // A caller that stops polling: the unit goes on to fill the buffers, then waits; nothing
  // it exposed is lost.
  ASSERT_TRUE(Eventually([&] { return driver.Snapshot(1).triggers == 24; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(driver.Snapshot(1).triggers, 24);
  EXPECT_FALSE(driver.Snapshot(1).exposing);
  // The waiting frames come at once, without waiting for an exposure.
  state.SelectedDevice = 0;
  for (int k = 21; k <= 24; ++k) {
    ASSERT_TRUE(transport.Poll(raw));
    EXPECT_EQ(raw[0], 1000 + k);
  }
  EXPECT_EQ(Next(1), 1025);

  // Triggering again while the unit runs starts nothing new: the running exposure counts.
  const int triggers = driver.Snapshot(1).triggers;
  transport.Trigger();
  EXPECT_LE(driver.Snapshot(1).triggers, triggers + 1);
  EXPECT_EQ(Next(1), 1026);
}

TEST_F(ReadAheadTest, AfterAStopTheNextFrameIsExposedAfterTheRestart) {
  Start(1);
  ASSERT_EQ(Next(1), 1001);
  // Let the unit finish exposures the caller has not asked for, then stop.
  ASSERT_TRUE(Eventually([&] { return driver.Snapshot(1).triggers >= 3; }));
  transport.StopReadAhead();
  EXPECT_FALSE(transport.ReadingAhead(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int triggersAtStop = driver.Snapshot(1).triggers;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(driver.Snapshot(1).triggers, triggersAtStop) << "the reader went on triggering";
  // The unit still holds frames of exposures started before the stop.
  driver.With(1, [](ModelDriver::Unit& u) { u.finished.push_back(99); });

  Start(1);
  const int first = Next(1);
  EXPECT_EQ(first, 1000 + triggersAtStop + 1);
  EXPECT_EQ(Next(1), first + 1);
}

TEST_F(ReadAheadTest, EachUnitKeepsExposingWhileTheOtherIsPolled) {
  Start(1);
  Start(2);
  EXPECT_TRUE(transport.ReadingAhead(1));
  EXPECT_TRUE(transport.ReadingAhead(2));
  for (int k = 1; k <= 10; ++k) {
    ASSERT_EQ(Next(1), 1000 + k);
    ASSERT_EQ(Next(2), 2000 + k);
  }
}

TEST_F(ReadAheadTest, OnlyForInternalTriggersOutsideAFifoBurst) {
  struct Case {
    bool continuous, external;
    int fifo;
    bool readsAhead;
  };
  for (const Case c : {Case{true, false, 0, true}, Case{false, false, 0, false},
                       Case{true, true, 0, false}, Case{true, false, 5, false}}) {
    transport.StopReadAhead();
    state.Continuous = c.continuous;
    state.ExternalTrigger = c.external;
    state.FifoRemaining = c.fifo;
    Start(1);
    EXPECT_EQ(transport.ReadingAhead(1), c.readsAhead) << c.continuous << c.external << c.fifo;
  }
}

TEST_F(ReadAheadTest, AUnitThatRefusesTheNextTriggerIsLeftToTheDeadline) {
  Start(1);
  ASSERT_EQ(Next(1), 1001);
  driver.With(1, [](ModelDriver::Unit& u) { u.refuseTrigger = true; });
  // Frames already read still come; then nothing, and the reader stops asking the unit.
  while (Next(1, std::chrono::milliseconds(100)) != -1 && driver.Snapshot(1).triggers < 50) {
  }
  const int requests = driver.Snapshot(1).requests;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_LE(driver.Snapshot(1).requests, requests + 1);
  // The library's time-out abandons the acquisition; the next start triggers again.
  driver.With(1, [](ModelDriver::Unit& u) { u.refuseTrigger = false; });
  transport.AbandonPoll();
  Start(1);
  EXPECT_GT(Next(1), 1001);
}

}  // namespace
}  // namespace veridan::kvdll
