// The PB300 parallel-port digitizer and the IB300 ISA card: the port sequences of open,
// integration time, trigger, ready poll, frame read and close.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "../device_library_state.h"
#include "../messages.h"
#include "port_io.h"
#include "transport.h"

namespace veridan::kvdll {

// A frame's block input: 2052 16-bit words.
inline constexpr int kPortFrameWords = 2052;
inline constexpr int kPortFrameBytes = 2 * kPortFrameWords;

// Multiplexer codes of a parallel-port channel (0-based index k).
inline std::uint8_t MuxCodeM4(int k) {
  return static_cast<std::uint8_t>((~k * 16) & 0xFF);
}
inline std::uint8_t MuxCodeM3(int k) {
  return static_cast<std::uint8_t>(((~k) & 7) * 16);
}

class PortIoTransport : public Transport {
 public:
  // `registryBase`: the parallel port base from portio.ini, absent when the file has none.
  PortIoTransport(DeviceLibraryState& state, PortIo& io, MessageSink& messages,
                  std::optional<int> registryBase);
  ~PortIoTransport() override;

  bool Open() override;
  void Close() override;
  void Trigger() override;
  bool Poll(RawFrameWords& raw) override;
  int FrameWords() const override { return kSpectrumLength; }
  void AbandonPoll() override {}
  void SetIntegrationTime(int ms) override;
  void Command(const std::array<std::uint8_t, 4>&) override {}
  bool EeRead(std::uint16_t, std::uint8_t*) override { return false; }
  bool EeWrite(std::uint16_t, const std::uint8_t*) override { return false; }

  bool IsOpen() const { return open_; }

 private:
  bool Isa() const { return state_.SpectroType == 2; }
  int IsaBaseOf(int channel) const;
  void Queue(int port, int value, bool absolute = false);
  void ExecuteList();

  DeviceLibraryState& state_;
  PortIo& io_;
  MessageSink& messages_;
  std::optional<int> registryBase_;
  bool open_ = false;
  // Eight ISA channels of nine writes each is the longest list.
  std::array<PortWrite, 96> list_{};
  std::size_t listLength_ = 0;
  std::array<std::uint8_t, kPortFrameBytes> block_{};
};

}  // namespace veridan::kvdll
