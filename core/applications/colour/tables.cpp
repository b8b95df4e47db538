// Readers of the colour applications' tables.
#include "core/applications/colour/tables.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "common/number_format.h"

namespace veridan::applications::colour {

namespace fs = std::filesystem;

// Each reader pulls numbers through a NumberStream into a local table and hands it to the caller
// only once every row has parsed, so a failed read leaves the caller's table as it was. A file
// that can't be opened gives Missing without touching the error text, while a short or unreadable
// one gives Malformed with the position reached. The tile reader has no status and signals failure
// through its loaded flag instead.
const std::array<const char*, kIlluminantCount> kIlluminantNames = {
    "illum A", "illum B", "illum C", "D50", "D55", "D65", "D75", "F1",  "F2", "F3",
    "F4",      "F5",      "F6",      "F7",  "F8",  "F9",  "F10", "F11", "F12"};

namespace {

// Reads white-space separated numbers; line breaks are not significant.
class NumberStream {
 public:
  explicit NumberStream(const fs::path& file) : in_(file) {}
  bool Open() const { return static_cast<bool>(in_); }
  // False at the end of the file or on a token that is not a finite number.
  bool Next(double& value) {
    std::string token;
    if (!(in_ >> token)) return false;
    // Counted before parsing, so an unreadable token is reported by its own position, starting
    // from 1.
    ++count_;
    auto v = common::ParseFloat(token);
    if (!v) return false;
    value = *v;
    return true;
  }
  int Count() const { return count_; }

 private:
  std::ifstream in_;
  int count_ = 0;
};

TableStatus Fail(std::string& error, const fs::path& file, const NumberStream& s) {
  error = file.filename().string() + ": number " + std::to_string(s.Count()) +
          " is missing or not a number";
  return TableStatus::Malformed;
}

}  // namespace

TableStatus ReadColorimetryTable(const fs::path& file, int illuminantIndex, ColorimetryTable& table,
                                 std::string& error) {
  NumberStream s(file);
  if (!s.Open()) return TableStatus::Missing;
  ColorimetryTable t;
  for (int i = 0; i < kColorimetryRows; ++i) {
    double rec[4 + kIlluminantCount];
    for (double& v : rec) {
      if (!s.Next(v)) return Fail(error, file, s);
    }
    t.wavelength[i] = rec[0];
    t.xbar[i] = rec[1];
    t.ybar[i] = rec[2];
    t.zbar[i] = rec[3];
    // The index starts at 1 and isn't checked here: 1 picks rec[4], the first column after zbar,
    // and 19 picks rec[22], the last.
    t.illuminant[i] = rec[3 + illuminantIndex];
  }
  table = t;
  return TableStatus::Ok;
}

TableStatus ReadChromaTable(const fs::path& file, ChromaTable& table, std::string& error) {
  NumberStream s(file);
  if (!s.Open()) return TableStatus::Missing;
  ChromaTable t;
  for (int i = 0; i < kChromaRows; ++i) {
    // All eight numbers must be read and parse, although four are dropped; otherwise the next
    // record would start in the middle of this one.
    double rec[8];
    for (double& v : rec) {
      if (!s.Next(v)) return Fail(error, file, s);
    }
    t.wavelength[i] = rec[0];
    t.xbar[i] = rec[1];
    t.ybar[i] = rec[2];
    t.zbar[i] = rec[3];
  }
  table = t;
  return TableStatus::Ok;
}

TableStatus ReadCctTable(const fs::path& file, CctTable& table, std::string& error) {
  NumberStream s(file);
  if (!s.Open()) return TableStatus::Missing;
  CctTable t;
  t.x.resize(kCctRows);
  t.y.resize(kCctRows);
  t.u.resize(kCctRows);
  t.v.resize(kCctRows);
  for (int i = 0; i < kCctRows; ++i) {
    double kelvin = 0;
    // The temperature is read only to step past it. CctFromUv derives kelvin from the row number,
    // so rows must rise by 1 K from kCctFirstKelvin: row 5500 means 6500 K.
    if (!s.Next(kelvin) || !s.Next(t.x[i]) || !s.Next(t.y[i])) return Fail(error, file, s);
    XyToUv(t.x[i], t.y[i], t.u[i], t.v[i]);
  }
  // Needs u and v filled for all rows, since the boxes are built from them.
  IndexCctTable(t);
  table = std::move(t);
  return TableStatus::Ok;
}

void IndexCctTable(CctTable& t) {
  const int n = static_cast<int>(t.u.size());
  // Rounds up so a partial last block gets a box too: 100 rows give 2 blocks, the second holding
  // 36.
  const int blocks = (n + kCctBlock - 1) / kCctBlock;
  t.blockUMin.assign(blocks, 0);
  t.blockUMax.assign(blocks, 0);
  t.blockVMin.assign(blocks, 0);
  t.blockVMax.assign(blocks, 0);
  for (int b = 0; b < blocks; ++b) {
    const int first = b * kCctBlock, last = std::min(n, first + kCctBlock);
    // Starts from the block's first row, as starting from zero would stretch the box to the origin
    // and let NearestRow skip fewer blocks.
    double u0 = t.u[first], u1 = u0, v0 = t.v[first], v1 = v0;
    for (int i = first + 1; i < last; ++i) {
      u0 = std::min(u0, t.u[i]);
      u1 = std::max(u1, t.u[i]);
      v0 = std::min(v0, t.v[i]);
      v1 = std::max(v1, t.v[i]);
    }
    t.blockUMin[b] = u0;
    t.blockUMax[b] = u1;
    t.blockVMin[b] = v0;
    t.blockVMax[b] = v1;
  }
}

TileCorrection ReadTileCorrection(const fs::path& fieldFile, const fs::path& certifiedFile) {
  TileCorrection tiles;
  NumberStream f(fieldFile), c(certifiedFile);
  if (!f.Open() || !c.Open()) return tiles;
  for (int i = 0; i < kColorimetryRows; ++i) {
    double a = 0, b = 0;
    // Both files advance in step, and one bad value discards the rows already filled.
    if (!f.Next(a) || !c.Next(b) || !(b > 0)) return TileCorrection{};
    tiles.field[i] = static_cast<float>(a);
    tiles.certified[i] = static_cast<float>(b);
  }
  tiles.loaded = true;
  return tiles;
}

}  // namespace veridan::applications::colour
