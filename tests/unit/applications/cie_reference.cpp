// Reader of the raw CIE CSV tables for the reference computations.
#include "cie_reference.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace veridan::testing {

namespace {
// Cells are split at commas without regard to quotes, and the header stays as row 0.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CRLF file in place. A line holding nothing else
    // becomes empty here and is skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

CieRaw Load() {
  CieRaw raw;
  const std::string dir = VERIDAN_CIE_RAW_DIR;
  auto cmf = ReadCsv(dir + "/cie1931_2deg_1nm.csv");
  for (std::size_t i = 1; i < cmf.size(); ++i) {
    raw.cmf[std::stoi(cmf[i][0])] = {std::stod(cmf[i][1]), std::stod(cmf[i][2]),
                                     std::stod(cmf[i][3])};
  }
  auto ill = ReadCsv(dir + "/cie_illuminants_5nm.csv");
  // The wavelength column is dropped from names and values alike, so name k belongs to value k.
  raw.illuminantNames.assign(ill[0].begin() + 1, ill[0].end());
  for (std::size_t i = 1; i < ill.size(); ++i) {
    std::vector<double> v;
    for (std::size_t c = 1; c < ill[i].size(); ++c) v.push_back(std::stod(ill[i][c]));
    raw.illuminants[std::stoi(ill[i][0])] = v;
  }
  return raw;
}
}  // namespace

// Interpolates linearly between the 5 nm rows: 562 gives a + (b - a) * 2 / 5. A missing row
// throws; index is not checked.
double CieRaw::Illuminant(int index, double nm) const {
  const int lo = static_cast<int>(std::floor(nm / 5.0)) * 5;
  const double a = illuminants.at(lo)[index];
  // Returning early keeps the table's last row usable, as no next row exists.
  if (lo == nm) return a;
  const double b = illuminants.at(lo + 5)[index];
  return a + (b - a) * (nm - lo) / 5.0;
}

const CieRaw& Raw() {
  // Read once, on first use.
  static const CieRaw raw = Load();
  return raw;
}

double Planck(double nm, double kelvin) {
  const double lm = nm * 1e-9;
  // Relative values only, as the first radiation constant is left out. expm1 stays accurate for
  // small exponents.
  return std::pow(lm, -5) / std::expm1(1.4388e-2 / (lm * kelvin));
}

}  // namespace veridan::testing
