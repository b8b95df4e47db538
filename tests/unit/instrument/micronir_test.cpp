// The MicroNIR link: reply framing, the set-up sequence and the measurement exchange, against
// a scripted port and against the simulated instrument on a pseudo-terminal.
#include "core/instrument/micronir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <thread>

#include "sim/micronir_instrument.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::instrument {
namespace {

std::string FloatsLe(const std::vector<float>& values) {
  std::string out;
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
  }
  return out;
}

TEST(MicroNirParser, TextLines) {
  struct Case {
    const char* name;
    std::vector<std::string> feeds;
    MicroNirValues want;
    int ready;
  };
  const Case cases[] = {
      {"range", {"minWl: 0908\r\n", "maxWl: 1676\r\n"}, {false, false, 908, 1676, 768}, 0},
      {"range, max first", {"maxWl: 1676\r\nminWl: 0908\r\n"}, {false, false, 908, 1676, 768}, 0},
      {"split across chunks",
       {"min", "Wl: 09", "08\rmaxWl: 1", "676\n"},
       {false, false, 908, 1676, 768},
       0},
      {"span too wide for a spectrum",
       {"minWl: 0100\r\nmaxWl: 9000\r\n"},
       {false, false, 100, 9000, 0},
       0},
      {"not a number", {"minWl: 09x8\r\nmaxWl: 1676\r\n"}, {false, false, 0, 1676, 0}, 0},
      {"MCU with !", {"MCU 2.1 boot!\r\n"}, {true, true, 0, 0, 0}, 0},
      {"MCU without !", {"MCU 2.1\r\n"}, {true, false, 0, 0, 0}, 0},
      {"average is not ready", {"average ready\r\n"}, {}, 0},
      {"ready twice", {"ready\r\nready\n"}, {}, 2},
      {"noise", {"?x#\r\n\x01\x02\r\n"}, {}, 0},
      // A line past its bound is cut; what follows its end is read again.
      {"overlong line", {std::string(5000, 'y') + "MCU !\r\nready\r\n"}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MicroNirParser p;
    for (const auto& f : c.feeds) p.Feed(f);
    EXPECT_EQ(p.values.McuSeen, c.want.McuSeen);
    EXPECT_EQ(p.values.Bang, c.want.Bang);
    EXPECT_EQ(p.values.MinWl, c.want.MinWl);
    EXPECT_EQ(p.values.MaxWl, c.want.MaxWl);
    EXPECT_EQ(p.values.Pixels, c.want.Pixels);
    EXPECT_EQ(p.TakeReady(), c.ready);
  }
}

TEST(MicroNirParser, SpectrumMessageInPiecesThenText) {
  MicroNirParser p;
  p.ExpectSpectrum(3);
  const std::string data = FloatsLe({1.5f, -2.25f, 1.0e6f});
  p.Feed(data.substr(0, 5));
  EXPECT_FALSE(p.TakeSpectrum());
  EXPECT_EQ(p.SpectrumBytesSoFar(), 5u);
  p.Feed(data.substr(5) + "ready\r\n");
  ASSERT_TRUE(p.TakeSpectrum());
  EXPECT_EQ(p.SpectrumPixels(), 3);
  EXPECT_EQ(p.Spectrum()[0], 1.5f);
  EXPECT_EQ(p.Spectrum()[1], -2.25f);
  EXPECT_EQ(p.Spectrum()[2], 1.0e6f);
  EXPECT_EQ(p.TakeReady(), 1);
  EXPECT_FALSE(p.ExpectingSpectrum());
  // A partial line is read once the instrument has gone quiet.
  p.Feed("MCU !");
  EXPECT_FALSE(p.values.McuSeen);
  p.FlushPartialLine();
  EXPECT_TRUE(p.values.McuSeen);
}

// A port that answers from a table, in the instrument's manner.
class ScriptedPort : public SerialLink {
 public:
  bool Open(const std::string& port) override { return port == "/dev/ttyACM0"; }
  void Close() override {}
  void Send(std::string_view text) override {
    sent.emplace_back(text);
    for (const auto& [command, reply] : replies) {
      if (text == command) incoming += reply;
    }
  }
  std::string Receive(std::size_t maxBytes) override {
    const std::string out = incoming.substr(0, maxBytes);
    incoming.erase(0, out.size());
    return out;
  }
  std::vector<std::string> sent;
  std::vector<std::pair<std::string, std::string>> replies;
  std::string incoming;
};

class MicroNirLinkTest : public ::testing::Test {
 protected:
  MicroNirLinkTest() {
    st_.MiniNIR = true;
    st_.AllocateStores(false);
  }
  std::vector<std::string> TableAndTail(std::size_t from) const {
    return {port_.sent.begin() + static_cast<std::ptrdiff_t>(from), port_.sent.end()};
  }
  state::InstrumentState st_;
  testing::ScriptedDialogs dialogs_;
  testing::VirtualClock clock_;
  state::Context ctx_{st_, dialogs_, clock_, "/nonexistent"};
  ScriptedPort port_;
  MicroNirLink link_{ctx_, port_};
};

TEST_F(MicroNirLinkTest, SetUpSequenceWithMcuBanner) {
  port_.replies = {{"!\n", "MCU 1.0 !\r\n"}, {"h3\r", "minWl: 0908\r\nmaxWl: 0912\r\n"}};
  ASSERT_TRUE(link_.Open("/dev/ttyACM0"));
  const auto t0 = clock_.MonotonicMs();
  link_.SetupStep();
  // The range arrives only after "h3": this tick ends with the link still pending and busy.
  EXPECT_EQ(port_.sent, (std::vector<std::string>{"!\n", "MODE2\n", "h3\r"}));
  EXPECT_GE(clock_.MonotonicMs() - t0, 3000);
  EXPECT_TRUE(st_.MicroNir.ConnectPending);
  EXPECT_TRUE(st_.ScanBusy);
  EXPECT_FALSE(st_.MicroNir.FirstInit);

  link_.SetupStep();  // the next tick: range known, minimum below 1000, so no "h4"
  EXPECT_EQ(TableAndTail(3),
            (std::vector<std::string>{"W0,908\r", "W1,909\r", "W2,910\r", "W3,911\r", "V33\r"}));
  EXPECT_FALSE(st_.MicroNir.ConnectPending);
  EXPECT_FALSE(st_.ScanBusy);
  // The display takes the instrument's axis: one nm per pixel from the minimum.
  EXPECT_FALSE(st_.MicroNir.WindowVisible);
  EXPECT_EQ(st_.CursorPixel, 256);
  EXPECT_EQ(st_.ZoomEnd, 4);
  EXPECT_EQ(st_.InGaAsNumPix, 4);
  for (int ch : {0, 1}) {
    EXPECT_EQ(st_.Wavelength.Coefficients[ch].C1, 1.0);
    EXPECT_EQ(st_.Wavelength.Coefficients[ch].C2, 2.5e-7);
    EXPECT_EQ(st_.Wavelength.Coefficients[ch].C3, 908.0);
    EXPECT_TRUE(st_.Wavelength.CoefficientsChanged[ch]);
  }
  const auto sentBefore = port_.sent.size();
  link_.SetupStep();  // done: nothing more is sent
  EXPECT_EQ(port_.sent.size(), sentBefore);
}

TEST_F(MicroNirLinkTest, NoBannerNoMode2AndH4AboveOneMicron) {
  port_.replies = {{"h3\r", "minWl: 1100\r\n"}};
  ASSERT_TRUE(link_.Open("/dev/ttyACM0"));
  link_.SetupStep();
  EXPECT_EQ(port_.sent, (std::vector<std::string>{"!\n", "h3\r"}));
  port_.incoming += "maxWl: 1102\r\n";
  link_.SetupStep();
  EXPECT_EQ(TableAndTail(2), (std::vector<std::string>{"h4\r", "W0,1100\r", "W1,1101\r", "V33\r"}));
}

TEST_F(MicroNirLinkTest, ExchangeRequestsReceivesAndRecovers) {
  st_.MicroNir.ConnectPending = false;
  st_.MicroNir.FirstInit = false;
  port_.replies = {{"XM\r", "average 4\r\nready\r\n"}};
  ASSERT_TRUE(link_.Open("/dev/ttyACM0"));
  port_.incoming = "minWl: 0908\r\nmaxWl: 0911\r\n";
  EXPECT_FALSE(link_.Exchange());  // asks for a measurement
  EXPECT_EQ(port_.sent.back(), "XM\r");
  EXPECT_FALSE(link_.Exchange());  // "ready" answered with the transfer request
  EXPECT_EQ(port_.sent.back(), "Xm0,3\r");
  EXPECT_TRUE(st_.MicroNir.Requested);
  port_.incoming = FloatsLe({100.0f, 200.5f, 300.25f});
  EXPECT_TRUE(link_.Exchange());
  EXPECT_EQ(st_.RawSpectrum[0], 100.0f);
  EXPECT_EQ(st_.RawSpectrum[1], 200.5f);
  EXPECT_EQ(st_.RawSpectrum[2], 300.25f);
  EXPECT_EQ(st_.RawSpectrum[3], 0.0f);
  EXPECT_FALSE(st_.MicroNir.Requested);
  EXPECT_FALSE(st_.MicroNir.DataReady);

  // A message that stops part-way is given up after its time-out and asked for again.
  EXPECT_FALSE(link_.Exchange());
  EXPECT_FALSE(link_.Exchange());
  port_.incoming = FloatsLe({1.0f}).substr(0, 3);
  EXPECT_FALSE(link_.Exchange());
  clock_.Wait(kMicroNirMessageTimeoutMs + 1);
  EXPECT_FALSE(link_.Exchange());
  EXPECT_FALSE(st_.MicroNir.Requested);
  EXPECT_FALSE(link_.Parser().ExpectingSpectrum());
  EXPECT_FALSE(link_.Exchange());
  EXPECT_EQ(port_.sent.back(), "XM\r");
}

TEST(MicroNirPortChoice, OverrideIdentifiersAndAcm) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("micronir-port-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<SerialPortCandidate> ports = {
      {"ttyS0", "/dev/ttyS0", 0, 0},
      {"ttyUSB0", "/dev/ttyUSB0", 0x0403, 0x6001},
      {"ttyACM1", "/dev/ttyACM1", 0x1234, 0x0002},
      {"ttyACM0", "/dev/ttyACM0", 0x2345, 0x0001},
  };
  struct Case {
    const char* ini;
    const char* want;
  };
  const Case cases[] = {
      {"", "/dev/ttyACM0"},
      {"[MicroNIR]\nPort=/dev/ttyS3\n", "/dev/ttyS3"},
      {"[MicroNIR]\nVid=0x1234\n", "/dev/ttyACM1"},
      {"[MicroNIR]\nVid=0x0403\nPid=0x6001\n", "/dev/ttyUSB0"},
      {"[MicroNIR]\nVid=0x0403\nPid=0x6015\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    std::ofstream(dir / "kv.ini") << c.ini;
    EXPECT_EQ(ChooseMicroNirPort(dir, ports), c.want);
  }
  EXPECT_EQ(ChooseMicroNirPort(dir, {{"ttyS0", "/dev/ttyS0", 0, 0}}), "");
  fs::remove_all(dir);
}

// Time for the instrument on its own thread: waits sleep a little for real while virtual
// time advances by the full amount, so the set-up's seconds of waiting cost a fraction.
class ShortSleepClock : public platform::Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::int64_t MonotonicMs() override { return ms_; }
  void Wait(int ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 50)));
    ms_ += ms;
  }

 private:
  std::int64_t ms_ = 0;
};

class MicroNirOnPty : public ::testing::Test {
 protected:
  void Start(const std::string& fault) {
    sim_ = std::make_unique<sim::MicroNirInstrument>(fault);
    ASSERT_FALSE(sim_->Path().empty());
    st_.MiniNIR = true;
    st_.AllocateStores(false);
    ASSERT_TRUE(link_.Open(sim_->Path()));
  }
  // Runs ticks (250 ms apart) until `done` or the tick budget is spent.
  template <typename F>
  bool Ticks(int budget, F done) {
    for (int i = 0; i < budget; ++i) {
      if (done()) return true;
      clock_.Wait(250);
    }
    return done();
  }
  state::InstrumentState st_;
  testing::ScriptedDialogs dialogs_;
  ShortSleepClock clock_;
  state::Context ctx_{st_, dialogs_, clock_, "/nonexistent"};
  PosixSerialLink port_;
  MicroNirLink link_{ctx_, port_};
  std::unique_ptr<sim::MicroNirInstrument> sim_;
};

// The simulated lamp, written out here from its documented formula.
double ExpectedSignal(double nm) {
  return 20000.0 * std::exp(-((nm - 1250) / 350) * ((nm - 1250) / 350)) *
         (1.0 - 0.4 * std::exp(-((nm - 1450) / 30) * ((nm - 1450) / 30)));
}

TEST_F(MicroNirOnPty, SetUpThenSpectra) {
  Start("");
  ASSERT_TRUE(Ticks(20, [&] {
    link_.SetupStep();
    return !st_.MicroNir.ConnectPending;
  }));
  EXPECT_TRUE(st_.MicroNir.McuSeen);
  EXPECT_TRUE(st_.MicroNir.Bang);
  EXPECT_EQ(st_.MicroNir.Pixels, 768);
  EXPECT_FALSE(st_.ScanBusy);
  ASSERT_TRUE(Ticks(20, [&] { return sim_->TableEntries() == 768; }));
  EXPECT_EQ(sim_->TableErrors(), 0);
  ASSERT_TRUE(Ticks(20, [&] {
    const auto c = sim_->Commands();
    return !c.empty() && c.back() == "V33";
  }));
  EXPECT_EQ(sim_->Commands(), (std::vector<std::string>{"!", "MODE2", "h3", "V33"}));

  for (int spectrum = 0; spectrum < 2; ++spectrum) {
    ASSERT_TRUE(Ticks(40, [&] { return link_.Exchange(); }));
    for (int px : {0, 342, 542, 767}) {
      EXPECT_NEAR(st_.RawSpectrum[static_cast<std::size_t>(px)], ExpectedSignal(908 + px), 0.01)
          << px;
    }
    EXPECT_EQ(st_.RawSpectrum[768], 0.0f);
  }
  EXPECT_EQ(sim_->SpectraSent(), 2u);
}

// Silent and garbled instruments never finish the set-up; scanning stays held and every tick
// returns.
TEST_F(MicroNirOnPty, SilentOrGarbledInstrumentNeverCompletes) {
  for (const char* fault : {"no-answer", "garbled"}) {
    SCOPED_TRACE(fault);
    sim_.reset();
    st_.MicroNir = {};
    link_.Close();
    Start(fault);
    for (int tick = 0; tick < 8; ++tick) {
      link_.SetupStep();
      clock_.Wait(250);
    }
    EXPECT_TRUE(st_.MicroNir.ConnectPending);
    EXPECT_FALSE(st_.MicroNir.Bang);
    EXPECT_EQ(st_.MicroNir.Pixels, 0);
    EXPECT_TRUE(st_.ScanBusy);
    EXPECT_EQ(sim_->TableEntries(), 0);
  }
}

// After a good set-up, a spectrum message that never ends and an instrument that never stops
// talking: the exchange keeps returning without a spectrum and asks again.
TEST_F(MicroNirOnPty, EndlessOrBrokenReplyIsBounded) {
  for (const char* fault : {"short-frame", "babble"}) {
    SCOPED_TRACE(fault);
    sim_.reset();
    st_.MicroNir = {};
    link_.Close();
    Start(fault);
    ASSERT_TRUE(Ticks(20, [&] {
      link_.SetupStep();
      return !st_.MicroNir.ConnectPending;
    }));
    int xm = 0;
    for (int tick = 0; tick < 40; ++tick) {
      EXPECT_FALSE(link_.Exchange());
      clock_.Wait(250);
    }
    for (const auto& c : sim_->Commands()) xm += c == "XM";
    // Asked again after the message time-out (short frame) or on every tick (babble).
    EXPECT_GE(xm, 2);
    EXPECT_FALSE(st_.MicroNir.DataReady);
  }
}

}  // namespace
}  // namespace veridan::instrument
