// Bounded line reading for files of unknown origin: CR LF or LF, and no line may grow past a
// fixed length however large or binary the file is.
#pragma once

#include <fstream>
#include <string>

namespace veridan::files {

class LineReader {
 public:
  // Lines longer than this are cut; the rest of such a line is skipped.
  static constexpr std::size_t kMaxLine = 4096;

  explicit LineReader(std::istream& in) : in_(in) {}

  // Next line without its CR LF / LF; false at end of file.
  bool Next(std::string& line) {
    line.clear();
    bool any = false;
    char c;
    while (in_.get(c)) {
      any = true;
      if (c == '\n') break;
      if (line.size() < kMaxLine) line.push_back(c);
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  std::istream& in_;
};

}  // namespace veridan::files
