// Parsers of the command-line tool's own option texts, kept apart from the device library so
// they can be checked (and fuzzed) on their own.
#pragma once

#include <optional>
#include <string>

namespace veridan::cli {

// Measurement mode code of a mode name ("scope", "absorbance", "transmission", "reference",
// "radiometric") or of its number 1..5; nullopt for anything else.
std::optional<int> ParseMode(const std::string& text);

struct Grid {
  float start = 0, increment = 0, end = 0;
};
// "START,INC,END" with START < END and INC > 0.
std::optional<Grid> ParseGrid(const std::string& text);

}  // namespace veridan::cli
