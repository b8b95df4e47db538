// Replies of the FERN-Line instrument and the port digitizers, from the fuzzer's bytes: the
// "T" parser, a whole open-trigger-poll-frame cycle over a bridge that answers with the input,
// and the port transport's ready poll and block input over ports that read the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kvdll/src/transport/fernline_transport.h"
#include "kvdll/src/transport/port_io_transport.h"

namespace {

using namespace veridan::kvdll;

class Silent : public MessageSink {
 public:
  Answer Show(BoxKind, const std::string&, Buttons) override { return Answer::Ok; }
};

// Every command is answered by the next slice of the input (its first byte gives the length).
class InputFtdi : public FtdiDriver {
 public:
  InputFtdi(const std::uint8_t* d, std::size_t n) : in_(reinterpret_cast<const char*>(d), n) {}
  int DeviceCount(int& c) override {
    c = 1;
    return 0;
  }
  int SerialNumber(int, std::string& s) override {
    s = "SD1";
    return 0;
  }
  int Description(int, std::string& s) override {
    s = "fuzz";
    return 0;
  }
  int OpenBySerial(const std::string&) override { return 0; }
  int Close() override { return 0; }
  int ResetDevice() override { return 0; }
  int PurgeReceive() override { return 0; }
  int PurgeTransmit() override { return 0; }
  int SetTimeouts(int, int) override { return 0; }
  int SetLatencyTimer(int) override { return 0; }
  int Write(const std::uint8_t*, int n, int& w) override {
    w = n;
    if (!in_.empty()) {
      const std::size_t len =
          std::min<std::size_t>(static_cast<unsigned char>(in_[0]) * 32u, in_.size() - 1);
      rx_.append(in_.substr(1, len));
      in_.remove_prefix(1 + len);
    }
    return 0;
  }
  int QueueStatus(int& n) override {
    n = static_cast<int>(rx_.size());
    return 0;
  }
  int Read(std::uint8_t* d, int n, int& got) override {
    got = std::min<int>(n, static_cast<int>(rx_.size()));
    std::copy_n(rx_.begin(), got, d);
    rx_.erase(0, static_cast<std::size_t>(got));
    return 0;
  }

 private:
  std::string_view in_;
  std::string rx_;
};

class InputPorts : public PortIo {
 public:
  InputPorts(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  void Open() override {}
  void Close() override {}
  bool QueryConfiguration() override { return true; }
  std::uint8_t Read(bool, int) override { return n_ > 0 ? d_[pos_++ % n_] : 0; }
  void Write(bool, int, std::uint8_t) override {}
  void Execute(std::span<const PortWrite>) override {}
  int BlockInput(int, bool, int, std::uint8_t* bytes, int length) override {
    const int count = n_ > 0 ? (d_[pos_++ % n_] * 37) % (length + 1) : 0;
    for (int i = 0; i < count; ++i) bytes[i] = n_ > 0 ? d_[(pos_ + i) % n_] : 0;
    return count;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<int, 3> info{};
  ParseFernInfo(std::string_view(reinterpret_cast<const char*>(data), size), info);

  Silent silent;
  {
    DeviceLibraryState s;
    InputFtdi ftdi(data, size);
    auto t = std::chrono::steady_clock::time_point{};
    FernLineTransport fern(
        s, ftdi, silent, [](std::chrono::microseconds) {},
        [&t] { return t += std::chrono::milliseconds(50); });
    fern.Open();
    RawFrameWords raw{};
    for (int i = 0; i < 3; ++i) {
      fern.Trigger();
      fern.Poll(raw);
    }
  }
  for (int type : {1, 2}) {
    DeviceLibraryState s;
    s.SpectroType = type;
    InputPorts ports(data, size);
    PortIoTransport t(s, ports, silent, 632);
    t.Open();
    RawFrameWords raw{};
    for (int i = 0; i < 3; ++i) {
      t.Trigger();
      try {
        t.Poll(raw);
      } catch (const std::runtime_error&) {
        // "KVDriver ai error" is the expected answer to a short block.
      }
    }
  }
  return 0;
}
