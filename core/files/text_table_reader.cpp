// Text tables: comma, tab, semicolon or blank separated columns, an optional heading row and
// '#' comments. The first column is X; every further numeric column is a spectrum.
#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "core/files/foreign_readers.h"

namespace veridan::files::foreign {

namespace {

using common::Lower;
using common::TrimBlanks;

// Strips one matching pair of quotes, then the blanks inside it. The size check keeps a cell that
// is a single quote mark from counting as both its own opening and closing quote.
std::string_view Unquoted(std::string_view s) {
  s = TrimBlanks(s);
  if (s.size() >= 2 &&
      ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
    s = TrimBlanks(s.substr(1, s.size() - 2));
  return s;
}

// Cells of a line: split at `separator`, or at runs of blanks when it is ' '.
void SplitCells(std::string_view line, char separator, std::vector<std::string_view>& cells) {
  // The cells are views into `line`, so they are good only while the text behind it lives.
  cells.clear();
  if (separator == ' ') {
    std::size_t i = 0;
    while (true) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i >= line.size()) return;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      cells.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  // Empty cells between two separators are kept so that later cells hold their column: "1,,3"
  // gives three cells, while "1,2,," gives two.
  std::size_t start = 0;
  while (true) {
    const auto at = line.find(separator, start);
    cells.push_back(
        Unquoted(line.substr(start, at == std::string_view::npos ? line.npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  // A separator at the end of a row leaves no cell.
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
}

bool Number(std::string_view cell, double& v) {
  return WholeDecimal(cell, v) && std::isfinite(v);
}

}  // namespace

// Goes from the most specific wording to the least, and the first match wins. `named` turns false
// only when nothing matches and nanometres are assumed.
XAxis ClassifyAxisText(std::string_view text, bool& named) {
  named = true;
  std::string t = Lower(text);
  // Micro signs (U+00B5, U+03BC) as the letter u.
  for (const char* mu : {"\xC2\xB5", "\xCE\xBC"}) {
    // Each replacement puts one byte in place of two, so the search always comes to an end.
    for (auto at = t.find(mu); at != std::string::npos; at = t.find(mu)) t.replace(at, 2, "u");
  }
  // Must come before the wavenumber test: "Raman shift (cm-1)" matches both and is a Raman axis.
  if (t.find("raman") != std::string::npos) return XAxis::RamanShift;
  // Searched as substrings of the whole text, because the word split below would break "cm-1" into
  // "cm" and "1", and "cm" alone is classed as Other.
  for (const char* w : {"cm-1", "cm^-1", "1/cm", "cm**-1", "cm\xE2\x81\xBB\xC2\xB9", "wavenumber"})
    if (t.find(w) != std::string::npos) return XAxis::Wavenumber;
  if (t.find("m/z") != std::string::npos) return XAxis::Other;
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word; without it a unit at the very end of the text would not
  // reach `words`.
  for (char c : t + ' ') {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  // Compares whole words, so the "m" in the last list does not match inside "nm".
  const auto has = [&](std::initializer_list<const char*> list) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      return std::any_of(list.begin(), list.end(), [&](const char* l) { return w == l; });
    });
  };
  // Tested before nanometres because "wavelength" counts as a nanometre word: "Wavelength (um)"
  // has to end here.
  if (has({"um", "micron", "microns", "micrometer", "micrometers", "micrometre", "micrometres"}))
    return XAxis::Micrometres;
  if (has({"nm", "nanometer", "nanometers", "nanometre", "nanometres", "wavelength", "wavelengths",
           "lambda"}))
    return XAxis::Nanometres;
  if (has({"ms", "s",     "sec",     "second",      "seconds", "time",  "min",    "minutes",
           "hz", "khz",   "mhz",     "ghz",         "ppm",     "pixel", "pixels", "px",
           "ev", "index", "channel", "frequency",   "mass",    "point", "points", "mm",
           "cm", "m",     "energy",  "temperature", "scan"}))
    return XAxis::Other;
  named = false;
  return XAxis::Nanometres;
}

// Works in one pass. Heading lines are held back until the first row that starts with a number;
// that row fixes the separator, the width and the numeric columns, and later rows must fit them.
// An error drops the whole table, so no partial spectra are returned.
RawResult ParseTextTable(std::string_view text, std::string_view stem) {
  RawResult r;
  const auto fail = [&](std::string message) {
    r.spectra.clear();
    r.error = std::move(message);
    return r;
  };
  // A UTF-8 byte order mark left in place would stick to the first cell, and a table without
  // headings would have its first row taken for one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t limit = PointLimit(text.size());
  Lines lines(text);
  std::string_view line;
  char separator = 0;
  std::vector<std::string_view> cells;
  std::vector<std::string> heading;  // empty: no heading row
  std::string headingLine;
  std::vector<std::string> headingLines;
  std::vector<std::size_t> columns;  // numeric columns after the first
  std::size_t width = 0;             // cells per row
  std::vector<double> x;
  std::vector<std::vector<double>> ys;
  while (lines.Next(line)) {
    const int lineNo = lines.number();
    const std::string at = "line " + std::to_string(lineNo) + ": ";
    // Cuts from the mark to the end of the line, so a comment may also follow values: "200,0.5 #
    // note" still gives its point.
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    if (TrimBlanks(line).empty()) continue;
    if (!separator) {
      // Heading rows come before the first row that starts with a number, which decides the
      // separator; the headings are split by it too.
      const std::string_view body = TrimBlanks(line);
      std::size_t end = 0;
      while (end < body.size() && body[end] != ',' && body[end] != ';' && body[end] != '\t' &&
             body[end] != ' ')
        ++end;
      double v;
      if (end == 0 || !Number(body.substr(0, end), v)) {
        // Lines past the 64th are dropped, which bounds what is held for a long text that has no
        // row of numbers.
        if (headingLines.size() < 64) headingLines.emplace_back(line);
        continue;
      }
      // Semicolons before commas: tables that use them often carry decimal commas, which are
      // then refused by name rather than split into extra columns.
      separator = line.find('\t') != line.npos  ? '\t'
                  : line.find(';') != line.npos ? ';'
                  : line.find(',') != line.npos ? ','
                                                : ' ';
      for (const std::string& h : headingLines) {
        // Names, perhaps a row of units: joined per column.
        if (headingLine.size() < 4096) headingLine += std::string(TrimBlanks(h)) + " ";
        SplitCells(h, separator, cells);
        // Rows are joined by column: "Wavelength,Sample" above "nm,AU" gives "Wavelength nm" and
        // "Sample AU".
        for (std::size_t c = 0; c < cells.size() && c < 4096; ++c) {
          if (heading.size() <= c) heading.emplace_back();
          if (!heading[c].empty()) heading[c] += ' ';
          if (heading[c].size() < 256) heading[c] += std::string(Unquoted(cells[c]));
        }
      }
    }
    // The row that fixed the separator goes on to here as well, since it is also the first row of
    // data.
    SplitCells(line, separator, cells);
    if (cells.empty()) continue;
    if (width == 0) {
      double v;
      if (cells.size() < 2)
        return fail(at + "one column only: a table needs X and at least one Y column");
      width = cells.size();
      // Text columns are left out for the whole table: a first row "200,A,0.5" leaves only column
      // index 2.
      for (std::size_t c = 1; c < width; ++c) {
        if (Number(cells[c], v)) {
          columns.push_back(c);
        } else if (cells[c].find(',') != cells[c].npos &&
                   std::any_of(cells[c].begin(), cells[c].end(),
                               [](char ch) { return ch >= '0' && ch <= '9'; })) {
          // With semicolons as separator, "200;0,8" stops here instead of passing its Y column off
          // as text.
          return fail(at + "\"" + std::string(cells[c]) + "\" in column " + std::to_string(c + 1) +
                      " is not a number (only the decimal point is read)");
        }
      }
      if (columns.empty()) return fail(at + "no numeric column after the X column");
      ys.resize(columns.size());
    }
    if (cells.size() != width)
      return fail(at + std::to_string(cells.size()) + " columns where the table has " +
                  std::to_string(width));
    if (x.size() >= limit) return fail(at + "more rows than the file can hold");
    double v;
    if (!Number(cells[0], v))
      return fail(at + "\"" + std::string(cells[0]) + "\" in the X column is not a number");
    x.push_back(v);
    // A column that was numeric in the first row must stay so in every row, which keeps each Y as
    // long as X.
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::string_view cell = cells[columns[k]];
      if (!Number(cell, v))
        return fail(at + "\"" + std::string(cell) + "\" in column " +
                    std::to_string(columns[k] + 1) + " is not a number" +
                    (cell.find(',') != cell.npos ? " (only the decimal point is read)" : ""));
      ys[k].push_back(v);
    }
  }
  if (x.empty()) return fail("no rows of numbers: not a spectrum table");
  bool named = false;
  // Blank-separated headings split at the blanks inside names too: when they do not line up
  // with the columns, the whole heading names the X unit and the columns stay unnamed.
  if (!heading.empty() && heading.size() != width) heading = {std::string(TrimBlanks(headingLine))};
  // A joined heading is a single entry: "Wavelength (nm) Sample A" splits into four cells over two
  // columns, so all of it is classified as the X text and Y gets no name.
  const std::string xHeading =
      heading.empty() ? std::string() : std::string(TrimBlanks(heading[0]));
  const XAxis axis = heading.empty() ? XAxis::Nanometres : ClassifyAxisText(xHeading, named);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    RawSpectrum s;
    const std::size_t c = columns[k];
    const std::string name = c < heading.size() ? heading[c] : std::string();
    // The number in a title counts from 1 with X as the first column, so the first Y column is
    // "column 2".
    s.title = columns.size() == 1 ? std::string(stem)
              : name.empty()      ? std::string(stem) + " column " + std::to_string(c + 1)
                                  : std::string(stem) + " " + name;
    s.yQuantity = name;
    s.xAxis = axis;
    s.xUnitText = xHeading;
    if (!xHeading.empty()) s.header.emplace_back("X column", xHeading);
    if (!name.empty()) s.header.emplace_back("Y column", name);
    if (!named) s.header.emplace_back("X unit", "nm (assumed: the table names no unit)");
    // Only the last spectrum may take `x` by move; the earlier ones copy it, or those after them
    // would get no X values.
    if (k + 1 == columns.size())
      s.x = std::move(x);
    else
      s.x = x;
    s.y = std::move(ys[k]);
    r.spectra.push_back(std::move(s));
  }
  return r;
}

}  // namespace veridan::files::foreign
