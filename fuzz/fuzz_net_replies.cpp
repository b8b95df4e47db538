// Replies of a network spectrometer server, chunked as the socket may deliver them, through the
// client's state machine and key searches.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/net/client.h"
#include "core/net/protocol.h"

namespace {

// Runs the whole input through the stand-alone readers, then replays it in chunks to a new client,
// ending with a disconnect. The stub link reports itself connected and drops what is sent, and the
// stub host ignores display and timer requests, so the input is the only traffic.
class NullLink : public veridan::net::NetLink {
 public:
  void Connect(const std::string&, int) override {}
  bool IsConnected() const override { return true; }
  void Send(std::string_view) override {}
  void Close() override {}
};

class NullHost : public veridan::net::ClientHost {
 public:
  void SetScanTimerEnabled(bool) override {}
  void SetPollTimer(bool, int) override {}
  void DrawWorkSpectrum() override {}
  void ShowStatus(const std::string&) override {}
  void Repaint() override {}
};

// Time stands still and Wait returns at once, so no run depends on real timing.
class StillClock : public veridan::platform::Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return {}; }
  std::int64_t MonotonicMs() override { return 0; }
  void Wait(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  veridan::net::DataRead d;
  veridan::net::ReadData(all, d);
  (void)veridan::net::ReadDeviceId(all);
  (void)veridan::net::ReadCoefficients(all);

  // Built once and shared by all inputs; whatever a client changes here carries over to the next
  // run.
  static veridan::state::InstrumentState st = [] {
    veridan::state::InstrumentState s;
    s.AllocateStores(false);
    return s;
  }();
  static StillClock clock;
  static NullLink link;
  static NullHost host;
  veridan::net::IpClient client(st, clock, link, host, "/nonexistent");
  client.IpStreaming = true;
  // The first byte chooses the chunk size, so splits land everywhere.
  const std::size_t step = size ? 1 + data[0] % 64 : 1;
  // Starts past the size byte; with 25 bytes and a first byte of 9, the chunks hold 10, 10 and 4.
  for (std::size_t at = 1; at < size; at += step) client.OnRead(all.substr(at, step));
  client.OnDisconnected();
  return 0;
}
