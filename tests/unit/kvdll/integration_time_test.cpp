// Integration-time encoding of the 0xB4 request and the slow-clock rescaling.
#include "kvdll/src/transport/integration_time.h"

#include <gtest/gtest.h>

#include "kvdll/src/device_library.h"

namespace veridan::kvdll {
namespace {

// Holds tables of worked values for turning a requested time in milliseconds into a step count
// with a unit code, for the microseconds that pair stands for, for the request bytes that carry
// it, and for the shortening under slower clocks. The encoder's result is fed straight into
// ExposureMicroseconds, so those two must change together. Every row is independent and prints its
// input when it fails.
TEST(EncodeIntegrationTime, Table) {
  struct Case {
    int ms, ver, time;
    std::uint8_t code;
  };
  const Case cases[] = {
      {1, 4, 33, 1},       {2, 4, 62, 1},           {8, 4, 248, 1},         {9, 4, 9, 0x1F},
      {100, 4, 100, 0x1F}, {65535, 4, 65535, 0x1F}, {65536, 4, 8192, 0xFA}, {70000, 4, 8750, 0xFA},
      {3, 1, 3, 0x20},     {4, 1, 4, 0x20},         {5, 1, 155, 1},         {0, 4, 0, 1},
      {-5, 4, 5, 1},       {0, 1, 0, 0x20},
  };
  for (const auto& c : cases) {
    const EncodedTime e = EncodeIntegrationTime(c.ms, c.ver);
    EXPECT_EQ(e.time, c.time) << c.ms << " ms, version " << c.ver;
    EXPECT_EQ(e.code, c.code) << c.ms << " ms, version " << c.ver;
  }
}

// The first row shows the truncation: 33 * 1000 / 31 is 1064.5, which is expected as 1064.
TEST(ExposureMicroseconds, WhatTheUnitWasTold) {
  struct Case {
    int ms, spectroVer;
    std::int64_t us;
  } cases[] = {
      {1, 2, 1064},         // 33 steps of 1/31 ms
      {5, 2, 5000},         // 155/31 ms
      {8, 2, 8000},         // 248/31 ms
      {9, 2, 9000},         // whole ms
      {3, 1, 3000},         // the version-1 digitizer's short times are whole ms
      {70000, 2, 70000000}  // 8750 steps of 8 ms
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExposureMicroseconds(EncodeIntegrationTime(c.ms, c.spectroVer)), c.us) << c.ms;
  }
}

TEST(IntegrationTimeRequest, BytesAreHighLowDivisorCode) {
  const auto b = IntegrationTimeRequest(70000, 4, 16);  // 8750 = 0x222E
  EXPECT_EQ(b, (std::array<std::uint8_t, 6>{0x22, 0x2E, 16, 0xFA, 0, 0}));
  const auto small = IntegrationTimeRequest(8, 4, 4);  // 248 = 0x00F8
  EXPECT_EQ(small, (std::array<std::uint8_t, 6>{0x00, 0xF8, 4, 1, 0, 0}));
}

// The floor equals the divisor: 25 ms at 16 gives 15 and is raised to 16, and 40 ms at 32 gives 22
// and is raised to 32. Divisors 4 and 64 leave the time alone.
TEST(RescaleForSlowClock, FactorsAndFloors) {
  struct Case {
    int ms, divisor, sent;
  };
  const Case cases[] = {{100, 8, 72},  {10, 8, 8},   {100, 16, 60}, {25, 16, 16},
                        {100, 32, 55}, {40, 32, 32}, {100, 4, 100}, {100, 64, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(RescaleForSlowClock(c.ms, c.divisor), c.sent) << c.ms << " ms / " << c.divisor;
  }
}

}  // namespace
}  // namespace veridan::kvdll
