// Parsers of the command-line tool's option texts.
#include "cli/options.h"

#include <cctype>
#include <cmath>

#include "common/number_format.h"

namespace veridan::cli {

std::optional<int> ParseMode(const std::string& text) {
  static const char* const kNames[] = {"scope", "absorbance", "transmission", "reference",
                                       "radiometric"};
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 5; ++i) {
    // The order of kNames defines the codes: "Absorbance" matches index 1 and gives 2.
    if (lower == kNames[i]) return i + 1;
  }
  // The range is tested before the narrowing cast, so a large number cannot wrap into 1..5.
  if (auto v = common::ParseInteger(text); v && *v >= 1 && *v <= 5) return static_cast<int>(*v);
  return std::nullopt;
}

std::optional<Grid> ParseGrid(const std::string& text) {
  std::string parts[3];
  int n = 0;
  for (char c : text) {
    if (c == ',') {
      // A third comma is refused before it could index past parts[2].
      if (++n > 2) return std::nullopt;
    } else {
      parts[n] += c;
    }
  }
  if (n != 2) return std::nullopt;
  auto a = common::ParseFloat(parts[0]), b = common::ParseFloat(parts[1]),
       c = common::ParseFloat(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  // Compared as the single-precision values the grid is walked in.
  const Grid g{static_cast<float>(*a), static_cast<float>(*b), static_cast<float>(*c)};
  // Testing after the conversion to float matters: an increment of 1e-60 is positive as a double
  // but becomes 0 here and is refused. The negated comparisons also catch NaN.
  if (!std::isfinite(g.start) || !std::isfinite(g.increment) || !std::isfinite(g.end) ||
      !(g.increment > 0) || !(g.start < g.end))
    return std::nullopt;
  return g;
}

}  // namespace veridan::cli
