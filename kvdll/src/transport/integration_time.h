// The integration-time request (0xB4) payload.
#pragma once

#include <array>
#include <cstdint>

namespace veridan::kvdll {

struct EncodedTime {
  int time = 0;  // the value carried, before truncation to 16 bits
  std::uint8_t code = 0;
};

// Short times are sent in 1/31 ms steps (code 1), normal ones in ms (0x1F, or 0x20 for the
// version-1 digitizer's shortest times) and very long ones in 8 ms steps (0xFA).
EncodedTime EncodeIntegrationTime(int ms, int spectroVer);

// How long a unit told `e` exposes, in microseconds (16-bit truncation included).
std::int64_t ExposureMicroseconds(const EncodedTime& e);

// The six bytes of request 0xB4: time high, time low, divisor, code, two reserved.
std::array<std::uint8_t, 6> IntegrationTimeRequest(int ms, int spectroVer, int xtDivisor);

}  // namespace veridan::kvdll
