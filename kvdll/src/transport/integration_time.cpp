// Integration-time encoding of request 0xB4.
#include "integration_time.h"

#include <cstdlib>

namespace veridan::kvdll {

// Turns an exposure in milliseconds into a count and a unit code, packs both into the request
// bytes, and converts them back into the time really exposed. Packing and converting back both use
// the low 16 bits of the count, so they agree.
EncodedTime EncodeIntegrationTime(int ms, int spectroVer) {
  EncodedTime e{ms, 0};
  if (spectroVer == 1 && ms <= 4) {
    e.code = 0x20;
  } else if (ms > 8) {
    e.code = 0x1F;
  } else {
    e.code = 1;
    if (ms == 1) {
      e.time = 33;
    } else if (ms >= 2) {
      // 8 ms becomes 248 steps, while 9 ms is already sent as plain milliseconds.
      e.time = ms * 31;
    } else {
      // |INT_MIN| does not exist; the largest magnitude is as good as any for a nonsense time.
      e.time = ms == -2147483647 - 1 ? 2147483647 : std::abs(ms);
    }
  }
  if (e.time > 65535) {
    // 80000 ms does not fit 16 bits and is sent as 10000 steps of 8 ms.
    e.time /= 8;
    e.code = 0xFA;
  }
  return e;
}

std::int64_t ExposureMicroseconds(const EncodedTime& e) {
  const std::int64_t carried = static_cast<std::int64_t>(static_cast<unsigned>(e.time) & 0xFFFFu);
  switch (e.code) {
    case 1:
      return carried * 1000 / 31;
    case 0xFA:
      return carried * 8000;
    default:
      return carried * 1000;
  }
}

std::array<std::uint8_t, 6> IntegrationTimeRequest(int ms, int spectroVer, int xtDivisor) {
  const EncodedTime e = EncodeIntegrationTime(ms, spectroVer);
  const unsigned low16 = static_cast<unsigned>(e.time) & 0xFFFFu;
  return {static_cast<std::uint8_t>(low16 >> 8),
          static_cast<std::uint8_t>(low16 & 0xFF),
          static_cast<std::uint8_t>(xtDivisor),
          e.code,
          0,
          0};
}

}  // namespace veridan::kvdll
