// JCAMP-DX 4.24 and 5.x: labelled data records, blocks (LINK files hold one block per
// spectrum), ##XYDATA=(X++(Y..Y)) in AFFN, PAC, SQZ, DIF and DUP forms and their mixtures, and
// the tabulated pairs of ##XYPOINTS and ##PEAK TABLE.
#include <cmath>
#include <cstring>
#include <optional>

#include "common/text.h"
#include "core/files/foreign_readers.h"

namespace veridan::files::foreign {

namespace {

using common::TrimBlanks;

std::string At(int lineNo) {
  return "line " + std::to_string(lineNo) + ": ";
}

// Label as the format compares them: upper case without blanks, dashes, slashes, underscores.
std::string NormalLabel(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == ' ' || c == '-' || c == '/' || c == '_' || c == '\t') continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// The line without a "$$" comment.
std::string_view WithoutComment(std::string_view line) {
  // The cut applies to data lines as well as records, so a table line or a title ends at its first
  // "$$".
  const auto at = line.find("$$");
  return at == std::string_view::npos ? line : line.substr(0, at);
}

XAxis ClassifyXUnits(const std::string& units, const std::string& dataType) {
  const std::string u = NormalLabel(units);
  // Raman files often give their axis plainly as 1/CM, so the data type is consulted too; either
  // text naming RAMAN turns a wavenumber axis into a shift axis.
  const bool raman = NormalLabel(dataType).find("RAMAN") != std::string::npos ||
                     u.find("RAMAN") != std::string::npos;
  if (u == "1CM" || u == "CM1" || u == "CM^1" || u == "CM**1" || u == "WAVENUMBER" ||
      u == "WAVENUMBERS" || u == "1CENTIMETERS" || u == "RAMANSHIFT" || u == "RAMANSHIFT(1CM)" ||
      u == "RAMANSHIFT1CM")
    return raman ? XAxis::RamanShift : XAxis::Wavenumber;
  if (u == "NANOMETERS" || u == "NANOMETER" || u == "NANOMETRES" || u == "NANOMETRE" || u == "NM")
    return XAxis::Nanometres;
  if (u == "MICROMETERS" || u == "MICROMETER" || u == "MICROMETRES" || u == "MICROMETRE" ||
      u == "MICRONS" || u == "MICRON" || u == "UM" || u == "\xC2\xB5M" || u == "\xCE\xBCM")
    return XAxis::Micrometres;
  // An empty or unknown unit does not fail here. The spectrum is still returned, with the unit's
  // own text beside this value.
  return XAxis::Other;
}

// One block's records so far (a block runs from ##TITLE= to its ##END=).
struct Block {
  std::string title;
  // Records in file order under the labels as written, copied to the spectrum's header.
  // Continuation lines extend the values here but not the copies in title, xUnits and the other
  // members.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string dataType, xUnits, yUnits;
  double xFactor = 1, yFactor = 1;
  // Left unset when the record is absent, because XyDataDecoder picks its way of spacing the
  // points by which of these exist.
  std::optional<double> firstX, lastX, deltaX;
  std::optional<std::size_t> nPoints;
  // Kept for the message about a block that never reaches its ##END=.
  int titleLine = 0;
};

// The kind of table now being read. The variable list decides it, not the label: a list with "++"
// is Compressed, one such as (XY..XY) is Pairs.
enum class Table { None, Compressed, Pairs };

// Digits after an ASDF character that stands for the first digit: "A23.5" = 123.5.
bool ScanAsdfRest(const char*& p, const char* end, int firstDigit, bool fraction, double& out,
                  int& fractionDigits) {
  // The digits gather in one integer and the decimal point is only counted: "A23.5" arrives with
  // firstDigit 1, giving m = 1235 and frac = 1, so 1235 / 10 = 123.5. Leading zeros do not count
  // towards digits.
  std::uint64_t m = static_cast<unsigned>(firstDigit);
  int digits = firstDigit ? 1 : 0, frac = 0;
  const char* const start = p;
  while (p < end && *p >= '0' && *p <= '9') {
    if (m != 0 || *p != '0') ++digits;
    m = m * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  // DUP counts pass fraction = false, so a "." after a count is left unread and begins the next
  // value.
  if (fraction && p < end && *p == '.') {
    ++p;
    while (p < end && *p >= '0' && *p <= '9') {
      if (m != 0 || *p != '0') ++digits;
      m = m * 10 + static_cast<unsigned>(*p - '0');
      ++p, ++frac;
    }
  }
  fractionDigits = frac;
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Up to 19 significant digits fit in 64 bits, so m has not wrapped when this test passes. With m
  // within 2^53 and a power of ten up to 1e22, both operands are exact doubles and the single
  // division rounds just once.
  if (digits <= 19 && frac <= 22 && m <= (std::uint64_t{1} << 53)) {
    out = static_cast<double>(m) / kPow10[frac];
    return true;
  }
  // Long digit strings: the first digit and the rest as one decimal.
  std::string text(1, static_cast<char>('0' + firstDigit));
  text.append(start, p);
  const char* q = text.data();
  return ScanDecimal(q, text.data() + text.size(), out) && q == text.data() + text.size();
}

// Decodes the lines of one ##XYDATA=(X++(Y..Y)) table.
// Both decoders refuse a point beyond what the block declares, or beyond what the file holds.
std::string TooManyPoints(const Block& block, int lineNo) {
  // ParseJcamp has already refused an ##NPOINTS= above the file's limit, so when a count is
  // declared, that count is the bound that was hit.
  return At(lineNo) +
         (block.nPoints
              ? "more points than ##NPOINTS= " + std::to_string(*block.nPoints) + " declares"
              : std::string("more points than the file can hold"));
}

// Call Line for each data line in order, then Finish once. Line gathers raw Y values and checks
// them against the line's printed X and any Y check value; Finish sets the X values by even
// spacing and applies YFACTOR. After a false return the decoder must not be used further.
class XyDataDecoder {
 public:
  XyDataDecoder(const Block& b, std::size_t limit) : block_(b), limit_(limit) {
    if (b.nPoints) {
      limit_ = std::min(limit_, *b.nPoints);
      y_.reserve(std::min(*b.nPoints, limit));
    }
    // The step from the end points wins over ##DELTAX=, whose rounding would grow with the point
    // index. FIRSTX 400, LASTX 402 and 3 points give (402 - 400) / 2 = 1. A single declared point
    // is left out, as it would divide by zero.
    if (b.firstX && b.lastX && b.nPoints && *b.nPoints > 1)
      deltaX_ = (*b.lastX - *b.firstX) / static_cast<double>(*b.nPoints - 1);
    else if (b.deltaX)
      deltaX_ = *b.deltaX;
  }

  // False with `error` set at the first fault.
  bool Line(std::string_view line, int lineNo) {
    const char* p = line.data();
    const char* const end = p + line.size();
    SkipSeparators(p, end);
    if (p == end) return true;
    double x;
    int xFraction = 0;
    if (!ScanDecimal(p, end, x, &xFraction)) {
      const char c = *p;
      bool ok = false;
      // The X value may itself be in squeezed form: "@" and "A" to "I" stand for a first digit 0
      // to 9, and "a" to "i" for 1 to 9 with a minus sign on the whole number.
      if (c >= '@' && c <= 'I') {
        ++p, ok = ScanAsdfRest(p, end, c - '@', true, x, xFraction);
      } else if (c >= 'a' && c <= 'i') {
        ++p, ok = ScanAsdfRest(p, end, c - 'a' + 1, true, x, xFraction), x = -x;
      }
      if (!ok) return Fail(At(lineNo) + "a data line must start with its X value");
    }
    // Printed X values are scaled by XFACTOR, while ##FIRSTX=, ##LASTX= and ##DELTAX= are taken as
    // already being in the final units.
    x *= block_.xFactor;
    if (!firstLineX_) firstLineX_ = x;
    if (deltaX_) {
      // The line's X names its first point: a line that lost or gained points shows here.
      const std::size_t index = pendingCheck_ ? y_.size() - 1 : y_.size();
      const double expected = FirstX() + static_cast<double>(index) * *deltaX_;
      const double printed = 0.5 * std::pow(10.0, -xFraction) * std::fabs(block_.xFactor);
      // Half a step plus half a unit of the last printed digit. With step 1 and "400.0" that is
      // 0.5 + 0.05 = 0.55, so rounding passes but one lost point, a shift of 1, does not.
      const double tolerance = 0.5 * std::fabs(*deltaX_) + printed + 1e-9 * std::fabs(expected);
      // Written as a negated "<=" so that a NaN fails the check too.
      if (!(std::fabs(x - expected) <= tolerance))
        return Fail(At(lineNo) + "X value " + FormatValue(x) + " where point " +
                    std::to_string(index + 1) + " lies at " + FormatValue(expected) +
                    " (points lost or added: corrupt data)");
    }
    enum class Kind { None, Abs, Dif };
    Kind last = Kind::None;
    bool first = true;
    while (true) {
      SkipSeparators(p, end);
      if (p == end) break;
      const char c = *p;
      double v;
      int frac;
      Kind kind;
      // No separator is needed between values: a sign, or one of the letters below, ends the
      // number before it. That is how the packed forms are read.
      if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-') {
        if (!ScanDecimal(p, end, v)) return Fail(At(lineNo) + "a sign without a number");
        kind = Kind::Abs;
      } else if (c >= '@' && c <= 'I') {
        ++p, ScanAsdfRest(p, end, c - '@', true, v, frac);
        kind = Kind::Abs;
      } else if (c >= 'a' && c <= 'i') {
        ++p, ScanAsdfRest(p, end, c - 'a' + 1, true, v, frac), v = -v;
        kind = Kind::Abs;
      } else if (c == '%' || (c >= 'J' && c <= 'R')) {
        // "%" is a difference of 0 and "J" to "R" start with digits 1 to 9; "j" to "r" are the
        // negative ones. "J2" therefore means +12.
        ++p, ScanAsdfRest(p, end, c == '%' ? 0 : c - 'I', true, v, frac);
        kind = Kind::Dif;
      } else if (c >= 'j' && c <= 'r') {
        ++p, ScanAsdfRest(p, end, c - 'i', true, v, frac), v = -v;
        kind = Kind::Dif;
      } else if ((c >= 'S' && c <= 'Z') || c == 's') {
        ++p;
        double count;
        // "S" to "Z" give first digits 1 to 8 and "s" gives 9; further digits follow as usual, so
        // "T0" is a count of 20.
        ScanAsdfRest(p, end, c == 's' ? 9 : c - 'R', false, count, frac);
        if (last == Kind::None)
          return Fail(At(lineNo) + "a DUP count with no value before it on the line");
        // Checked before the cast, so the count is known to fit. A few characters can stand for
        // millions of points, and the bound stops that before memory is used.
        if (count < 2 || count > static_cast<double>(limit_))
          return Fail(At(lineNo) + "DUP count " + FormatValue(count) +
                      (count < 2 ? " repeats nothing" : " exceeds the points declared"));
        // The count includes the value already stored, so "T" (2) adds one point.
        const auto repeats = static_cast<std::size_t>(count) - 1;
        if (y_.size() + repeats > limit_) return TooMany(lineNo);
        for (std::size_t i = 0; i < repeats; ++i) {
          // Repeating a difference applies it again, while repeating a plain value copies it: "A0
          // J T" gives 10, 11, 12 but "A0 T" gives 10, 10. last stays as it was, so a line ending
          // in DUP after a difference still calls for a check value.
          if (last == Kind::Dif) prev_ += lastDelta_;
          y_.push_back(prev_);
        }
        continue;
      } else if (c == '?') {
        return Fail(At(lineNo) + "a missing value (?) in the data");
      } else {
        return Fail(At(lineNo) + "'" + std::string(1, c) + "' is not a data character");
      }
      // The check value is compared and not stored. If one line holds "A00 J" (100, 101), the next
      // must begin with 101, and its new points follow. A closing line with the check value alone
      // is accepted and adds nothing.
      if (first && pendingCheck_) {
        // The line repeats the last value of the line before: the check of DIF data.
        first = false;
        if (kind != Kind::Abs)
          return Fail(At(lineNo) + "a difference where the Y check value was expected");
        if (!(std::fabs(v - prev_) <= 1e-9 * std::max(1.0, std::fabs(prev_))))
          return Fail(At(lineNo) + "Y check value " + FormatValue(v) +
                      " differs from the value before, " + FormatValue(prev_) +
                      " (corrupt DIF data)");
        // Later differences start from the printed value. Setting last to Abs means a DUP straight
        // after the check repeats it plainly, and a line with nothing else asks for no further
        // check.
        prev_ = v;
        last = Kind::Abs;
        continue;
      }
      first = false;
      if (kind == Kind::Dif) {
        // A difference may open a line when the line before ended in a plain value; it then
        // continues from that value. Only the table's very first value must be absolute.
        if (y_.empty()) return Fail(At(lineNo) + "a difference with no value before it");
        prev_ += v;
        lastDelta_ = v;
      } else {
        prev_ = v;
      }
      if (y_.size() >= limit_) return TooMany(lineNo);
      y_.push_back(prev_);
      last = kind;
    }
    if (first) return Fail(At(lineNo) + "a data line without Y values");
    pendingCheck_ = last == Kind::Dif;
    return true;
  }

  // The spectrum once the table ends; false with `error` when it is incomplete.
  bool Finish(int lineNo, RawSpectrum& out) {
    if (y_.empty()) return Fail(At(lineNo) + "the XYDATA table holds no points");
    if (block_.nPoints && y_.size() != *block_.nPoints)
      return Fail(At(lineNo) + "the XYDATA table holds " + std::to_string(y_.size()) +
                  " points, ##NPOINTS= says " + std::to_string(*block_.nPoints));
    double step;
    if (deltaX_) {
      // The same step that Line checked against. Without it, ##LASTX= and the decoded count set
      // the spacing: 400 to 404 with 5 points gives 1.
      step = *deltaX_;
    } else if (block_.lastX && y_.size() > 1) {
      step = (*block_.lastX - FirstX()) / static_cast<double>(y_.size() - 1);
    } else if (y_.size() == 1) {
      // One point needs no spacing, so it is placed at FirstX() without LASTX or DELTAX.
      step = 0;
    } else {
      return Fail(At(lineNo) + "XYDATA needs ##LASTX= or ##DELTAX= to place its points");
    }
    const double x0 = FirstX();
    out.x.resize(y_.size());
    out.y.resize(y_.size());
    for (std::size_t i = 0; i < y_.size(); ++i) {
      // Multiplying by the index avoids the rounding error that repeated addition would build up.
      out.x[i] = x0 + static_cast<double>(i) * step;
      out.y[i] = y_[i] * block_.yFactor;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  static void SkipSeparators(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == ',' || *p == ';')) ++p;
  }
  // Without ##FIRSTX= the first data line's scaled X serves as the origin, so that line's own X
  // check passes trivially.
  double FirstX() const { return block_.firstX ? *block_.firstX : firstLineX_.value_or(0.0); }
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  bool TooMany(int lineNo) { return Fail(TooManyPoints(block_, lineNo)); }

  // Refers to an element of ParseJcamp's block stack, so the decoder must be gone before that
  // stack grows or shrinks.
  const Block& block_;
  std::size_t limit_;
  std::optional<double> deltaX_;
  std::optional<double> firstLineX_;
  std::vector<double> y_;  // before YFACTOR
  // Last value and last difference, both before YFACTOR; they carry over from line to line.
  double prev_ = 0, lastDelta_ = 0;
  // Set when a line ended in a difference: the next line must then open with a Y check value.
  bool pendingCheck_ = false;
  std::string error_;
};

// Decodes ##XYPOINTS=(XY..XY) and ##PEAK TABLE=(XY..XY) (or XYW, XYM: the extra value is
// skipped): groups of values split by blanks, commas and semicolons.
class PairsDecoder {
 public:
  PairsDecoder(const Block& b, std::size_t arity, std::size_t limit)
      : block_(b), arity_(arity), limit_(b.nPoints ? std::min(limit, *b.nPoints) : limit) {
    if (b.nPoints) x_.reserve(std::min(*b.nPoints, limit)), y_.reserve(std::min(*b.nPoints, limit));
  }

  bool Line(std::string_view line, int lineNo) {
    std::size_t i = 0;
    while (true) {
      while (i < line.size() &&
             (line[i] == ' ' || line[i] == '\t' || line[i] == ',' || line[i] == ';'))
        ++i;
      if (i >= line.size()) return true;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',' &&
             line[j] != ';')
        ++j;
      std::string_view token = line.substr(i, j - i);
      i = j;
      // "(x,y)" groups: the brackets are no part of the numbers.
      while (!token.empty() && token.front() == '(') token.remove_prefix(1);
      while (!token.empty() && token.back() == ')') token.remove_suffix(1);
      if (token.empty()) continue;
      // index_ runs on across lines, so a group may be split over two lines. With arity 3, tokens
      // 0, 1, 2 are X, Y and a skipped value.
      const std::size_t position = index_ % arity_;
      ++index_;
      if (position >= 2) continue;  // width or multiplicity
      double v;
      if (!WholeDecimal(token, v))
        return Fail(At(lineNo) + "\"" + std::string(token) + "\" is not a number");
      if (position == 0) {
        // Testing X alone is enough, since a Y is stored only after its X.
        if (x_.size() >= limit_) return TooMany(lineNo);
        x_.push_back(v * block_.xFactor);
      } else {
        y_.push_back(v * block_.yFactor);
      }
    }
  }

  bool Finish(int lineNo, RawSpectrum& out) {
    // Catches a table that stops in the middle of a pair. A missing third or fourth value goes
    // unnoticed because those are skipped.
    if (x_.size() != y_.size()) return Fail(At(lineNo) + "an X value without its Y value");
    if (x_.empty()) return Fail(At(lineNo) + "the table holds no points");
    if (block_.nPoints && x_.size() != *block_.nPoints)
      return Fail(At(lineNo) + "the table holds " + std::to_string(x_.size()) +
                  " points, ##NPOINTS= says " + std::to_string(*block_.nPoints));
    out.x = std::move(x_);
    out.y = std::move(y_);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  bool TooMany(int lineNo) { return Fail(TooManyPoints(block_, lineNo)); }
  const Block& block_;
  std::size_t arity_;
  std::size_t limit_;
  std::size_t index_ = 0;
  std::vector<double> x_, y_;
  std::string error_;
};

// Number of values per group in a variable list "(XY..XY)" / "(XYW..XYW)".
std::size_t Arity(std::string_view list) {
  // Counts letters between "(" and "..": "(XYW..XYW)" gives 3. Zero means the list is not
  // supported, so PairsDecoder never gets an arity of 0 to divide by.
  const auto open = list.find('(');
  const auto dots = list.find("..");
  if (open == std::string_view::npos || dots == std::string_view::npos || dots <= open + 1)
    return 0;
  std::size_t n = 0;
  for (std::size_t i = open + 1; i < dots; ++i)
    if (std::isalpha(static_cast<unsigned char>(list[i]))) ++n;
  return n >= 2 && n <= 4 ? n : 0;
}

}  // namespace

// Walks the lines once. A "##" record closes any open table and then updates the innermost block
// or starts a table; other lines go to the table or extend the last value. Units, factors and
// counts must come before their table, as records after it no longer affect it.
RawResult ParseJcamp(std::string_view text) {
  RawResult result;
  const std::size_t limit = PointLimit(text.size());
  std::size_t decoded = 0;  // over all tables: many small tables count too
  // An inner block starts from defaults and inherits no units or factors from the block around it.
  std::vector<Block> open;  // nested blocks, innermost last
  Lines lines(text);
  std::string_view raw;
  Table table = Table::None;
  std::optional<XyDataDecoder> xy;
  std::optional<PairsDecoder> pairs;
  std::string* continued = nullptr;  // the value a continuation line extends
  const auto fail = [&](std::string message) {
    // A fault in a late block also drops the spectra of earlier ones, so the caller gets
    // everything or an error.
    result.spectra.clear();
    result.error = std::move(message);
    return result;
  };
  // Ends the open table, keeping its spectrum; false with result.error on a fault.
  const auto finishTable = [&](int lineNo) {
    if (table == Table::None) return true;
    RawSpectrum s;
    const Block& b = open.back();
    const bool ok = table == Table::Compressed ? xy->Finish(lineNo, s) : pairs->Finish(lineNo, s);
    if (!ok) {
      result.error = table == Table::Compressed ? xy->error() : pairs->error();
      return false;
    }
    // Each decoder bounds its own table; this sum bounds them together.
    decoded += s.x.size();
    if (decoded > limit) {
      result.error = At(lineNo) + "more points than the file can hold";
      return false;
    }
    table = Table::None;
    xy.reset();
    pairs.reset();
    s.title = b.title;
    s.xAxis = ClassifyXUnits(b.xUnits, b.dataType);
    s.xUnitText = b.xUnits.empty() ? std::string("none (no ##XUNITS=)") : b.xUnits;
    s.yQuantity = b.yUnits;
    s.header = b.fields;
    result.spectra.push_back(std::move(s));
    return true;
  };

  while (lines.Next(raw)) {
    const int lineNo = lines.number();
    const std::string_view line = WithoutComment(raw);
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.substr(0, 2) != "##") {
      if (table == Table::Compressed) {
        if (!xy->Line(line, lineNo)) return fail(xy->error());
      } else if (table == Table::Pairs) {
        if (!pairs->Line(line, lineNo)) return fail(pairs->error());
      } else if (continued && !trimmed.empty()) {
        // The size is tested before appending, so a value may pass 4096 characters by one line,
        // after which further text is dropped.
        if (continued->size() < 4096) {
          continued->push_back(' ');
          continued->append(trimmed);
        }
      }
      continue;
    }
    // Must come before the record is handled: the table reads its block from open.back(), which
    // ##TITLE= and ##END= change. It also destroys the decoder while its block reference is still
    // valid.
    if (!finishTable(lineNo)) return fail(result.error);
    // Points into a fields vector that may reallocate or be popped with its block, so it is
    // cleared before either can happen.
    continued = nullptr;
    // Splits at the first "=", so a value may contain more of them.
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos) return fail(At(lineNo) + "a ## record without '='");
    const std::string_view labelText = TrimBlanks(trimmed.substr(2, eq - 2));
    const std::string label = NormalLabel(labelText);
    const std::string_view value = TrimBlanks(trimmed.substr(eq + 1));
    if (label == "TITLE") {
      open.push_back(Block{});
      open.back().title = std::string(value);
      open.back().titleLine = lineNo;
      open.back().fields.emplace_back("TITLE", std::string(value));
      continued = &open.back().fields.back().second;
      continue;
    }
    if (open.empty()) {
      // Records before the first title: a block without a name.
      open.push_back(Block{});
      open.back().titleLine = lineNo;
    }
    Block& b = open.back();
    if (label == "END") {
      // Returns to the enclosing block, whose records then continue. An ##END= with no open block
      // merely pops the nameless one just created.
      open.pop_back();
      continue;
    }
    if (label == "XYDATA" || label == "XYPOINTS" || label == "PEAKTABLE") {
      if (value.find("++") != std::string_view::npos) {
        table = Table::Compressed;
        xy.emplace(b, limit);
      } else if (const std::size_t arity = Arity(value); arity) {
        table = Table::Pairs;
        pairs.emplace(b, arity, limit);
      } else {
        return fail(At(lineNo) + "##" + std::string(labelText) + "= with the variable list \"" +
                    std::string(value) + "\" is not read");
      }
      continue;
    }
    if (label == "NTUPLES" || label == "DATATABLE")
      return fail(At(lineNo) + "##" + std::string(labelText) +
                  "= tables (NMR, mass spectra, images) are not read");
    const auto number = [&](std::optional<double>& target) {
      double v;
      if (!WholeDecimal(value, v) || !std::isfinite(v)) return false;
      target = v;
      return true;
    };
    bool ok = true;
    if (label == "XUNITS") {
      b.xUnits = std::string(value);
    } else if (label == "YUNITS") {
      b.yUnits = std::string(value);
    } else if (label == "DATATYPE") {
      b.dataType = std::string(value);
    } else if (label == "FIRSTX") {
      ok = number(b.firstX);
    } else if (label == "LASTX") {
      ok = number(b.lastX);
    } else if (label == "DELTAX") {
      ok = number(b.deltaX);
    } else if (label == "XFACTOR" || label == "YFACTOR") {
      std::optional<double> f;
      ok = number(f) && *f != 0;
      // A zero factor is refused because it would collapse all values of that axis to 0.
      if (ok) (label == "XFACTOR" ? b.xFactor : b.yFactor) = *f;
    } else if (label == "NPOINTS") {
      std::optional<double> n;
      ok = number(n) && *n >= 0 && *n == std::floor(*n);
      // Comes before the cast and before the decoders reserve memory from this count.
      if (ok && *n > static_cast<double>(limit))
        return fail(At(lineNo) + "##NPOINTS=" + std::string(value) +
                    " is more than the file can hold");
      if (ok) b.nPoints = static_cast<std::size_t>(*n);
    }
    if (!ok)
      return fail(At(lineNo) + "##" + std::string(labelText) + "=" + std::string(value) +
                  " is not a usable number");
    // Caps the stored header only; the records handled above still take effect past 1000 fields.
    if (b.fields.size() < 1000) {
      b.fields.emplace_back(std::string(labelText), std::string(value));
      continued = &b.fields.back().second;
    }
  }
  const int lastLine = lines.number();
  // A table that runs to the end of the file is finished first, so a wrong point count is reported
  // ahead of the missing ##END=.
  if (!finishTable(lastLine)) return fail(result.error);
  if (!open.empty())
    return fail("the file ends inside the block that starts at line " +
                std::to_string(open.back().titleLine) + " (no ##END=): truncated?");
  if (result.spectra.empty()) return fail("no ##XYDATA=, ##XYPOINTS= or ##PEAK TABLE= in the file");
  return result;
}

}  // namespace veridan::files::foreign
