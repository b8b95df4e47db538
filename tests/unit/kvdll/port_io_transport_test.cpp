// The port sequences of the parallel-port and ISA digitizers, byte for byte, against a port
// facility that records what it is asked.
#include "kvdll/src/transport/port_io_transport.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "kvdll/src/device_library.h"

namespace veridan::kvdll {
namespace {

// Compares the port traffic of PortIoTransport with literal sequences, then runs a DeviceLibrary
// on top of the same transport. The fake port facility keeps separate logs for status reads,
// immediate writes, batched lists and block reads, so a test can tell one Execute call from loose
// writes. Rig ties the device state, that facility, the message log and the configured port base
// together. Tests fill the state first, then open the transport, then compare the logs.
PortWrite W(int offset, int value) {
  return {false, offset, static_cast<std::uint8_t>(value)};
}
// The flag marks a full port number: A(771, 62) addresses port 771 itself, while W(3, 62) is an
// offset that still needs the base.
PortWrite A(int port, int value) {
  return {true, port, static_cast<std::uint8_t>(value)};
}

class RecordingPortIo : public PortIo {
 public:
  // Throws before counting, so opens holds successful calls only.
  void Open() override {
    if (!openError.empty()) throw PortIoError(openError);
    ++opens;
  }
  void Close() override { ++closes; }
  bool QueryConfiguration() override { return configured; }
  // Logs the access first, with 0 in the value slot, then picks the answer. The port set in
  // ecrPort has its own value and takes nothing from the queue, so scripted status bytes stay in
  // step with the status polls. An exhausted queue reads as 0.
  std::uint8_t Read(bool absolute, int port) override {
    reads.push_back({absolute, port, 0});
    if (absolute && port == ecrPort) return ecrValue;
    if (readValues.empty()) return 0;
    const std::uint8_t v = readValues.front();
    readValues.pop_front();
    return v;
  }
  void Write(bool absolute, int port, std::uint8_t value) override {
    immediate.push_back({absolute, port, value});
  }
  void Execute(std::span<const PortWrite> list) override {
    lists.emplace_back(list.begin(), list.end());
  }
  // The block code is logged in the value slot. Word w is filled with w % 256 in its low byte and
  // 0x12 in its high byte, so word 5 reads 5 + 0x1200 = 4613 and swapped bytes would show. Setting
  // blockBytes below the requested length imitates a short transfer.
  int BlockInput(int code, bool absolute, int port, std::uint8_t* bytes, int length) override {
    blocks.push_back({absolute, port, static_cast<std::uint8_t>(code)});
    const int n = std::min(length, blockBytes);
    for (int i = 0; i < n; ++i)
      bytes[i] = static_cast<std::uint8_t>(i % 2 == 1 ? 0x12 : i / 2 % 256);
    return n;
  }

  std::string openError;
  bool configured = true;
  int ecrPort = -1;
  std::uint8_t ecrValue = 0;
  std::deque<std::uint8_t> readValues;
  int blockBytes = kPortFrameBytes;
  int opens = 0, closes = 0;
  // The three logs share one record type, but the value slot differs: 0 for a read, the byte sent
  // for a write, the code for a block.
  std::vector<PortWrite> reads, immediate, blocks;
  std::vector<std::vector<PortWrite>> lists;
};

class RecordingMessages : public MessageSink {
 public:
  Answer Show(BoxKind, const std::string& text, Buttons) override {
    shown.push_back(text);
    return Answer::Ok;
  }
  std::vector<std::string> shown;
};

struct Rig {
  DeviceLibraryState s;
  RecordingPortIo io;
  RecordingMessages messages;
  // The port base, or empty when the registry gives none. Tests that want the fallback reset it
  // before building the transport.
  std::optional<int> registry = 632;
  // Declared last, so it is destroyed first, while the state, port facility and messages it was
  // built with still exist.
  std::unique_ptr<PortIoTransport> t;
  Rig(int type, int ver, int bus = 1) {
    s.SpectroType = type;
    s.SpectroVer = ver;
    s.SpectroBus = bus;
  }
  // Drops the immediate writes of the opening sequence, so a test sees only what follows. The
  // batched lists are not cleared, so their checks also prove that opening queues none. Tests of
  // the opening itself build the transport directly.
  PortIoTransport& Open() {
    t = std::make_unique<PortIoTransport>(s, io, messages, registry);
    t->Open();
    io.immediate.clear();
    return *t;
  }
};

// Each channel lowers the high nibble by one: channel index 7 gives 0xF0 - 7 * 16 = 0x80 and 0x70
// - 7 * 16 = 0x00. The low nibble stays free for the values the sequences add, such as 0x70 + 7 =
// 0x77.
TEST(PortIoTransport, MultiplexerCodes) {
  EXPECT_EQ(MuxCodeM4(0), 0xF0);
  EXPECT_EQ(MuxCodeM3(0), 0x70);
  EXPECT_EQ(MuxCodeM4(1), 0xE0);
  EXPECT_EQ(MuxCodeM3(1), 0x60);
  EXPECT_EQ(MuxCodeM4(2), 0xD0);
  EXPECT_EQ(MuxCodeM3(2), 0x50);
  EXPECT_EQ(MuxCodeM4(7), 0x80);
  EXPECT_EQ(MuxCodeM3(7), 0x00);
}

// Here t is the time in ms and selected is zero-based, so 2 picks the third channel.
struct RateCase {
  const char* name;
  int type, ver, t, selected, channels, divisor;
  std::vector<PortWrite> expected;
};

// Two-byte values go out low byte first: 300 ms is 44 + 1 * 256, and the pair 208, 32 is 8400. For
// 1 ms the time goes out as 2 with the pair 160, 15 (4000), the same product as 1 * 8000. The ISA
// version 2 row expects both channels to be programmed, at 768 and 784, although only one is
// selected.
TEST(PortIoTransport, IntegrationTimeListsAsOneCall) {
  const std::vector<RateCase> cases = {
      {"type 0, 300 ms: bytes 44 and 1",
       0,
       0,
       300,
       0,
       1,
       4,
       {W(4, 31), W(3, 62), W(4, 28), W(3, 44), W(3, 1), W(4, 31), W(3, 126), W(4, 29), W(3, 2),
        W(3, 0)}},
      {"type 1 version 0, channel 3 uses m4 0xD0",
       1,
       0,
       100,
       2,
       3,
       4,
       {W(2, 0), W(4, 116), W(2, 4), W(4, 0xD7), W(3, 62), W(4, 0xD4), W(3, 100), W(3, 0),
        W(4, 0xD7), W(3, 126), W(4, 0xD5), W(3, 2), W(3, 0)}},
      {"type 1 version 1, 3 ms: A 208, B 32",
       1,
       1,
       3,
       0,
       1,
       8,
       {W(2, 0), W(4, 116), W(2, 4), W(4, 0x77), W(3, 62), W(4, 0x74), W(3, 208), W(3, 32),
        W(4, 0x77), W(3, 124), W(4, 0x75), W(3, 3), W(3, 0), W(4, 0x77), W(3, 190), W(4, 0x76),
        W(3, 8), W(3, 0)}},
      {"type 1 version 2, 1 ms: A 160, B 15, time 2 0",
       1,
       2,
       1,
       0,
       1,
       4,
       {W(2, 0), W(4, 116), W(2, 4), W(4, 0x77), W(3, 62), W(4, 0x74), W(3, 160), W(3, 15),
        W(4, 0x77), W(3, 124), W(4, 0x75), W(3, 2), W(3, 0), W(4, 0x77), W(3, 190), W(4, 0x76),
        W(3, 4), W(3, 0)}},
      {"type 1 version 3, channel 3, 1000 ms: m3 0x50, A 64 B 31",
       1,
       3,
       1000,
       2,
       3,
       16,
       {W(2, 0), W(4, 116), W(2, 4), W(4, 0x57), W(3, 62), W(4, 0x54), W(3, 64), W(3, 31),
        W(4, 0x57), W(3, 124), W(4, 0x55), W(3, 0xE8), W(3, 3), W(4, 0x57), W(3, 190), W(4, 0x56),
        W(3, 16), W(3, 0)}},
      {"ISA version 0: relative",
       2,
       0,
       258,
       0,
       2,
       4,
       {W(3, 62), W(0, 2), W(0, 1), W(3, 126), W(1, 2), W(1, 0)}},
      {"ISA version 2, two channels, 3 ms",
       2,
       2,
       3,
       1,
       2,
       32,
       {A(771, 62), A(768, 208), A(768, 32), A(771, 124), A(769, 3), A(769, 0), A(771, 190),
        A(770, 32), A(770, 0), A(787, 62), A(784, 208), A(784, 32), A(787, 124), A(785, 3),
        A(785, 0), A(787, 190), A(786, 32), A(786, 0)}},
      {"ISA version 4, 500 ms",
       2,
       4,
       500,
       0,
       1,
       4,
       {A(771, 62), A(768, 64), A(768, 31), A(771, 124), A(769, 0xF4), A(769, 1), A(771, 190),
        A(770, 4), A(770, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(c.type, c.ver);
    r.s.SelectedDevice = c.selected;
    r.s.NumChans = c.channels;
    r.s.XtDivisor = c.divisor;
    // Indexed by one-based channel number, so entry 0 is a filler and the first channel uses 768.
    r.s.IsaBase = {0, 768, 784, 800, 816, 832, 848, 864, 880};
    r.Open().SetIntegrationTime(c.t);
    // The whole sequence must arrive in one Execute call, with nothing written outside it.
    ASSERT_EQ(r.io.lists.size(), 1u);
    EXPECT_EQ(r.io.lists[0], c.expected);
    EXPECT_TRUE(r.io.immediate.empty());
  }
}

// The multiplexer code carries through the sequence: channel index 1 on version 0 starts with 0xE0
// + 3 and ends with 0xE0 + 15. The ISA unit instead gets two immediate writes at its own base + 4,
// here 784 + 4 = 788, and no list.
TEST(PortIoTransport, TriggerSequences) {
  {
    Rig r(0, 0);
    r.Open().Trigger();
    EXPECT_EQ(r.io.lists, (std::vector<std::vector<PortWrite>>{{W(4, 27), W(2, 20), W(4, 255)}}));
  }
  {
    Rig r(1, 0);
    r.s.SelectedDevice = 1;
    r.Open().Trigger();
    EXPECT_EQ(r.io.lists,
              (std::vector<std::vector<PortWrite>>{{W(4, 0xE3), W(2, 20), W(4, 0xEF)}}));
  }
  {
    Rig r(1, 2);
    r.s.SelectedDevice = 2;
    r.Open().Trigger();
    EXPECT_EQ(r.io.lists,
              (std::vector<std::vector<PortWrite>>{{W(4, 0x53), W(2, 4), W(4, 0x50 + 143)}}));
  }
  {
    Rig r(2, 2);
    r.s.IsaBase[2] = 784;
    r.s.SelectedDevice = 1;
    r.Open().Trigger();
    EXPECT_TRUE(r.io.lists.empty());
    EXPECT_EQ(r.io.immediate, (std::vector<PortWrite>{A(788, 0), A(788, 12)}));
  }
}

TEST(PortIoTransport, ReadyPollAndFrameRead) {
  RawFrameWords raw{};
  for (int bus : {0, 1}) {
    SCOPED_TRACE(bus);
    Rig r(1, 2, bus);
    r.s.SelectedDevice = 2;
    auto& t = r.Open();
    // 0xBF has every bit but bit 6, and 0x40 has only that one, so no other bit can decide
    // readiness.
    r.io.readValues = {0xBF, 0x40};
    EXPECT_FALSE(t.Poll(raw));  // bit 6 clear
    EXPECT_TRUE(r.io.blocks.empty());
    EXPECT_TRUE(t.Poll(raw));
    EXPECT_EQ(r.io.reads, (std::vector<PortWrite>{W(1, 0), W(1, 0)}));
    // A single write although there were two polls: the channel is switched for the read only once
    // the status says ready.
    EXPECT_EQ(r.io.immediate, (std::vector<PortWrite>{W(2, 0x57)}));
    EXPECT_EQ(r.io.blocks, (std::vector<PortWrite>{W(4, bus == 1 ? 1 : 2)}));
    // Little-endian words: byte 2w is the low byte.
    EXPECT_EQ(raw[5], 5 + 0x12 * 256);
    EXPECT_EQ(raw[2050], (2050 % 256) + 0x12 * 256);
  }
  {
    Rig r(2, 2);
    r.s.IsaBase[1] = 800;
    auto& t = r.Open();
    // Polarity is reversed on ISA: a set bit 3 (0x08) means not ready, and 0xF7, with just that
    // bit clear, means ready.
    r.io.readValues = {0x08, 0xF7};
    EXPECT_FALSE(t.Poll(raw));
    EXPECT_TRUE(t.Poll(raw));
    EXPECT_EQ(r.io.reads, (std::vector<PortWrite>{A(805, 0), A(805, 0)}));
    EXPECT_EQ(r.io.immediate, (std::vector<PortWrite>{A(804, 119)}));
    EXPECT_EQ(r.io.blocks, (std::vector<PortWrite>{A(806, 8)}));
  }
}

// With no scripted status the port reads 0, which this type takes as ready, so the first poll goes
// straight to the block read. Losing one word and receiving nothing at all must end in the same
// error.
TEST(PortIoTransport, ShortBlockIsAnInputError) {
  for (int shortBy : {2, kPortFrameBytes}) {
    Rig r(2, 2);
    r.io.blockBytes = kPortFrameBytes - shortBy;
    auto& t = r.Open();
    RawFrameWords raw{};
    try {
      t.Poll(raw);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "KVDriver ai error");
    }
  }
}

TEST(PortIoTransport, OpenSequences) {
  {
    Rig r(0, 0);
    r.t = std::make_unique<PortIoTransport>(r.s, r.io, r.messages, r.registry);
    EXPECT_TRUE(r.t->Open());
    EXPECT_EQ(r.io.immediate, (std::vector<PortWrite>{W(2, 4), W(4, 0)}));
  }
  {
    // SetEPP: the extended control register at base + 0x402 keeps its low five bits.
    Rig r(1, 2);
    r.s.SetEPP = 1;
    r.s.NumChans = 3;
    r.io.ecrPort = 632 + 0x402;
    // 0x35 & 0x1F is 0x15, and with the top bit set the write back becomes 0x95.
    r.io.ecrValue = 0x35;
    r.t = std::make_unique<PortIoTransport>(r.s, r.io, r.messages, r.registry);
    r.t->Open();
    EXPECT_EQ(r.io.immediate,
              (std::vector<PortWrite>{W(2, 11), A(1658, 0x95), W(2, 232), W(2, 236)}));
    EXPECT_TRUE(r.messages.shown.empty());
    EXPECT_EQ(r.s.DeviceCount, 3);
  }
  {
    Rig r(1, 2);
    r.s.SetEPP = 1;
    r.registry.reset();
    r.io.ecrPort = 888 + 0x402;  // not where the default base points
    r.t = std::make_unique<PortIoTransport>(r.s, r.io, r.messages, r.registry);
    r.t->Open();
    EXPECT_EQ(r.messages.shown, std::vector<std::string>{"KVDLL: Registry read portIO config"});
    // The read goes to 632 + 0x402 = 1658, so 632 is also the base used when the registry has
    // none.
    EXPECT_EQ(r.io.reads, (std::vector<PortWrite>{A(1658, 0)}));
  }
}

TEST(PortIoTransport, OpenFailures) {
  {
    Rig r(1, 2);
    r.io.configured = false;
    r.t = std::make_unique<PortIoTransport>(r.s, r.io, r.messages, r.registry);
    // The inner handler checks the text and rethrows, because EXPECT_THROW alone checks only the
    // type.
    EXPECT_THROW(
        {
          try {
            r.t->Open();
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "KVDriver ac error");
            throw;
          }
        },
        std::runtime_error);
    EXPECT_FALSE(r.t->IsOpen());
  }
  {
    Rig r(2, 2);
    r.io.openError = "No permission for the I/O ports at 0x300.";
    r.t = std::make_unique<PortIoTransport>(r.s, r.io, r.messages, r.registry);
    EXPECT_THROW(r.t->Open(), PortIoError);
    // The facility's own text is shown unchanged, and the exception still reaches the caller.
    EXPECT_EQ(r.messages.shown, std::vector<std::string>{r.io.openError});
  }
}

TEST(PortIoTransport, CloseWritesIdleValue) {
  for (int type : {0, 1, 2}) {
    Rig r(type, 2);
    r.Open().Close();
    EXPECT_EQ(r.io.immediate, (std::vector<PortWrite>{type == 2 ? W(4, 0) : W(2, 4)}));
    EXPECT_EQ(r.io.closes, 1);
    r.t->Close();  // once only
    EXPECT_EQ(r.io.closes, 1);
  }
}

// Time stands still, so no scan here can reach its deadline.
class FixedClock : public Clock {
 public:
  int SecondOfHour() override { return 100; }
};

class FixedSettings : public SettingsStore {
 public:
  common::DeviceLibrarySettings Read() override { return cfg; }
  HotPixelMap ReadHotPixelMap() override { return {}; }
  void WriteUsbPath(int, const std::string&) override {}
  void EraseUsbPaths() override {}
  common::DeviceLibrarySettings cfg;
};

// Init must program all three channels, one list each, and leave the first one selected. Entry 3
// of a list is the multiplexer write, which names the channel, and entry 11 is the low byte of the
// time.
TEST(PortIoTransport, LibraryOpenGivesEveryParallelChannelItsTime) {
  FixedClock clock;
  RecordingMessages messages;
  FixedSettings settings;
  settings.cfg.SpectroBus = 1;
  settings.cfg.SpectroType = 1;
  settings.cfg.SpectroVer = 2;
  settings.cfg.NumChans = 3;
  settings.cfg.DataSampleFreq = 50;
  // Declared before the library, so it outlives the transport that uses it.
  RecordingPortIo io;
  DeviceLibrary lib(clock, messages, settings,
                    [&](DeviceLibraryState& s, const common::DeviceLibrarySettings&) {
                      Backend b;
                      b.transport = std::make_unique<PortIoTransport>(s, io, messages, 632);
                      return b;
                    });
  lib.Init();
  ASSERT_EQ(io.lists.size(), 3u);
  const int m3[] = {0x70, 0x60, 0x50};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(io.lists[k][3], W(4, m3[k] + 7));
    EXPECT_EQ(io.lists[k][11], W(3, 50));
  }
  EXPECT_EQ(lib.State().SelectedDevice, 0);
  EXPECT_EQ(lib.DevCount(), 3);

  // A short block reaches the caller of the scan and ends the acquisition.
  io.readValues = {0x40};
  io.blockBytes = 100;
  float* out = nullptr;
  EXPECT_THROW(lib.Scan(1, &out), std::runtime_error);
  EXPECT_FALSE(lib.State().ScanActive);
}

}  // namespace
}  // namespace veridan::kvdll
