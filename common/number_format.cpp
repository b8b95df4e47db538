// Locale-independent number formatting: std::to_chars never looks at LC_NUMERIC, which Qt
// sets from the user's environment at start-up.
#include "number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace veridan::common {

std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string FormatFixed(double value, int width, int decimals) {
  char buf[400];
  if (!std::isfinite(value)) {
    std::string s = std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    return s.size() < static_cast<size_t>(width) ? std::string(width - s.size(), ' ') + s : s;
  }
  // Exact halves round away from zero, as people and the original platform expect
  // (2.25 -> "2.3"); std::to_chars would round them to even.
  if (decimals >= 0 && decimals <= 15) {
    const long double scaled = static_cast<long double>(value) * std::pow(10.0L, decimals);
    if (scaled - std::floor(scaled) == 0.5L)
      value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
  }
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string s(buf, res.ptr);
  // A value that rounds to zero keeps no minus sign ("-0.0" reads badly in a file).
  if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  if (s.size() < static_cast<size_t>(width)) return std::string(width - s.size(), ' ') + s;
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
  auto res = std::from_chars(text.data(), text.data() + text.size(), v,
                             std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace veridan::common
