// Small text helpers shared by the settings, the readers and the command line.
#pragma once

#include <string>
#include <string_view>

namespace veridan::common {

// ASCII lower case (other bytes as they are).
std::string Lower(std::string_view text);

// Text with blanks and line ends (space, tab, CR, LF) trimmed at both ends.
std::string_view Trim(std::string_view text);

// Text with spaces and tabs trimmed at both ends: a field within one line.
std::string_view TrimBlanks(std::string_view text);

}  // namespace veridan::common
