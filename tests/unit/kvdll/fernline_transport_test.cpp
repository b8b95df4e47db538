// The FERN-Line protocol against a scripted FTDI bridge: device choice, command bytes, reply
// parsing, the big-endian frame and every error box.
#include "kvdll/src/transport/fernline_transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

namespace veridan::kvdll {
namespace {

// A bridge in memory: Write logs the command and queues the reply at once, QueueStatus reports
// what is waiting, and Read takes it from the front. The status fields let a test make a single
// driver call fail.
class ScriptedFtdi : public FtdiDriver {
 public:
  int DeviceCount(int& count) override {
    count = static_cast<int>(serials.size());
    return countStatus;
  }
  int SerialNumber(int i, std::string& s) override {
    // at() throws if the transport asks for a device beyond the reported count, so such an access
    // cannot pass unnoticed.
    s = serials.at(i);
    listed.push_back(i);
    return kFtOk;
  }
  int Description(int i, std::string& d) override {
    d = "desc" + std::to_string(i);
    described.push_back(i);
    return kFtOk;
  }
  int OpenBySerial(const std::string& s) override {
    opened = s;
    return openStatus;
  }
  int Close() override {
    ++closes;
    return closeStatus;
  }
  int ResetDevice() override { return resetStatus; }
  int PurgeReceive() override { return kFtOk; }
  int PurgeTransmit() override { return kFtOk; }
  int SetTimeouts(int r, int w) override {
    timeouts.push_back(r);
    // Read and write timeouts are expected to be equal, which is why logging one of them is
    // enough.
    EXPECT_EQ(r, w);
    return kFtOk;
  }
  int SetLatencyTimer(int ms) override {
    latency = ms;
    return kFtOk;
  }
  int Write(const std::uint8_t* d, int n, int& w) override {
    const std::string c(reinterpret_cast<const char*>(d), static_cast<std::size_t>(n));
    sent.push_back(c);
    w = n;
    // An unset `answer` plays a silent instrument; calling an empty std::function would throw.
    // Replies are appended, so bytes left unread stay in front of the next reply.
    if (answer) rx += answer(c);
    return kFtOk;
  }
  int QueueStatus(int& n) override {
    n = static_cast<int>(rx.size());
    return kFtOk;
  }
  int Read(std::uint8_t* d, int n, int& got) override {
    // Hands over no more than is queued, so a short reply shows up as a low count and not as an
    // error status.
    got = std::min<int>(n, static_cast<int>(rx.size()));
    std::copy_n(rx.begin(), got, d);
    rx.erase(0, static_cast<std::size_t>(got));
    return readStatus;
  }

  std::vector<std::string> serials{"SD1234"};
  int countStatus = kFtOk, openStatus = kFtOk, closeStatus = kFtOk, resetStatus = kFtOk,
      readStatus = kFtOk;
  std::function<std::string(const std::string&)> answer;
  std::string rx;
  std::vector<std::string> sent;
  std::vector<int> listed, described, timeouts;
  std::string opened;
  int closes = 0, latency = 0;
};

class Boxes : public MessageSink {
 public:
  Answer Show(BoxKind, const std::string& text, Buttons) override {
    shown.push_back(text);
    return Answer::Ok;
  }
  std::vector<std::string> shown;
};

// An instrument of `pixels` pixels whose frame word k is 0x1234 + k.
std::string Instrument(const std::string& c, int pixels, bool ready = true) {
  if (c == "T\r") return std::to_string(pixels) + " 7 9 \r";
  if (c == "D\r") return ready ? "DONE\r" : "BUSY\r";
  if (c == "G\r") {
    std::string f;
    for (int k = 0; k < pixels; ++k) {
      const int v = 0x1234 + k;
      // High byte first: word 0 goes out as 0x12, 0x34. The two bytes differ, so a swapped order
      // cannot pass. The largest word, 0x1234 + 2047, still fits in 16 bits.
      f += static_cast<char>((v >> 8) & 0xFF);
      f += static_cast<char>(v & 0xFF);
    }
    return f;
  }
  return c;  // the echo
}

// `fern` is declared last and so destroyed first, while the objects handed to it still exist. Its
// clock captures `this`, so a Rig must not be moved after construction.
struct Rig {
  DeviceLibraryState s;
  ScriptedFtdi ftdi;
  Boxes boxes;
  std::chrono::steady_clock::time_point t{};
  std::unique_ptr<FernLineTransport> fern;
  Rig() {
    s.IntegrationTime = 250;
    // Virtual time: each look at the clock moves it 1 ms, sleeping costs nothing.
    fern = std::make_unique<FernLineTransport>(
        s, ftdi, boxes, [](std::chrono::microseconds) {},
        [this] { return t += std::chrono::milliseconds(1); });
  }
};

TEST(FernLine, ParsesTheInfoReply) {
  // Every number must be closed by a space, including the third: "2048 16 1\r" fails for that
  // reason alone. An empty field or a long run of leading blanks is refused too.
  std::array<int, 3> info{};
  EXPECT_TRUE(ParseFernInfo("2048 16 1 \r", info));
  EXPECT_EQ(info, (std::array<int, 3>{2048, 16, 1}));
  for (const char* bad : {"", "2048 16 1\r", "x 1 2 ", "2048  1 2 ", "T\r",
                          "                              2048 1 2 "}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseFernInfo(bad, info));
    // The array is shared by all rounds and held 2048 after the good parse, so this shows that a
    // failed parse clears the old result.
    EXPECT_EQ(info[0], 0);
  }
  EXPECT_EQ(FernCommand('I', 250), "I250\r");
  EXPECT_EQ(FernCommand('M'), "M\r");
}

TEST(FernLine, OpenPicksTheSdDeviceAndSendsTheStartUpCommands) {
  Rig r;
  r.ftdi.serials = {"A0001", "SD7777", "SD8888"};
  r.ftdi.answer = [](const std::string& c) { return Instrument(c, 2048); };
  // Open returns false although the instrument is found. Whether it worked is read from
  // FernPresent and DeviceCount.
  EXPECT_FALSE(r.fern->Open());
  EXPECT_EQ(r.ftdi.opened, "SD7777");
  // The search stops at the first serial that starts with SD: index 2 is never asked, and only the
  // chosen device has its description read.
  EXPECT_EQ(r.ftdi.listed, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.ftdi.described, (std::vector<int>{1}));
  EXPECT_EQ(r.ftdi.sent, (std::vector<std::string>{"T\r", "T\r", "E1\r", "R1\r", "I250\r"}));
  EXPECT_EQ(r.ftdi.timeouts, (std::vector<int>{1000}));
  EXPECT_EQ(r.ftdi.latency, 30);
  EXPECT_TRUE(r.s.FernPresent);
  EXPECT_EQ(r.s.DeviceCount, 1);
  EXPECT_EQ(r.s.FernDeviceInfo, (std::array<int, 3>{2048, 7, 9}));
  EXPECT_TRUE(r.boxes.shown.empty());

  // Without an SD serial the last device listed is used.
  Rig last;
  last.ftdi.serials = {"A1", "B2"};
  last.ftdi.answer = [](const std::string& c) { return Instrument(c, 512); };
  last.fern->Open();
  EXPECT_EQ(last.ftdi.opened, "B2");
}

TEST(FernLine, NotFoundCases) {
  struct Case {
    const char* name;
    std::function<void(ScriptedFtdi&)> setup;
    std::vector<std::string> boxes;
  };
  // A driver call that fails adds its own box before the general one. A silent or garbled
  // instrument gives the general box only, since no driver call has failed. Status 18 has no text
  // of its own, so just the operation name appears.
  const std::vector<Case> cases = {
      {"no device", [](ScriptedFtdi& f) { f.serials.clear(); }, {"FERN-Line spectro not found"}},
      {"open refused",
       [](ScriptedFtdi& f) { f.openStatus = 3; },
       {"Open_USB_Device_By_Serial_Number - Device not opened...", "FERN-Line spectro not found"}},
      {"silent", [](ScriptedFtdi&) {}, {"FERN-Line spectro not found"}},
      {"garbled T",
       [](ScriptedFtdi& f) { f.answer = [](const std::string&) { return "?x\r"; }; },
       {"FERN-Line spectro not found"}},
      {"count fails",
       [](ScriptedFtdi& f) { f.countStatus = 18; },
       {"GetFTDeviceCount", "FERN-Line spectro not found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    c.setup(r.ftdi);
    r.fern->Open();
    EXPECT_EQ(r.boxes.shown, c.boxes);
    EXPECT_FALSE(r.s.FernPresent);
    EXPECT_EQ(r.s.DeviceCount, 0);
  }
}

TEST(FernLine, StatusTextsFollowTheOperationName) {
  const std::map<int, std::string> texts = {{1, " - Invalid handle..."},
                                            {2, " - Device not found..."},
                                            {4, " - General IO error..."},
                                            {5, " - Insufficient resources..."},
                                            {7, " - Invalid baud rate..."},
                                            {8, " Device not opened for erase..."},
                                            {9, " Device not opened for write..."},
                                            {10, " - Failed to write..."},
                                            {13, " - EEPROM erase failed..."},
                                            {16, " - Invalid arguments..."},
                                            {17, " - Other error ..."},
                                            {18, ""}};
  for (const auto& [status, text] : texts) {
    Rig r;
    // The reset is a handy place to inject a status because its failure does not stop Open. The
    // instrument still answers, and the box under test is the first one shown.
    r.ftdi.resetStatus = status;
    r.ftdi.answer = [](const std::string& c) { return Instrument(c, 16); };
    r.fern->Open();
    ASSERT_FALSE(r.boxes.shown.empty());
    EXPECT_EQ(r.boxes.shown[0], "FT_ResetDevice" + text);
    EXPECT_TRUE(r.s.FernPresent);  // the step goes on
  }
}

TEST(FernLine, ScanCycleReadsBigEndianFrames) {
  Rig r;
  bool ready = false;
  // `ready` is captured by reference, so flipping it between two polls changes the answer to the
  // next D.
  r.ftdi.answer = [&](const std::string& c) { return Instrument(c, 2048, ready); };
  r.fern->Open();
  r.ftdi.sent.clear();
  r.fern->Trigger();
  RawFrameWords raw{};
  EXPECT_FALSE(r.fern->Poll(raw));  // "BUSY" keeps the scan pending
  ready = true;
  EXPECT_TRUE(r.fern->Poll(raw));
  // One D for each poll, and G only after DONE. Fetching while the instrument is busy would add a
  // second G here.
  EXPECT_EQ(r.ftdi.sent, (std::vector<std::string>{"M\r", "D\r", "D\r", "G\r"}));
  EXPECT_EQ(raw[0], 0x1234);
  EXPECT_EQ(raw[2047], 0x1234 + 2047);
  EXPECT_EQ(r.fern->FrameWords(), 2048);
  // 1000 is set by Open. The frame read raises the timeout to 10000 and must put it back, or later
  // short replies would be waited for ten times as long.
  EXPECT_EQ(r.ftdi.timeouts, (std::vector<int>{1000, 10000, 1000}));
  r.fern->SetIntegrationTime(40);
  EXPECT_EQ(r.ftdi.sent.back(), "I40\r");
}

TEST(FernLine, TriggerNotEchoedAfterFourAttempts) {
  Rig r;
  // Only M gets a wrong echo, so Open still succeeds and the failure belongs to Trigger alone.
  r.ftdi.answer = [](const std::string& c) { return c == "M\r" ? "X\r" : Instrument(c, 64); };
  r.fern->Open();
  r.ftdi.sent.clear();
  r.fern->Trigger();
  EXPECT_EQ(r.ftdi.sent, std::vector<std::string>(4, "M\r"));
  EXPECT_EQ(r.boxes.shown, std::vector<std::string>{"FL data request"});
}

TEST(FernLine, MissingFrameDropsTheInstrument) {
  Rig r;
  r.ftdi.answer = [](const std::string& c) {
    // 64 pixels need 128 bytes, but only 100 arrive. The partial frame must not be handed out as a
    // scan.
    return c == "G\r" ? Instrument(c, 64).substr(0, 100) : Instrument(c, 64);
  };
  r.fern->Open();
  RawFrameWords raw{};
  EXPECT_FALSE(r.fern->Poll(raw));
  EXPECT_EQ(r.boxes.shown,
            std::vector<std::string>{"Win7 critical error\r\rExit then replug FL USB cable"});
  EXPECT_FALSE(r.s.FernPresent);
  r.ftdi.sent.clear();
  // Once FernPresent is false, Trigger and Poll return without touching the line, so the user is
  // not shown the same failure again with every scan.
  r.fern->Trigger();
  EXPECT_FALSE(r.fern->Poll(raw));
  EXPECT_TRUE(r.ftdi.sent.empty());  // nothing more is sent
}

TEST(FernLine, BabblingInstrumentEndsTheLine) {
  Rig r;
  r.ftdi.answer = [](const std::string& c) {
    // A flood with no carriage return never completes a reply. Open has to give up by itself and
    // leave the instrument marked as absent.
    return c == "T\r" ? std::string(100000, 'x') : Instrument(c, 64);
  };
  r.fern->Open();
  EXPECT_FALSE(r.s.FernPresent);
}

}  // namespace
}  // namespace veridan::kvdll
