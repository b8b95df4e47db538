// Number texts as files and settings need them, whatever the process locale.
#include "common/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "common/append_fixed.h"

namespace veridan::common {
namespace {

TEST(NumberFormat, E5FormMatchesTheFileFormat) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {12345, "1.2345E+004"},       {-0.05, "-5.0000E-002"}, {0, "0.0000E+000"},
      {1, "1.0000E+000"},           {65535, "6.5535E+004"},  {1.5e-120, "1.5000E-120"},
      {0.000123456, "1.2346E-004"},  // rounds to five significant digits
      {-0.0, "0.0000E+000"},         // a blank's absorbance: no minus sign on zero
  };
  for (const auto& c : cases) EXPECT_EQ(FormatE5(c.v), c.text) << c.v;
}

TEST(NumberFormat, FixedPadsButNeverCuts) {
  EXPECT_EQ(FormatFixed(0.0, 6, 1), "   0.0");
  EXPECT_EQ(FormatFixed(532.0, 3, 1), "532.0");  // wider than the field
  EXPECT_EQ(FormatFixed(0.359, 14, 12), "0.359000000000");
  EXPECT_EQ(FormatFixed(200.0, 6, 3), "200.000");
  EXPECT_EQ(FormatFixed(-0.0001, 6, 2), "  0.00");
  EXPECT_EQ(FormatFixed(2.25, 3, 1), "2.3");  // exact halves round away from zero
  EXPECT_EQ(FormatFixed(-2.25, 0, 1), "-2.3");
  EXPECT_EQ(FormatFixed(0.125, 0, 2), "0.13");
  EXPECT_EQ(FormatFixed(2.35, 0, 1), "2.4");  // 2.35 is stored just above the half
  EXPECT_EQ(FormatW6(400), "400.00");
  EXPECT_EQ(FormatW6(99.5), " 99.50");
  EXPECT_EQ(FormatW7(1100.25), "1100.25");
}

// Spectrum values are single-precision numbers and take a shorter road; checked here against
// the C library's own decimal conversion of the same values, halves sent away from zero.
TEST(NumberFormat, FixedOfSingleValuesMatchesTheCLibrary) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_real_distribution<float> spread(-3000.0f, 3000.0f);
  std::string appended;
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    float f = i % 2 ? spread(rng) : std::bit_cast<float>(bits(rng));
    if (i % 7 == 0) f = std::round(f * 8.0f) / 8.0f;  // many exact halves at 1 and 2 decimals
    if (!std::isfinite(f)) continue;
    for (int decimals : {0, 1, 2, 6}) {
      double v = f;
      const double scaled = std::abs(v) * std::pow(10.0, decimals);
      if (scaled - std::floor(scaled) == 0.5) v = std::nextafter(v, v > 0 ? HUGE_VAL : -HUGE_VAL);
      std::vector<char> buf(400);
      std::snprintf(buf.data(), buf.size(), "%.*f", decimals, v);
      std::string expected = buf.data();
      if (expected[0] == '-' && expected.find_first_not_of("-0.") == std::string::npos) {
        expected.erase(0, 1);
      }
      if (expected.size() < 7) expected.insert(0, 7 - expected.size(), ' ');
      ASSERT_EQ(FormatFixed(f, 7, decimals), expected) << f << " " << decimals;
      appended.clear();
      appended = "x";
      AppendFixed(appended, f, 7, decimals);
      ASSERT_EQ(appended, "x" + expected);
      ++checked;
    }
  }
  EXPECT_GT(checked, 500000);
}

TEST(NumberFormat, GeneralFormIsShortest) {
  EXPECT_EQ(FormatGeneral(200), "200");
  EXPECT_EQ(FormatGeneral(345.5), "345.5");
  EXPECT_EQ(FormatGeneral(0.1), "0.1");
}

TEST(NumberFormat, IgnoresTheProcessLocale) {
  // A comma-decimal locale must not leak into files; skip quietly where none is installed.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no comma-decimal locale installed";
  EXPECT_EQ(FormatFixed(1.5, 3, 1), "1.5");
  EXPECT_EQ(ParseFloat("1.5").value_or(0), 1.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberFormat, ParsesIntegersAsTheSettingsFileDoes) {
  EXPECT_EQ(ParseInteger("42"), 42);
  EXPECT_EQ(ParseInteger(" -7 "), -7);
  EXPECT_EQ(ParseInteger("0x378"), 0x378);
  EXPECT_EQ(ParseInteger("0X1f"), 31);
  EXPECT_EQ(ParseInteger("$FF"), 255);
  for (const char* bad : {"", "abc", "12abc", "1.5", "0x", "99999999999999999999999"})
    EXPECT_FALSE(ParseInteger(bad).has_value()) << bad;
}

TEST(NumberFormat, ParsesFloatsStrictly) {
  EXPECT_DOUBLE_EQ(ParseFloat(" 0.000155 ").value(), 0.000155);
  EXPECT_DOUBLE_EQ(ParseFloat("+2.5e3").value(), 2500);
  for (const char* bad : {"", "1,5", "abc", "1.5x", "nan", "inf"})
    EXPECT_FALSE(ParseFloat(bad).has_value()) << bad;
}

}  // namespace
}  // namespace veridan::common
