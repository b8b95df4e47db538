// The conversion reader: its fast path for the program's own lines gives exactly the floats
// of the general reader, and it keeps the program's reading rules.
#include "core/files/spectrum_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace veridan::files {
namespace {

// Every E5 mantissa at every exponent the fast path takes (and the ones around it), in
// files of 2051 lines, against the general reader and against strtod.
TEST(SpectrumData, FastLinesReadExactlyLikeTheGeneralReader) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<unsigned> wave(0, 9999999);
  char line[64];
  for (int exponent = -5; exponent <= 13; ++exponent) {
    std::string text = "\" File: x\r\n";
    int lines = 0;
    const auto check = [&] {
      const auto fast = ParseSpectrumText(text, SpectrumKind::Scope, true);
      const auto slow = ParseSpectrumText(text, SpectrumKind::Scope, false);
      ASSERT_TRUE(fast.data && slow.data) << fast.error << slow.error;
      ASSERT_EQ(fast.data->x.size(), slow.data->x.size());
      EXPECT_EQ(std::memcmp(fast.data->x.data(), slow.data->x.data(), 4 * fast.data->x.size()), 0);
      EXPECT_EQ(std::memcmp(fast.data->y.data(), slow.data->y.data(), 4 * fast.data->y.size()), 0)
          << "exponent " << exponent;
      text = "\" File: x\r\n";
      lines = 0;
    };
    for (unsigned m = 0; m < 100000; ++m) {
      const unsigned w = wave(rng);
      std::snprintf(line, sizeof line, "%u.%02u  %s%u.%04uE%c%03d\r\n", w / 100, w % 100,
                    (m & 1) ? "-" : "", m / 10000, m % 10000, exponent < 0 ? '-' : '+',
                    std::abs(exponent));
      text += line;
      if (++lines == 2051) check();
    }
    if (lines >= 40) check();
  }
  // And one value against the C library's reading of the same text.
  const auto r = ParseSpectrumText(
      std::string(50, '\n') + std::string("\" h\r\n") +
          [] {
            std::string t;
            for (int i = 0; i < 40; ++i) t += "1234.56  9.8765E-003\r\n";
            return t;
          }(),
      SpectrumKind::Scope);
  ASSERT_TRUE(r.data);
  EXPECT_EQ(r.data->x[0], static_cast<float>(std::strtod("1234.56", nullptr)));
  EXPECT_EQ(r.data->y[0], static_cast<float>(std::strtod("9.8765E-003", nullptr)));
}

// The program's lines are read a word at a time when enough text follows them, one
// character at a time near the end of the text, and against the previous line's layout when
// they repeat it. Each case puts the line first (word path), last (character path) and among
// filler lines (layout path when it shares theirs) in a file, with the values written by hand;
// both readers and the general path must give exactly them. Near-misses of the filler's layout
// must fail on every path.
TEST(SpectrumData, ProgramLinesGiveHandValuesOnEveryPath) {
  struct Case {
    const char* line;
    float x, y;
  } cases[] = {
      {"200.00  1.0000E+003", 200.0f, 1000.0f},
      {"1586.34  1.7981E+003", 1586.34f, 1798.1f},
      {"9.25  -1.2345E-002", 9.25f, -0.012345f},
      {"0.00  0.0000E+000", 0.0f, 0.0f},
      {"12.50  -0.0000E+000", 12.5f, -0.0f},
      {"   400.00  2.5000E-001", 400.0f, 0.25f},    // export grid lines start with blanks
      {"400.00 2.5000E-001", 400.0f, 0.25f},        // one blank
      {"400.00     2.5000E-001", 400.0f, 0.25f},    // several
      {"400.00  9.9999E-003", 400.0f, 9.9999e-3f},  // smallest scale taken whole
      {"400.00  9.9999E-004", 400.0f, 9.9999e-4f},  // one below: left to the general reader
      {"400.00  1.2345E+012", 400.0f, 1.2345e12f},  // largest scale taken whole
      {"400.00  1.2345E+013", 400.0f, 1.2345e13f},  // one above
      {"12345.67  1.0000E+000", 12345.67f, 1.0f},   // five digits before the point
      {"400.00  1.0000e+003", 400.0f, 1000.0f},     // lower-case exponent
      {"-400.00  1.0000E+003", -400.0f, 1000.0f},
      {"400.5  1.0000E+003", 400.5f, 1000.0f},
      {"400.00  1.5E+003", 400.0f, 1500.0f},
  };
  std::string filler;
  for (int i = 0; i < 45; ++i) filler += "500.00  1.0000E+000\r\n";
  for (const auto& c : cases) {
    for (const char* eol : {"\r\n", "\n"}) {
      const std::string line = std::string(c.line) + eol;
      // First, last, and between lines of one layout (which the reader then expects again).
      for (const std::string& text : {line + filler, filler + line, filler + line + filler}) {
        const std::size_t at = text.compare(0, line.size(), line) == 0 ? 0 : 45;
        const auto fast = ParseSpectrumText(text, SpectrumKind::Scope, true);
        const auto slow = ParseSpectrumText(text, SpectrumKind::Scope, false);
        ASSERT_TRUE(fast.data && slow.data) << c.line << fast.error;
        EXPECT_EQ(fast.data->x[at], c.x) << c.line;
        EXPECT_EQ(fast.data->y[at], c.y) << c.line;
        EXPECT_EQ(std::signbit(fast.data->y[at]), std::signbit(c.y)) << c.line;
        const int points = text.size() > line.size() + filler.size() ? 91 : 46;
        ASSERT_EQ(fast.data->x.size(), static_cast<std::size_t>(points)) << c.line;
        ASSERT_EQ(slow.data->x.size(), static_cast<std::size_t>(points)) << c.line;
        EXPECT_EQ(std::memcmp(fast.data->x.data(), slow.data->x.data(), 4 * points), 0) << c.line;
        EXPECT_EQ(std::memcmp(fast.data->y.data(), slow.data->y.data(), 4 * points), 0) << c.line;
        // The open command's reader shares the line reader.
        static float xo[kSpectrumLength], yo[kSpectrumLength];
        const auto opened = ParseOpenedText(text, false, xo, yo);
        EXPECT_EQ(opened.count, points) << c.line;
        EXPECT_EQ(xo[at], c.x) << c.line;
        EXPECT_EQ(yo[at], c.y) << c.line;
      }
    }
  }
  // Lines that only look alike are no points: an error in either reader, as in the general one.
  for (const char* bad : {"4O0.00  1.0000E+003", "400.00  1.0000E+0O3", "400.00  1,0000E+003",
                          "400.00  1.0000E+003\rX",
                          "4\xfa"
                          "0.00  1.0000E+003",
                          "400.00  1.0000E*003"}) {
    for (const std::string& text :
         {std::string(bad) + "\r\n" + filler, filler + std::string(bad) + "\r\n" + filler}) {
      EXPECT_FALSE(ParseSpectrumText(text, SpectrumKind::Scope, true).data) << bad;
      EXPECT_FALSE(ParseSpectrumText(text, SpectrumKind::Scope, false).data) << bad;
    }
  }
}

TEST(SpectrumData, ReadingRules) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += std::to_string(400 + i) + "," + std::to_string(i) + "\n";
  struct Case {
    std::string text;
    bool ok;
    std::size_t points;
    int unitCode;
  } cases[] = {
      {"\" File: a\r\n\" Wave: 500nm Ch:2 \r\n" + body + ": 6\r\n", true, 40, 6},
      {"Title: from another program\n" + body, true, 40, 0},  // a colon line is no point
      {body.substr(body.find('\n') + 1), false, 0, 0},        // 39 points
      {body + "441\t7\n", false, 0, 0},                       // a tab does not separate
  };
  for (const auto& c : cases) {
    const auto r = ParseSpectrumText(c.text, SpectrumKind::Irradiance);
    EXPECT_EQ(r.data.has_value(), c.ok) << c.text.substr(0, 30);
    if (!r.data) continue;
    EXPECT_EQ(r.data->x.size(), c.points);
    EXPECT_EQ(r.data->unitCode, c.unitCode);
    EXPECT_EQ(r.data->y[39], 39.0f);
  }
  EXPECT_EQ(ParseSpectrumText("\" File: a\r\n\" Wave: 500nm Ch:2 \r\n" + body, SpectrumKind::Scope)
                .data->channel,
            2);
  // More than 2051 points: the first 2051; the trailer after them still counts.
  std::string many;
  for (int i = 0; i < 2100; ++i) many += std::to_string(i) + " 1\n";
  const auto big = ParseSpectrumText(many + ": 9\n", SpectrumKind::Irradiance);
  ASSERT_TRUE(big.data);
  EXPECT_EQ(big.data->x.size(), 2051u);
  EXPECT_EQ(big.data->x.back(), 2050.0f);
  EXPECT_EQ(big.data->unitCode, 9);
}

// A file cut in its last line (a full disk, a copy broken off) reads "648.18  1.1868E+0"
// where the program wrote 1.1868E+004: both readers refuse it rather than take 1.1868.
// A last line ending in LF, CR LF, or followed by blanks only, is whole.
TEST(SpectrumData, AFileCutInItsLastLineIsRefused) {
  std::string body = "\" File: x\r\n";
  for (int i = 0; i < 45; ++i) body += "600.00  1.0000E+003\r\n";
  struct Case {
    std::string tail;
    bool whole;
  } cases[] = {
      {"648.18  1.1868E+0", false},
      {"648.18  1.1868E+004", false},  // every digit there, but no line end: still cut
      {"648.1", false},
      {": 5", false},  // a cut trailer
      {"648.18  1.1868E+004\r\n", true},
      {"648.18  1.1868E+004\n", true},
      {"648.18  1.1868E+004\r\n  ", true},
  };
  for (const auto& c : cases) {
    const std::string text = body + c.tail;
    for (bool fast : {true, false}) {
      const auto r = ParseSpectrumText(text, SpectrumKind::Scope, fast);
      EXPECT_EQ(r.data.has_value(), c.whole) << c.tail;
      if (!c.whole) {
        EXPECT_EQ(r.error, "file ends in the middle of a line") << c.tail;
      }
    }
    static float xo[kSpectrumLength], yo[kSpectrumLength];
    const auto opened = ParseOpenedText(text, false, xo, yo);
    EXPECT_EQ(opened.endsMidLine, !c.whole) << c.tail;
    EXPECT_EQ(opened.count, c.whole ? 46 : 0) << c.tail;
  }
  // Memory files (one value a line) too.
  std::string memory;
  for (int i = 0; i < 2050; ++i) memory += "1.00000e+03\r\n";
  EXPECT_FALSE(ParseSpectrumText(memory + "1.18", SpectrumKind::DarkMemory).data);
  EXPECT_TRUE(ParseSpectrumText(memory + "1.18\r\n", SpectrumKind::DarkMemory).data);
}

}  // namespace
}  // namespace veridan::files

namespace veridan::files {
namespace {

TEST(SpectrumData, SpcXUnitsFollowTheKind) {
  // Byte 28 of the SPC header is the X units code: 3 nanometres, 23 milliseconds.
  SpectrumData d;
  for (int i = 0; i < 50; ++i) {
    d.x.push_back(100.0f * static_cast<float>(i));
    d.y.push_back(1.0f);
  }
  for (const auto& [kind, code] :
       {std::pair{SpectrumKind::TimeSeries, 23}, std::pair{SpectrumKind::Scope, 3},
        std::pair{SpectrumKind::Absorbance, 3}}) {
    d.kind = kind;
    EXPECT_EQ(static_cast<unsigned char>(ToSpc(d)[28]), code) << KindName(kind);
  }
}

}  // namespace
}  // namespace veridan::files
