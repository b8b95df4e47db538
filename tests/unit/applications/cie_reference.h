// The raw CIE tables read straight from their CSV files, for reference computations that do
// not go through the shipped installation tables.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace veridan::testing {

struct CieRaw {
  std::map<int, std::array<double, 3>> cmf;        // nm -> x̄ ȳ z̄, 1 nm
  std::map<int, std::vector<double>> illuminants;  // nm -> 19 columns, 5 nm
  std::vector<std::string> illuminantNames;
  // Linear interpolation of illuminant column `index` (0-based) at nm.
  double Illuminant(int index, double nm) const;
};

const CieRaw& Raw();

// Planck's law (relative), c2 = 1.4388e-2 m K.
double Planck(double nm, double kelvin);

}  // namespace veridan::testing
