// CIELAB arithmetic: tristimulus sums, L*a*b*, chroma, hue, colour difference, the result
// text and the colour-standard file. Pure functions over plain inputs.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/applications/colour/tables.h"
#include "core/applications/common/log_writer.h"

namespace veridan::applications::colour {

struct CielabResult {
  float L = 0, a = 0, b = 0, C = 0, h = 0;
  double X = 0, Y = 0, Z = 0, x = 0, y = 0;
};

// Reflectance (fraction) per table row from the spectrum in percent; rows before `startRow`
// (0-based) stay 0, negative values become 0, tiles scale by field / certified.
std::array<double, kColorimetryRows> SampleReflectance(
    const ColorimetryTable& table, int startRow, const std::function<float(double nm)>& percentAt,
    const TileCorrection& tiles);

// The colour of reflectance R under the table's illuminant, sums over rows startRow..79.
CielabResult ComputeCielab(const ColorimetryTable& table, int startRow,
                           const std::array<double, kColorimetryRows>& R);

// CIE hue angle h_ab in degrees, 0 <= h < 360, from +a* towards +b*.
float HueAngle(float a, float b);

float DeltaE(const CielabResult& r, float Ls, float as, float bs);

// The status-bar text; `deltaE` only with a standard loaded.
std::string CielabResultText(const CielabResult& r, std::optional<float> deltaE);

// The fields of a colour log line: L*, a*, b*, C*, h, X, Y, Z, x, y (and DE* against a
// standard), the illuminant and the standard's file.
LogRecord CielabLogRecord(const CielabResult& r, std::optional<float> deltaE,
                          const std::string& illuminant, const std::string& standard);

// The one-line standard file: L*, a*, b* (fixed 7.3, two blanks apart) and the illuminant.
std::string FormatStandardLine(float L, float a, float b, int illuminantIndex);

struct StandardValues {
  float L = 0, a = 0, b = 0;
  long long illuminantIndex = 0;
};
// Three reals and an integer separated by white space; the rest of the line is ignored.
// nullopt when any of the four is missing or not a finite number.
std::optional<StandardValues> ParseStandardLine(const std::string& line);

}  // namespace veridan::applications::colour
