// Feeds arbitrary device frames and readout settings to the device library's frame conversion
// and finishing chain, as a unit (or a faulty one) could deliver them.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kvdll/src/readout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veridan::kvdll;
  if (size < 16) return 0;
  // The first bytes choose the settings, within and outside their valid ranges.
  ConvertSettings c;
  c.detectorType = static_cast<std::int8_t>(data[0]) % 9;
  c.spectroVer = data[1] % 7;
  c.spectroType = data[2] % 5;
  static const int divisors[] = {4, 8, 16, 32, 64, 0, 3};
  c.xtDivisor = divisors[data[3] % 7];
  c.xtShift = data[4] & 1;
  c.igAvgBuf = data[4] & 2;
  c.hotMapMarker = data[4] & 4;
  FinishSettings f;
  f.channel = 1 + data[5] % 8;
  f.detectorType = c.detectorType;
  f.compensateAsInGaAs = data[6] & 1;
  f.tempComp = data[6] >> 1 & 1;
  f.pixSmoothing = data[7] % 6;
  for (int i = 0; i < 8; ++i) f.hotList[i] = static_cast<std::int8_t>(data[8 + i]) * 17;
  const std::size_t carried = data[4] >> 3;
  data += 16, size -= 16;

  static RawFrameWords raw{}, staging{};
  static Spectrum scan{}, scratch{};
  static DarkTracking dark;
  raw.fill(0);
  std::memcpy(raw.data(), data, std::min(size, sizeof raw));
  FillUncarriedWords(raw, static_cast<int>(carried * 97));
  Accumulation acc;
  acc.scansToAvg = 1 + static_cast<int>(carried % 4);
  ConvertFrame(raw, staging, scan, c, acc);
  FinishSpectrum(scan, scratch, f, dark);
  return 0;
}
