// Locale-independent number formatting: std::to_chars never looks at LC_NUMERIC, which Qt
// sets from the user's environment at start-up.
#include "number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "append_fixed.h"

namespace veridan::common {

namespace {

// Exact powers of ten for the half test (all below 2^64, so exact in long double).
constexpr long double kPow10L[16] = {1e0L, 1e1L, 1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
                                     1e8L, 1e9L, 1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L};

constexpr double kPow10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

void AppendPadded(std::string& out, const char* begin, const char* end, int width) {
  const auto len = static_cast<size_t>(end - begin);
  if (len < static_cast<size_t>(width)) out.append(width - len, ' ');
  out.append(begin, len);
}

}  // namespace

void AppendFixed(std::string& out, double value, int width, int decimals) {
  // A single-precision value (spectra are) times 10^decimals is exact in a double (its 24-bit
  // mantissa times 5^decimals, at most 21 bits, fits in 53), so rounding it here, halves away
  // from zero, gives the general path's text with integer digits instead of a decimal
  // conversion.
  if (decimals >= 0 && decimals <= 9 && std::abs(value) < 1e9 &&
      static_cast<double>(static_cast<float>(value)) == value) {
    const double scaled = std::abs(value) * kPow10[decimals];
    const double whole = std::floor(scaled);
    auto digits = static_cast<std::uint64_t>(whole) + (scaled - whole >= 0.5 ? 1 : 0);
    const bool negative = value < 0 && digits != 0;
    char buf[40];
    char* const end = buf + sizeof buf;
    char* p = end;
    for (int k = 0; k < decimals; ++k) {
      *--p = static_cast<char>('0' + digits % 10);
      digits /= 10;
    }
    if (decimals > 0) *--p = '.';
    do {
      *--p = static_cast<char>('0' + digits % 10);
      digits /= 10;
    } while (digits != 0);
    if (negative) *--p = '-';
    AppendPadded(out, p, end, width);
    return;
  }
  if (!std::isfinite(value)) {
    const std::string_view s = std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    if (s.size() < static_cast<size_t>(width)) out.append(width - s.size(), ' ');
    out.append(s);
    return;
  }
  // Exact halves round away from zero, as people and the original platform expect
  // (2.25 -> "2.3"); std::to_chars would round them to even.
  if (decimals >= 0 && decimals <= 15) {
    const long double scaled = static_cast<long double>(value) * kPow10L[decimals];
    if (scaled - std::floor(scaled) == 0.5L)
      value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
  }
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  const char* begin = buf;
  const char* end = res.ec == std::errc() ? res.ptr : buf;
  // A value that rounds to zero keeps no minus sign ("-0.0" reads badly in a file).
  if (begin != end && *begin == '-' &&
      std::all_of(begin, end, [](char c) { return c == '-' || c == '0' || c == '.'; })) {
    ++begin;
  }
  AppendPadded(out, begin, end, width);
}

std::string FormatFixed(double value, int width, int decimals) {
  std::string s;
  AppendFixed(s, value, width, decimals);
  return s;
}

std::string FormatGeneral(double value) {
  if (value == 0) value = 0.0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string FormatE5(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // Negative zero (a blank's absorbance, say) is written as plain zero.
  if (value == 0) value = 0.0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 4);
  std::string s(buf, res.ptr);
  const auto e = s.find('e');
  std::string mantissa = s.substr(0, e);
  const char sign = s[e + 1];
  std::string digits = s.substr(e + 2);
  const std::string pad(digits.size() < 3 ? 3 - digits.size() : 0, '0');
  return mantissa + "E" + sign + pad + digits;
}

std::optional<long long> ParseInteger(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  unsigned long long magnitude = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
    return std::nullopt;
  const auto v = static_cast<long long>(magnitude);
  return negative ? -v : v;
}

std::optional<double> ParseFloat(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace veridan::common
