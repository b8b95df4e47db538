// Small text helpers.
#include "common/text.h"

#include <cctype>

namespace veridan::common {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char above 0x7F can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

namespace {

template <typename Blank>
std::string_view TrimBy(std::string_view text, Blank blank) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view Trim(std::string_view text) {
  // The result is a view into the caller's text, not a copy, so it is valid only while that text
  // lives.
  return TrimBy(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimBy(text, [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace veridan::common
