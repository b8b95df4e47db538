// The format readers behind ReadForeignSpectra. Each gives the points on the file's own X axis
// with the unit as the file states it; the conversion to nanometres is shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veridan::files::foreign {

// The X unit a file states, before it is known whether it can become a wavelength.
enum class XAxis { Nanometres, Micrometres, Wavenumber, RamanShift, Other };

struct RawSpectrum {
  std::string title;
  std::vector<double> x, y;  // x on the file's own axis, y with factors applied
  XAxis xAxis = XAxis::Other;
  std::string xUnitText;  // the file's own words for the X unit, named in refusals
  std::string yQuantity;
  std::vector<std::pair<std::string, std::string>> header;
};

struct RawResult {
  std::vector<RawSpectrum> spectra;
  std::string error;  // one line, no file name
};

RawResult ParseJcamp(std::string_view text);
RawResult ParseSpc(std::string_view bytes);
// `stem` names spectra of a table without a header row.
RawResult ParseTextTable(std::string_view text, std::string_view stem);

// Most points one file may decode. Compressed JCAMP-DX repeats values, so a few bytes can
// claim many points; no real spectrum packs more than this many points per byte.
inline constexpr std::size_t kMaxPointsPerByte = 64;
inline std::size_t PointLimit(std::size_t fileBytes) {
  return kMaxPointsPerByte * fileBytes + 1024;
}

// A decimal number: [+-]digits[.digits][(e|E)[+-]digits], or with no digits before the point.
// Advances `p` past it; false (p unchanged) when none starts at p. `fractionDigits` is the
// number of digits after the point (the precision the writer printed).
bool ScanDecimal(const char*& p, const char* end, double& out, int* fractionDigits = nullptr);
// A whole text as one decimal number (blanks around it allowed).
bool WholeDecimal(std::string_view text, double& out);

std::string FormatValue(double v);

// Lines ended by CR LF, LF or CR alone.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const char* const begin = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    const char* p = begin;
    while (p < end && *p != '\n' && *p != '\r') ++p;
    line = std::string_view(begin, static_cast<std::size_t>(p - begin));
    if (p < end && *p == '\r') {
      ++p;
      if (p < end && *p == '\n') ++p;
    } else if (p < end) {
      ++p;
    }
    pos_ = static_cast<std::size_t>(p - text_.data());
    ++number_;
    return true;
  }
  int number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// The X axis a column heading or axis label names ("wavelength_nm", "Wavenumber (cm-1)",
// "Raman shift", "time_ms"). `named` false: the text names no unit at all.
XAxis ClassifyAxisText(std::string_view text, bool& named);

}  // namespace veridan::files::foreign
