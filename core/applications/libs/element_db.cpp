// Element database reading and writing; see element_db.h.
#include "core/applications/libs/element_db.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "core/platform/paths.h"

namespace veridan::applications::libs {

// Converts the element table between text and memory, one line for each element.
// ParseElementDatabase cuts the text into lines and ParseLine takes up to three leading numbers,
// leaving the remainder as the name; FormatElementDatabase writes the same layout so that it can
// be read again. Reading reports trouble in the Error of DatabaseRead, with one message for a
// failed read and a short table alike, while writing lets exceptions through to the caller.
std::string Element::Symbol() const {
  return std::string(common::Trim(std::string_view(Name).substr(0, 4)));
}

std::string Element::ElementName() const {
  const auto dash = Name.find('-');
  // The first dash decides, so "Fe-Iron" gives "Iron"; a name without a dash gives an empty text.
  return dash == std::string::npos ? std::string() : Name.substr(dash + 1);
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

Element ParseLine(std::string_view line) {
  Element e;
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    std::size_t s = at;
    while (s < line.size() && IsBlank(line[s])) ++s;
    std::size_t t = s;
    while (t < line.size() && !IsBlank(line[t])) ++t;
    const auto v = common::ParseFloat(line.substr(s, t - s));
    // A value no single-precision wavelength can hold is text, not a line: it would be
    // written back as "INF" and no longer read as a number.
    if (s == t || !v || !std::isfinite(static_cast<float>(*v))) break;
    e.Lines[k] = static_cast<float>(*v);
    // Moves on only after an accepted number, so a rejected word and the blanks before it stay in
    // the name. "259.94 238.20 Fe-Iron" gives two lines, a third of 0 and the name " Fe-Iron".
    at = t;
  }
  e.Name = std::string(line.substr(at));
  return e;
}

}  // namespace

DatabaseRead ParseElementDatabase(std::string_view text) {
  DatabaseRead r;
  ElementTable table;
  std::size_t at = 0;
  while (at < text.size() && static_cast<int>(table.size()) < kMaxElements) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    table.push_back(ParseLine(line));
    at = end + 1;
  }
  if (static_cast<int>(table.size()) < kMinElements) {
    r.Error = "Spectral ID database problem";
    return r;
  }
  // Some other text file (a spectrum, say) has enough lines but names no element with a
  // line: identifying against it would report "no elements" as if it were a result.
  const bool anyElement = std::any_of(table.begin(), table.end(), [](const Element& e) {
    const bool named = std::any_of(e.Name.begin(), e.Name.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c));
    });
    return named && std::any_of(e.Lines.begin(), e.Lines.end(), [](float l) { return l > 0; });
  });
  if (!anyElement) {
    r.Error = "Spectral ID database problem";
    return r;
  }
  r.Table = std::move(table);
  return r;
}

DatabaseRead ReadElementDatabase(const std::filesystem::path& path) {
  try {
    return ParseElementDatabase(common::ReadWholeFile(path, 1u << 20));
  } catch (const std::exception&) {
    DatabaseRead r;
    r.Error = "Spectral ID database problem";
    return r;
  }
}

std::string FormatElementDatabase(const ElementTable& table) {
  std::string out;
  for (const auto& e : table) {
    // Three decimals are kept, so a wavelength read as 588.9951 is written as 588.995.
    out += common::FormatFixed(e.Lines[0], 3, 3);
    out += "  " + common::FormatFixed(e.Lines[1], 3, 3);
    out += "  " + common::FormatFixed(e.Lines[2], 3, 3);
    // Without a blank the name would run into the last number and not read back.
    if (!e.Name.empty() && !IsBlank(e.Name.front())) out += ' ';
    out += e.Name;
    out += "\r\n";
  }
  return out;
}

void WriteElementDatabase(const std::filesystem::path& path, const ElementTable& table) {
  common::WriteFileAtomic(path, FormatElementDatabase(table));
}

std::optional<std::filesystem::path> FindElementDatabase(const std::filesystem::path& installDir) {
  if (auto db = platform::FindFileCaseInsensitive(installDir, "KVSID.db")) return db;
  return platform::FindFileCaseInsensitive(installDir, "KVSID.dat");
}

}  // namespace veridan::applications::libs
