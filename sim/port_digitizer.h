// A simulated PB300 parallel-port digitizer or IB300 ISA card: decodes the port sequences the
// device library writes, exposes after the integration time it was told, and delivers frames
// of the current scene through the block input.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kvdll/src/transport/port_io.h"

namespace veridan::sim {

struct PortDigitizerOptions {
  bool isa = false;
  int spectroType = 1;       // 0 or 1: parallel port; 2: ISA
  int spectroVer = 2;        // the digitizer model (0: the first one; 1..4 KD models)
  int configuredBase = 632;  // the range relative offsets address (portio.ini)
  std::array<int, 9> isaBase{0, 768, 784, 800, 816, 832, 848, 864, 880};
  int channels = 1;
};

// How many leading dummy words a frame of this digitizer carries at a detector-clock divisor
// (the clock decides where the first real pixel lands, as on the USB units).
int PortDummyWords(int spectroVer, int divisor);

class SimPortDigitizer : public kvdll::PortIo {
 public:
  explicit SimPortDigitizer(PortDigitizerOptions options);

  void Open() override;
  void Close() override { open_ = false; }
  bool QueryConfiguration() override { return open_; }
  std::uint8_t Read(bool absolute, int port) override;
  void Write(bool absolute, int port, std::uint8_t value) override;
  void Execute(std::span<const kvdll::PortWrite> list) override;
  int BlockInput(int code, bool absolute, int port, std::uint8_t* bytes, int length) override;

  // What it was told, per channel 1..8.
  double IntegrationMs(int channel) const { return ch_[Index(channel)].integrationMs; }
  int Divisor(int channel) const { return ch_[Index(channel)].divisor; }
  int Triggers(int channel) const { return ch_[Index(channel)].triggers; }
  std::uint64_t FramesSent(int channel) const { return ch_[Index(channel)].frames; }
  std::uint8_t ExtendedControl() const { return ecr_; }
  // Fail opening, as a missing permission does.
  bool refuseOpen = false;

 private:
  struct Channel {
    double integrationMs = 100.0;
    int divisor = 4;
    int command = 0;
    std::array<std::uint8_t, 2> bytes{};
    int byteCount = 0;
    int triggers = 0;
    bool exposing = false;
    double readyAtMs = 0.0;
    std::uint64_t frames = 0;
  };
  static int Index(int channel) { return channel < 1 || channel > 8 ? 0 : channel - 1; }
  int IsaChannelAt(int address) const;
  void ParallelWrite(int offset, std::uint8_t value);
  void IsaWrite(int address, std::uint8_t value);
  void StoreByte(Channel& c, int reg, std::uint8_t value);
  void Start(int index);
  bool Ready(int index) const;
  int DeliverFrame(int index, std::uint8_t* bytes, int length);

  PortDigitizerOptions o_;
  bool open_ = false;
  std::array<Channel, 8> ch_{};
  int reg_ = 0;
  int regChannel_ = 0;
  int lastStarted_ = 0;
  std::uint8_t ecr_ = 0x35;
  std::array<std::uint16_t, 2052> words_{};
};

}  // namespace veridan::sim
