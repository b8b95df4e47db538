// Port for writing one byte to an I/O port (the multiplexer's parallel-port data register).
#pragma once

#include <cstdint>

namespace veridan::platform {

class PortOutput {
 public:
  virtual ~PortOutput() = default;
  // A port that cannot be written is not reported: the hardware simply does not move.
  virtual void Write(int port, std::uint8_t value) = 0;
};

}  // namespace veridan::platform
