// Locale-independent number formatting and parsing for files, settings and messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"  // Trim, once declared here

namespace veridan::common {

// "fixed w.d": d decimals, right-aligned, blank-padded to at least w characters, never cut.
std::string FormatFixed(double value, int width, int decimals);

// The shortest text that reads back as the same double ("200", "345.5"), for messages.
std::string FormatGeneral(double value);

// The "%1.5e" form of the original platform: five significant digits, upper-case E,
// exponent sign and at least three exponent digits (12345 -> "1.2345E+004").
std::string FormatE5(double value);

// Wavelengths in spectrum files: two decimals in a field of 6 (W6) or 7 (W7) characters.
inline std::string FormatW6(double nm) {
  return FormatFixed(nm, 6, 2);
}
inline std::string FormatW7(double nm) {
  return FormatFixed(nm, 7, 2);
}

// Whole-number text as the settings file accepts it: optional blanks and sign, decimal
// digits or a 0x/$ hexadecimal prefix. Anything else (including overflow) is nullopt.
std::optional<long long> ParseInteger(std::string_view text);

// A decimal number with "." as separator, blanks around it allowed, exponent allowed.
// Non-finite values and trailing garbage are rejected.
std::optional<double> ParseFloat(std::string_view text);

}  // namespace veridan::common
