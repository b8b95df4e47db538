// Light colour arithmetic: CIE 1931 XYZ and x, y of an emission spectrum, dominant wavelength
// and purity against the spectral locus, and the correlated colour temperature by the nearest
// Planckian point in CIE 1960 u, v. Pure functions over plain inputs.
#pragma once

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/applications/colour/tables.h"
#include "core/applications/common/log_writer.h"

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
float DominantWavelength(const std::vector<DominantRow>& rows, double x, double y, float& purity);

// CCT in kelvin: the nearest row of the locus in u, v (first row wins), plus half the number
// of rows at exactly that distance when there are two or more.
int CctFromUv(const CctTable& table, double u, double v);

// A Duv beyond this leaves the light too far from the Planckian locus for a CCT to mean
// anything (the limit the lighting standards use).
inline constexpr double kDuvLimit = 0.05;

// Signed distance in CIE 1960 u, v from the nearest row of the locus: positive above it
// (greenish), negative below (pinkish). nullopt without rows.
std::optional<double> DuvFromUv(const CctTable& table, double u, double v);

struct LightColour {
  LightXyz xyz;
  double x = kWhiteX, y = kWhiteY;
  bool chromaticity = false;  // x, y come from the light (not the white point of no signal)
  float dominant = 0, purity = 0;
  std::optional<int> cct;     // the nearest Planckian row's temperature, with a locus
  std::optional<double> duv;  // its Duv
  bool CctDefined() const { return cct && duv && std::fabs(*duv) <= kDuvLimit; }
};

// The colour of a light as the light-colour window and the command line give it: XYZ and
// x, y over rows startRow..399; dominant wavelength and purity whenever x, y come from the
// light (`lastPurity` stays when the locus is not crossed); CCT and Duv against `locus`.
// `dominant` or `locus` may be null to leave those out.
LightColour EvaluateLightColour(const ChromaTable& table, int startRow, double total,
                                const std::function<double(double nm)>& valueAt,
                                const std::vector<DominantRow>* dominant, const CctTable* locus,
                                float lastPurity);

// Duv with its sign and four decimals ("+0.0032", "-0.2160", " 0.0000").
std::string SignedDuv(double duv);

struct LightReadingLabel {
  bool luxMode = false;
  int uwattScale = 1;
  bool fluxArea = false;  // a receptor area is set: flux units
};

struct LightResultInputs {
  double x = 0, y = 0, X = 0, Y = 0, Z = 0, total = 0;
  float dominant = 0, purity = 0;
  std::optional<int> cct;     // with the CCT shown
  std::optional<double> duv;  // with it: shown after it; beyond kDuvLimit the CCT is not defined
  bool noSignal = false;      // x, y are the white point of a light too faint to have a colour
  LightReadingLabel label;
};

std::string LightResultText(const LightResultInputs& in);

// The fields of a light-colour log line: x, y, the reading in its unit, dominant wavelength,
// purity, X, Y, Z and the CCT when shown.
LogRecord LightLogRecord(const LightResultInputs& in);

}  // namespace veridan::applications::colour
