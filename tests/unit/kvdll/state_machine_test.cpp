// The KVDscan state machine and the exports around it, driven by a scripted transport and a
// settable clock.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "kvdll/src/device_library.h"

namespace veridan::kvdll {
namespace {

// Drives DeviceLibrary through whole acquisitions without hardware, with time, settings and
// incoming frames set by each test. A test usually edits settings.cfg, calls Init, queues frames
// with Push and then polls through the fixture's Scan. That returns 0 for a delivered spectrum, 1
// while pending, 2 for a time-out or a refused channel, and 3 when the library is not initialised.
// The fixture's factory stores a plain pointer to the transport it builds, so fake is usable only
// between Init and the last Close.
class FakeClock : public Clock {
 public:
  int SecondOfHour() override { return now; }
  int now = 100;
};

class FakeTransport : public Transport {
 public:
  explicit FakeTransport(DeviceLibraryState& s) : state(s) {}
  // The library reports this device count through DevCount.
  bool Open() override {
    ++opens;
    state.DeviceCount = 2;
    return true;
  }
  void Close() override { ++closes; }
  // Stored as a one-based channel number, to match the argument of Scan.
  void Trigger() override { triggers.push_back(state.SelectedDevice + 1); }
  // Hands out at most one frame per call, and an empty queue means not ready. Only the words the
  // frame holds are copied, so the tail of raw keeps what it had.
  bool Poll(RawFrameWords& raw) override {
    ++polls;
    if (frames.empty()) return false;
    std::copy(frames.front().begin(), frames.front().end(), raw.begin());
    frames.pop_front();
    return true;
  }
  void AbandonPoll() override { ++abandons; }
  int FrameWords() const override { return frameWords; }
  bool ReadsAhead() const override { return readsAhead; }
  void StopReadAhead() override { ++readAheadStops; }
  bool readsAhead = false;
  int readAheadStops = 0;
  // Logs the time and the unit selected at that moment in parallel lists, so a test can check
  // which unit was addressed.
  void SetIntegrationTime(int ms) override {
    times.push_back(ms);
    timeUnits.push_back(state.SelectedDevice + 1);
  }
  std::vector<int> timeUnits;
  void Command(const std::array<std::uint8_t, 4>& b) override { commands.push_back(b); }
  bool EeRead(std::uint16_t, std::uint8_t*) override { return true; }
  bool EeWrite(std::uint16_t, const std::uint8_t*) override { return true; }

  DeviceLibraryState& state;
  // Defaults to the full spectrum length, which is more than a pushed frame holds. The test of
  // missing words lowers it to the real frame size.
  int frameWords = kSpectrumLength;
  int opens = 0, closes = 0, polls = 0, abandons = 0;
  // Frames the device will have ready, in order (2048 words each).
  std::deque<std::vector<std::uint16_t>> frames;
  // Queues one flat frame per constant. With every word equal, pixel shifts and smoothing cannot
  // change the expected value.
  void Push(std::initializer_list<std::uint16_t> constants) {
    for (auto v : constants) frames.emplace_back(DefaultUsbModel().frameWords, v);
  }
  std::vector<int> triggers;  // channel triggered
  std::vector<int> times;
  std::vector<std::array<std::uint8_t, 4>> commands;
};

class FakeSettings : public SettingsStore {
 public:
  common::DeviceLibrarySettings Read() override { return cfg; }
  HotPixelMap ReadHotPixelMap() override { return map; }
  void WriteUsbPath(int, const std::string&) override {}
  void EraseUsbPaths() override {}
  // Edited before Init in these tests, so that the start-up uses the changed values.
  common::DeviceLibrarySettings cfg;
  HotPixelMap map{};
};

class RecordingMessages : public MessageSink {
 public:
  Answer Show(BoxKind, const std::string& text, Buttons) override {
    shown.push_back(text);
    return Answer::Ok;
  }
  std::vector<std::string> shown;
};

class ScanTest : public ::testing::Test {
 protected:
  ScanTest()
      : lib(clock, messages, settings,
            [this](DeviceLibraryState& s, const common::DeviceLibrarySettings&) {
              Backend b;
              auto t = std::make_unique<FakeTransport>(s);
              fake = t.get();
              b.transport = std::move(t);
              return b;
            }) {
    // Smoothing is off by default here, so a single pixel can be compared with the word it came
    // from.
    settings.cfg.PixSmoothing = 0;
    settings.cfg.NumChans = 2;
  }

  // Updates last only on a delivery. After any other result, last still points at the spectrum
  // delivered before.
  int Scan(int channel) {
    float* p = nullptr;
    const int r = lib.Scan(channel, &p);
    if (r == 0) {
      EXPECT_NE(p, nullptr);
      last = p;
    }
    return r;
  }

  FakeClock clock;
  RecordingMessages messages;
  FakeSettings settings;
  FakeTransport* fake = nullptr;
  // Declared after the clock, messages, settings and fake, because its construction takes
  // references to them and they must outlive it.
  DeviceLibrary lib;
  float* last = nullptr;
};

// Init and Close are counted: two Inits open the transport once, and only the second Close ends
// the session. The fake is not read after that.
TEST_F(ScanTest, NotInitialisedUntilInitAndAfterLastClose) {
  EXPECT_EQ(Scan(1), 3);
  lib.Init();
  lib.Init();
  EXPECT_EQ(fake->opens, 1);
  lib.Close();
  EXPECT_EQ(fake->closes, 0);
  EXPECT_EQ(Scan(1), 1);
  lib.Close();
  EXPECT_EQ(Scan(1), 3);
  lib.Close();  // unmatched: harmless
  EXPECT_EQ(Scan(1), 3);
}

TEST_F(ScanTest, InitSendsRateOfSettingsAndSetsDevices) {
  settings.cfg.DataSampleFreq = 250;
  settings.cfg.XTrate = 2;
  lib.Init();
  EXPECT_EQ(lib.DevCount(), 2);
  // XTrate 2 means divisor 16, while the default rate gives 4.
  EXPECT_EQ(lib.State().XtDivisor, 16);
  EXPECT_EQ(fake->times, std::vector<int>{250});
}

TEST_F(ScanTest, PendingUntilFrameThenReadyWithRepeatedTail) {
  lib.Init();
  EXPECT_EQ(Scan(1), 1);
  EXPECT_EQ(Scan(1), 1);
  // Both pending calls belong to one exposure: the first call triggers, later ones only poll.
  EXPECT_EQ(fake->triggers.size(), 1u);
  fake->Push({700});
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[0], 700);
  EXPECT_FLOAT_EQ(last[2049], last[2048]);
  EXPECT_FLOAT_EQ(last[2050], last[2048]);
  EXPECT_FALSE(lib.State().ScanActive);
}

// Each call collects at most one frame, so the mean (100 + 200 + 600) / 3 = 300 needs three calls
// and three triggers.
TEST_F(ScanTest, AveragesThreeFramesRetriggeringBetween) {
  lib.Init();
  lib.Update(3, 0, 0);
  fake->Push({100, 200, 600});
  EXPECT_EQ(Scan(1), 1);
  EXPECT_EQ(Scan(1), 1);
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[500], 300);
  EXPECT_EQ(fake->triggers, (std::vector<int>{1, 1, 1}));
  // The next acquisition starts from zero, not from the last mean.
  fake->Push({30, 30, 30});
  Scan(1), Scan(1);
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[500], 30);
}

TEST_F(ScanTest, NoRetriggerWhileWaitingForAFrame) {
  lib.Init();
  lib.Update(2, 0, 0);
  fake->Push({10});
  Scan(1);
  Scan(1);  // re-triggers once for frame 2
  Scan(1);
  Scan(1);
  EXPECT_EQ(fake->triggers.size(), 2u);
}

// The 10 collected on channel 1 is thrown away, so channel 2 delivers (40 + 60) / 2 = 50. Channel
// 1 has a single trigger because the one for a second frame is sent at the start of the next call,
// not when a frame is collected.
TEST_F(ScanTest, OtherChannelAbandonsAndStartsANewAcquisition) {
  lib.Init();
  lib.Update(2, 0, 0);
  fake->Push({10});
  Scan(1);  // frame 1 of 2 collected on channel 1
  fake->Push({40, 60});
  EXPECT_EQ(Scan(2), 1);
  EXPECT_EQ(Scan(2), 0);
  EXPECT_FLOAT_EQ(last[100], 50);
  EXPECT_EQ(fake->triggers, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(lib.State().SelectedDevice, 1);
}

TEST_F(ScanTest, TimesOutAtDeadlineAndRestartsOnNextCall) {
  lib.Init();
  clock.now = 100;
  EXPECT_EQ(Scan(1), 1);
  EXPECT_EQ(lib.State().ReadoutDeadline, 108);
  clock.now = 107;
  EXPECT_EQ(Scan(1), 1);
  // The deadline is inclusive: 107 is still pending, and 108 times out.
  clock.now = 108;
  EXPECT_EQ(Scan(1), 2);
  EXPECT_EQ(fake->abandons, 1);
  EXPECT_FALSE(lib.State().ScanActive);
  EXPECT_EQ(Scan(1), 1);
  EXPECT_EQ(fake->triggers.size(), 2u);
}

// Frames for this type are taken from the transport but never counted, so no re-trigger follows
// that could push the deadline back.
TEST_F(ScanTest, UnsupportedDetectorTypeEndsInATimeOut) {
  settings.cfg.DetectorType[1] = 7;
  lib.Init();
  clock.now = 100;
  fake->Push({10, 20, 30, 40, 50});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Scan(1), 1);
  // Frames keep arriving but none counts; the deadline of the first trigger still holds.
  EXPECT_EQ(fake->triggers.size(), 1u);
  clock.now = 108;
  EXPECT_EQ(Scan(1), 2);
  EXPECT_FALSE(lib.State().ScanActive);
}

TEST_F(ScanTest, WordsAFrameDoesNotCarryRepeatTheLastOne) {
  // A USB frame carries 2048 words; the standard alignment reads word k + 2, and the boxcar
  // near the end reads pixels up to 2047. A flat frame must stay flat to the last pixel.
  settings.cfg.PixSmoothing = 1;
  lib.Init();
  // Set after Init, since the transport must exist first.
  fake->frameWords = DefaultUsbModel().frameWords;
  fake->Push({1000});
  ASSERT_EQ(Scan(1), 0);
  for (int p = 0; p < kSpectrumLength; ++p) ASSERT_FLOAT_EQ(last[p], 1000.0f) << p;
}

TEST(RescaleForSlowClock, ExactFactorsWithTiesToEven) {
  struct Case {
    int ms, divisor, sent;
  };
  // ms x 0.72 (divisor 8, at least 8), x 0.6 (16, at least 16), x 0.55 (32, at least 32).
  const Case cases[] = {{110, 32, 60},                  // 60.5: the tie goes to the even 60
                        {130, 32, 72},                  // 71.5 -> 72
                        {70, 32, 38},                   // 38.5 -> 38
                        {90, 32, 50},                   // 49.5 -> 50
                        {1000, 32, 550}, {50, 32, 32},  // 27.5 -> 28, raised to the floor
                        {100, 8, 72},    {15, 8, 11},   // 10.8 -> 11
                        {5, 8, 8},       {100, 16, 60}, {45, 16, 27},
                        {10, 16, 16},    {100, 4, 100}, {100, 64, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(RescaleForSlowClock(c.ms, c.divisor), c.sent) << c.ms << " ms / " << c.divisor;
  }
}

// The deadline is fixed when the exposure is triggered, so rate and divisor are set before the
// first Scan.
TEST_F(ScanTest, DeadlineUsesDivisorAndFramesWithEvenRounding) {
  lib.Init();
  lib.XtRate(1);
  lib.Rate(10000);
  clock.now = 50;
  Scan(1);
  EXPECT_EQ(lib.State().ReadoutDeadline, 50 + 62);  // 60 s + 1.5 = 61.5 -> 62
}

// The clock restarts at 0 each hour, but the deadline is stored unwrapped: 3597 + 8 = 3605, which
// corresponds to second 5. After the wrap second 5 is still pending, and the time-out comes at 6.
TEST_F(ScanTest, DeadlineWrapsAtTheHour) {
  lib.Init();
  clock.now = 3597;
  EXPECT_EQ(Scan(1), 1);
  EXPECT_EQ(lib.State().ReadoutDeadline, 3605);
  clock.now = 3599;
  EXPECT_EQ(Scan(1), 1);
  clock.now = 5;
  EXPECT_EQ(Scan(1), 1);
  clock.now = 6;
  EXPECT_EQ(Scan(1), 2);
}

// The clock passes the normal deadline and even wraps, yet the wait goes on until a frame arrives.
// Back in normal mode the new exposure starts at second 10 and times out at 18.
TEST_F(ScanTest, ExternalTriggerNeverTimesOut) {
  lib.Init();
  lib.XtMode(1);
  EXPECT_EQ(Scan(1), 1);
  for (int t : {200, 1000, 3000, 10}) {
    clock.now = t;
    EXPECT_EQ(Scan(1), 1);
  }
  fake->Push({5});
  EXPECT_EQ(Scan(1), 0);
  lib.XtMode(0);
  Scan(1);
  clock.now += 8;
  EXPECT_EQ(Scan(1), 2);
}

// A new time must not reach a unit that is exposing. It is held, with the state still reporting
// the old 100, and is sent once the spectrum has been delivered.
TEST_F(ScanTest, RateWhileArmedWaitsForDelivery) {
  lib.Init();
  fake->times.clear();
  Scan(1);
  lib.Rate(500);
  EXPECT_TRUE(fake->times.empty());
  EXPECT_EQ(lib.State().IntegrationTime, 100);
  EXPECT_EQ(Scan(1), 1);
  EXPECT_TRUE(fake->times.empty());
  fake->Push({1});
  EXPECT_EQ(Scan(1), 0);
  EXPECT_EQ(fake->times, std::vector<int>{500});
  EXPECT_EQ(lib.State().IntegrationTime, 500);
  EXPECT_FALSE(lib.State().RatePending);
}

// The FIFO depth is the second argument minus one: 128 gives 127, and 3 gives 2. At depth 2 one
// trigger covers the spectrum it starts and two buffered ones (11, 12, 13), so 14 needs a second
// trigger.
TEST_F(ScanTest, FifoDeliversBufferedFramesWithoutRetrigger) {
  lib.Init();
  lib.New(3, 128, 0, 0);
  EXPECT_EQ(lib.Fifo(), 127);
  EXPECT_EQ(fake->commands.back(), (std::array<std::uint8_t, 4>{3, 128, 0, 0}));

  lib.New(3, 3, 0, 0);  // depth 2: three spectra per trigger
  EXPECT_EQ(lib.Fifo(), 2);
  fake->Push({11, 12, 13, 14});
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[10], 11);
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[10], 12);
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[10], 13);
  EXPECT_EQ(fake->triggers.size(), 1u);
  EXPECT_EQ(Scan(1), 0);  // countdown spent: a new trigger
  EXPECT_EQ(fake->triggers.size(), 2u);
}

// 0x7F80 is cut to 0x80 = 128 before the depth is derived, hence 127, and -1 goes out as 0xFF.
TEST_F(ScanTest, NewUsesOnlyTheLowByteOfEachArgument) {
  lib.Init();
  lib.New(0x103, 0x7F80, 0x1FF, -1);
  EXPECT_EQ(fake->commands.back(), (std::array<std::uint8_t, 4>{3, 0x80, 0xFF, 0xFF}));
  EXPECT_EQ(lib.Fifo(), 127);
}

TEST_F(ScanTest, XtRateIgnoredWithoutDigitizerVersion) {
  settings.cfg.SpectroVer = 0;
  lib.Init();
  lib.XtRate(3);
  EXPECT_EQ(lib.State().XtDivisor, 4);
}

// The unit is sent 100 * 0.72 = 72, while the state keeps the 100 that was asked for.
TEST_F(ScanTest, SlowClockRescalesOnlyVersionOneWithoutOverride) {
  settings.cfg.SpectroVer = 1;
  settings.cfg.R6OVRide = false;
  lib.Init();
  lib.XtRate(1);
  lib.Rate(100);
  EXPECT_EQ(fake->times.back(), 72);
  EXPECT_EQ(lib.State().IntegrationTime, 100);
}

// The caller's buffer must hold a full spectrum. Filling it with -1 first exposes any element left
// unwritten. Channels 0, 9 and -3 return 2 without triggering anything.
TEST_F(ScanTest, ScanLVCopiesAndBadChannelsAreRefused) {
  lib.Init();
  fake->Push({42});
  std::vector<float> copy(kSpectrumLength, -1);
  EXPECT_EQ(lib.ScanLV(1, copy.data()), 0);
  EXPECT_FLOAT_EQ(copy[1000], 42);
  EXPECT_FLOAT_EQ(copy[2050], copy[2048]);
  for (int bad : {0, 9, -3}) EXPECT_EQ(Scan(bad), 2);
  EXPECT_EQ(fake->triggers.size(), 1u);
}

TEST_F(ScanTest, HotPixelListsApplyOnlyAfterLoadMap) {
  // With the shift off, pixel 100 is raw word 100, so the spike and its list entry meet.
  settings.cfg.XTshift = false;
  settings.map[1] = {100, 0};
  lib.Init();
  std::vector<std::uint16_t> spiked(DefaultUsbModel().frameWords, 50);
  spiked[100] = 5000;
  fake->frames = {spiked, spiked};
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[100], 5000);
  lib.LoadMap();
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[100], 50);
}

// Each ramp word equals its index, so the pixel value shows the shift directly: 12 at pixel 10
// means two words, 10 means none. The entry 2050 sits in channel 2's list, and channel 1 stays
// aligned.
TEST_F(ScanTest, MarkerInListStopsAlignmentOfItsChannelOnly) {
  settings.map[2] = {2050};
  lib.Init();
  lib.LoadMap();
  std::vector<std::uint16_t> ramp(DefaultUsbModel().frameWords);
  for (int i = 0; i < DefaultUsbModel().frameWords; ++i) ramp[i] = static_cast<std::uint16_t>(i);
  fake->frames = {ramp, ramp};
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[10], 12);  // divisor 4, version 4, family 3: raw k + 2
  EXPECT_EQ(Scan(2), 0);
  EXPECT_FLOAT_EQ(last[10], 10);
}

// With no factory, bus 0 makes Init throw, while bus 3 lets it return after a message and with no
// devices.
TEST_F(ScanTest, StartupErrorsOfOtherBuses) {
  settings.cfg.SpectroBus = 0;
  DeviceLibrary portIo(clock, messages, settings, nullptr);
  EXPECT_THROW(
      {
        try {
          portIo.Init();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "KVDriver ac error");
          throw;
        }
      },
      std::runtime_error);

  settings.cfg.SpectroBus = 3;
  DeviceLibrary fern(clock, messages, settings, nullptr);
  fern.Init();
  EXPECT_EQ(messages.shown, std::vector<std::string>{"FERN-Line spectro not found"});
  EXPECT_EQ(fern.DevCount(), 0);
}

// The flat input makes the step visible: pixel 5 keeps 1000 while pixel 20 drops to 0. The shift
// is off, so pixel numbers match raw words.
TEST_F(ScanTest, TemperatureCompensationRunsOnDelivery) {
  settings.cfg.XTshift = false;
  lib.Init();
  lib.Update(1, 0, 1);
  fake->Push({1000});
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[5], 1000);
  EXPECT_FLOAT_EQ(last[20], 0);
}

// Delivery itself starts the next exposure, so the trigger count runs one ahead of the delivered
// spectra.
TEST_F(ScanTest, ContinuousRearmsOnDeliverySoEachPollCanDeliver) {
  lib.Init();
  lib.SetContinuous(true);
  EXPECT_EQ(Scan(1), 1);  // the first exposure starts on the first poll
  fake->Push({100});
  EXPECT_EQ(Scan(1), 0);
  // The next exposure already runs: one poll later the next spectrum is there, and the one
  // handed over is still intact until then.
  EXPECT_EQ(fake->triggers, (std::vector<int>{1, 1}));
  EXPECT_TRUE(lib.State().ScanActive);
  EXPECT_FLOAT_EQ(last[500], 100);
  fake->Push({200});
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FLOAT_EQ(last[500], 200);
  EXPECT_EQ(fake->triggers.size(), 3u);

  // Averaging restarts from zero for each re-armed collection.
  lib.Update(2, 0, 0);
  fake->Push({10, 30, 50, 70});
  int delivered = 0;
  std::vector<float> means;
  // The means are (10 + 30) / 2 = 20 and (50 + 70) / 2 = 60. The limit of 8 polls ends the loop
  // even if no spectrum is delivered.
  for (int i = 0; i < 8 && delivered < 2; ++i) {
    if (Scan(1) == 0) {
      ++delivered;
      means.push_back(last[500]);
    }
  }
  EXPECT_EQ(means, (std::vector<float>{20, 60}));

  // Off again: a delivery leaves the unit idle, as without the setting.
  lib.SetContinuous(false);
  EXPECT_FALSE(lib.State().ScanActive);
  lib.Update(1, 0, 0);
  fake->Push({5});
  EXPECT_EQ(Scan(1), 0);
  EXPECT_FALSE(lib.State().ScanActive);
}

TEST_F(ScanTest, RateOnReachesTheNamedUnitNotTheOnePolledLast) {
  lib.Init();
  fake->Push({100});
  ASSERT_EQ(Scan(1), 0);
  fake->timeUnits.clear();
  lib.Rate(10);
  lib.RateOn(2, 10);
  lib.RateOn(9, 20);  // no such channel: as Rate
  // The last entry is 2 because the call for channel 9 acts on the selected unit, and the call
  // before it had selected unit 2.
  EXPECT_EQ(fake->timeUnits, (std::vector<int>{1, 2, 2}));
  // While channel 2 acquires, a time for channel 1 waits for the delivery, as Rate does.
  Scan(2);
  lib.RateOn(1, 30);
  EXPECT_EQ(fake->timeUnits.size(), 3u);
  fake->Push({100});
  ASSERT_EQ(Scan(2), 0);
  EXPECT_EQ(fake->times.back(), 30);
}

// Three conditions must hold together: the transport reads ahead, continuous mode is on, and one
// frame makes a spectrum.
TEST_F(ScanTest, ChannelsMayBePolledInTurnOnlyWhileEveryUnitKeepsExposing) {
  lib.Init();
  fake->readsAhead = true;
  EXPECT_FALSE(lib.ReadsAhead());  // continuous acquisition off
  lib.SetContinuous(true);
  EXPECT_TRUE(lib.ReadsAhead());
  // An average collects on the one acquisition that polling another channel would restart.
  lib.Update(4, 0, 0);
  EXPECT_FALSE(lib.ReadsAhead());
  lib.Update(1, 0, 0);
  fake->readsAhead = false;
  EXPECT_FALSE(lib.ReadsAhead());
}

// Even a call that repeats the current setting, such as XtMode(0), must drop the running exposure.
TEST_F(ScanTest, ContinuousDropsTheExposureStartedBeforeAChange) {
  // Every call that changes acquisition: the spectrum that follows was exposed after it.
  const std::vector<std::pair<const char*, std::function<void(DeviceLibrary&)>>> changes = {
      {"rate", [](DeviceLibrary& l) { l.Rate(250); }},
      {"update", [](DeviceLibrary& l) { l.Update(1, 0, 0); }},
      {"xtmode", [](DeviceLibrary& l) { l.XtMode(0); }},
      {"xtrate", [](DeviceLibrary& l) { l.XtRate(1); }},
      {"new", [](DeviceLibrary& l) { l.New(0, 7, 0, 0); }},
  };
  for (const auto& [name, change] : changes) {
    lib.Init();
    lib.SetContinuous(true);
    Scan(1);
    fake->Push({100});
    ASSERT_EQ(Scan(1), 0) << name;
    // Taken after the delivery, so it already includes the re-armed exposure, and the one extra
    // trigger below is the fresh start.
    const auto triggersBefore = fake->triggers.size();
    const int abandonsBefore = fake->abandons;
    change(lib);
    EXPECT_EQ(fake->abandons, abandonsBefore + 1) << name;
    EXPECT_FALSE(lib.State().ScanActive) << name;
    // The frame the unit had exposed is not the one delivered: a new exposure starts first.
    EXPECT_EQ(Scan(1), 1) << name;
    EXPECT_EQ(fake->triggers.size(), triggersBefore + 1) << name;
    // Balances the Init at the top of the loop, so each change starts from a new session.
    lib.Close();
  }
  // Units kept exposing for other channels are stopped too, whether or not this one was armed.
  lib.Init();
  lib.SetContinuous(true);
  // Counted relative to this point, so stops made during set-up do not matter.
  const int stops = fake->readAheadStops;
  lib.Update(1, 0, 0);
  EXPECT_EQ(fake->readAheadStops, stops + 1);
  lib.Close();
  // The integration time takes effect at once instead of waiting for the running exposure.
  lib.Init();
  lib.SetContinuous(true);
  Scan(1);
  fake->Push({1});
  Scan(1);
  fake->times.clear();
  // In continuous mode an exposure is always running, so the time is sent now, unlike the
  // single-shot case, where it waits for the delivery.
  lib.Rate(40);
  EXPECT_EQ(fake->times, std::vector<int>{40});
}

}  // namespace
}  // namespace veridan::kvdll
