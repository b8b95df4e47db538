// Light colour arithmetic: CIE 1931 XYZ and x, y of an emission spectrum, dominant wavelength
// and purity against the spectral locus, and the correlated colour temperature by the nearest
// Planckian point in CIE 1960 u, v. Pure functions over plain inputs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/applications/colour/tables.h"

namespace veridan::applications::colour {

inline constexpr double kWhiteX = 0.33, kWhiteY = 0.33;

struct LightXyz {
  double X = 0, Y = 0, Z = 0;
};

// Sums E·x̄, E·ȳ, E·z̄ over rows startRow..399 (negative E counts as 0), each normalised by the
// sum of its own matching function, so an equal-energy spectrum of value E gives X = Y = Z = E.
LightXyz ComputeLightXyz(const ChromaTable& table, int startRow,
                         const std::function<double(double nm)>& valueAt);

// Chromaticity; the white point when `total` is below 0.001, (0, 0) when X+Y+Z is 0.
void LightChromaticity(const LightXyz& c, double total, double& x, double& y);

struct DominantRow {
  double wavelength = 0;
  int quadrant = 0;
  double slope = 0;
  double distance = 0;
};

int Quadrant(double x, double y);
double SlopeFromWhite(double x, double y);

// The spectral locus 400..701 nm around the white point, from monochromatic lines.
std::vector<DominantRow> BuildDominantTable(const ChromaTable& table, int startRow);

// Dominant wavelength (0 when the locus is not crossed within the sample's quadrant) and
// purity in percent (unchanged when no wavelength is found).
float DominantWavelength(const std::vector<DominantRow>& rows, double x, double y,
                         float& purity);

// CCT in kelvin: the nearest row of the locus in u, v (first row wins), plus half the number
// of rows at exactly that distance when there are two or more.
int CctFromUv(const CctTable& table, double u, double v);

struct LightReadingLabel {
  bool luxMode = false;
  int uwattScale = 1;
  bool fluxArea = false;  // a receptor area is set: flux units
};

struct LightResultInputs {
  double x = 0, y = 0, X = 0, Y = 0, Z = 0, total = 0;
  float dominant = 0, purity = 0;
  std::optional<int> cct;  // with the CCT shown
  LightReadingLabel label;
};

std::string LightResultText(const LightResultInputs& in);

}  // namespace veridan::applications::colour
