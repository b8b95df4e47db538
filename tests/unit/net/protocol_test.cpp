// Request bytes and the key searches over recorded replies.
#include "core/net/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veridan::net {
namespace {

TEST(NetRequests, BytesAreExactlyAsServersExpect) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {DeviceListRequest(), "GET /spectrometers HTTP/1.1\n\n"},
      {ConfigRequest("0042"), "GET /spectrometers/0042/config HTTP/1.1\n\n"},
      {SpectrumRequest("0042"), "GET /spectrometers/0042/spectrum HTTP/1.1\n\n"},
      {SetParametersRequest("7", Parameters{150, 3, 2, 10}),
       "PUT /spectrometers/7/config HTTP/1.1\r\nContent-Length:60\r\n\n"
       "{\"int_time\":150,\"x_timing\":3,\"x_smooth\":2,\"scans_to_avg\":10}\r\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // The length announced is the body's own, counted here by hand: 15 + 13 + 13 + 18 + 1.
  EXPECT_EQ(
      std::string("{\"int_time\":150,\"x_timing\":3,\"x_smooth\":2,\"scans_to_avg\":10}").size(),
      60u);
}

TEST(NetKeys, DeviceIdIsTheDigitRunTwentyCharactersAfterTheKey) {
  struct Case {
    const char* reply;
    const char* id;
  } cases[] = {
      {"{\n  \"device_ids\": [\n    \"1234567890\"\n  ]\n}", "1234567890"},
      {"{\n  \"device_ids\": [\n    \"12ab\"\n  ]\n}", "12"},
      // Compact JSON puts the id 14 characters after the key: the count still starts at 20.
      {"{\"device_ids\":[\"1234567890\"]}", "7890"},
      {"{\"device_ids\": [\"abc\"]}", ""},
      {"{\"devices\":[\"1\"]}", ""},
      {"\"device_ids\":", ""},  // key at the very end: nothing to read, no overrun
  };
  for (const auto& c : cases) EXPECT_EQ(ReadDeviceId(c.reply), c.id) << c.reply;
}

TEST(NetKeys, CoefficientsConvertToTheProgramsPixelScale) {
  auto c = ReadCoefficients(R"({"coeffs": [0.8, 0.0004, 350.5, 1.6e-9], "x": 1})");
  ASSERT_TRUE(c);
  auto w = ConvertCoefficients(*c);
  EXPECT_DOUBLE_EQ(w.C1, 0.4);
  EXPECT_DOUBLE_EQ(w.C2, 0.0001);
  EXPECT_DOUBLE_EQ(w.C3, 350.5);
  EXPECT_DOUBLE_EQ(w.C4, 2e-10);
  auto negative = ReadCoefficients(R"({"coeffs":[-0.8,-4e-4,350,-1e-9]})");
  ASSERT_TRUE(negative);
  auto n = ConvertCoefficients(*negative);
  EXPECT_DOUBLE_EQ(n.C1, -0.4);
  EXPECT_DOUBLE_EQ(n.C2, -0.0001);
  EXPECT_DOUBLE_EQ(n.C4, 0.0);  // a cubic term is used only when positive
  EXPECT_FALSE(ReadCoefficients(R"({"coeffs":[0.8,oops,350]})"));
  EXPECT_FALSE(ReadCoefficients(R"({"coeffs":[0.8]})"));
  EXPECT_FALSE(ReadCoefficients(R"({"coeffs":[0.8,0.1,3)"));  // cut off
}

// By hand: 350 + 0.4 p + 1e-4 p^2 rises over 0..2050; 350 + 0.4 p - 1e-4 p^2 peaks at
// p = 2000 and falls after it; -0.4 p falls; a zero slope is flat.
TEST(NetKeys, OnlyFiniteRisingAxesAreUsable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    state::WavelengthCoefficients w;
    bool usable;
  } cases[] = {
      {{0.4, 1e-4, 350, 0}, true},     {{0.4, -1e-4, 350, 0}, false},
      {{0.4, -1e-4, 350, 2e-8}, true},  // the cubic term keeps it rising
      {{-0.4, 0, 1200, 0}, false},     {{0, 0, 0, 0}, false},
      {{0, -inf, 1000, 0}, false},     {{0.4, 0, std::nan(""), 0}, false},
      {{1e36, 1e36, 0, 0}, false},  // beyond single precision
  };
  for (const auto& c : cases)
    EXPECT_EQ(UsableCoefficients(c.w), c.usable) << c.w.C1 << " " << c.w.C2 << " " << c.w.C4;
}

TEST(NetKeys, DataKeepsDecimalsSignsAndCountsShortLists) {
  DataRead d;
  ReadData(R"({"data": [12.5, -3, 7e2, 40]})", d);
  EXPECT_EQ(d.count, 4u);
  EXPECT_FALSE(d.complete);
  EXPECT_FLOAT_EQ(d.values[0], 12.5f);
  EXPECT_FLOAT_EQ(d.values[1], -3.0f);
  EXPECT_FLOAT_EQ(d.values[2], 700.0f);
  EXPECT_FLOAT_EQ(d.values[3], 40.0f);

  std::string full = "{\"data\":[";
  for (int i = 0; i < 2048; ++i) full += std::to_string(i) + ".25" + (i < 2047 ? "," : "]");
  ReadData(full + "}", d);
  EXPECT_TRUE(d.complete);
  EXPECT_EQ(d.count, 2048u);
  EXPECT_FLOAT_EQ(d.values[2047], 2047.25f);

  ReadData(R"({"data":[1,2,x,4]})", d);  // a value that is no number ends the list there
  EXPECT_EQ(d.count, 2u);
  EXPECT_FALSE(d.complete);
  ReadData("{\"data\":[1,2,3", d);  // never closed
  EXPECT_FALSE(d.complete);
  std::string extra = full.substr(0, full.size() - 1) + ",5]";  // 2049 values
  ReadData(extra, d);
  EXPECT_FALSE(d.complete);
  EXPECT_EQ(d.count, 2048u);
}

}  // namespace
}  // namespace veridan::net
