// Byte access to the I/O ports of the parallel-port and ISA digitizers: immediate reads and
// writes, a list of writes run in one call, and the block input of one frame.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace veridan::kvdll {

// Relative ports are offsets 0..6 in the configured I/O range (portio.ini); absolute ports are
// full I/O addresses (the ISA card's per-channel bases, the parallel port's extended control).
struct PortWrite {
  bool absolute = false;
  int port = 0;
  std::uint8_t value = 0;
  bool operator==(const PortWrite&) const = default;
};

// The port facility cannot be used; the text says why and what the user can do about it.
class PortIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PortIo {
 public:
  virtual ~PortIo() = default;
  // Gains access to the configured range; PortIoError when that is not possible.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // The configured range after opening; false stands for a driver that is not set up.
  virtual bool QueryConfiguration() = 0;
  virtual std::uint8_t Read(bool absolute, int port) = 0;
  virtual void Write(bool absolute, int port, std::uint8_t value) = 0;
  // All writes in order, as one call (one batch per operation).
  virtual void Execute(std::span<const PortWrite> list) = 0;
  // Reads up to `length` bytes of one frame from `port` with the digitizer's input code (1: EPP
  // word cycles, 2: byte pairs in the other parallel mode, 8: ISA word input); the count read.
  virtual int BlockInput(int code, bool absolute, int port, std::uint8_t* bytes, int length) = 0;
};

}  // namespace veridan::kvdll
