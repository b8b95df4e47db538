// FormatFixed's text appended to a string the caller keeps, for texts made of many numbers
// (the analyzer sends about a thousand per scan) without a string per number.
#pragma once

#include <string>

namespace veridan::common {

// Appends exactly what FormatFixed(value, width, decimals) returns.
void AppendFixed(std::string& out, double value, int width, int decimals);

}  // namespace veridan::common
