// CIELAB arithmetic and the colour-standard format.
#include "core/applications/colour/cielab.h"

#include <cmath>
#include <numbers>
#include <sstream>

#include "common/number_format.h"

namespace veridan::applications::colour {

// Turns a measured spectrum into CIELAB values, and those into the status text, the log record and
// the one-line standard file. SampleReflectance gives one fraction per table row, and
// ComputeCielab weights those rows by illuminant and observer, once for the sample and once for a
// perfect white, then derives the rest from the ratios. Both must get the same startRow, or rows
// left at 0 would count as black against the white. The functions keep no state between calls.
std::array<double, kColorimetryRows> SampleReflectance(
    const ColorimetryTable& table, int startRow, const std::function<float(double nm)>& percentAt,
    const TileCorrection& tiles) {
  std::array<double, kColorimetryRows> R{};
  for (int i = startRow; i < kColorimetryRows; ++i) {
    double r = percentAt(table.wavelength[i]) / 100.0;
    // The tile ratio is applied before the clamp below, so a negative reading ends as 0 with or
    // without tiles.
    if (tiles.loaded) r = r * tiles.field[i] / tiles.certified[i];
    // Values above 1 (fluorescence, glossy samples) are real data and kept.
    R[i] = r < 0 ? 0 : r;
  }
  return R;
}

namespace {
// The linear branch avoids the steep slope of the power near 0; both give about 0.207 at the
// limit.
double F(double q) {
  return q > 0.008856 ? std::pow(q, 0.3333) : 7.787 * q + 16.0 / 116.0;
}
}  // namespace

CielabResult ComputeCielab(const ColorimetryTable& t, int startRow,
                           const std::array<double, kColorimetryRows>& R) {
  double Xw = 0, Yw = 0, Zw = 0, Xs = 0, Ys = 0, Zs = 0;
  for (int i = startRow; i < kColorimetryRows; ++i) {
    const double sx = t.illuminant[i] * t.xbar[i];
    const double sy = t.illuminant[i] * t.ybar[i];
    const double sz = t.illuminant[i] * t.zbar[i];
    Xw += sx;
    Yw += sy;
    Zw += sz;
    Xs += R[i] * sx;
    Ys += R[i] * sy;
    Zs += R[i] * sz;
  }
  // With no light in the summed rows the sample sum is 0 too, so the ratio becomes 0 instead of
  // 0/0.
  if (Xw == 0) Xw = 0.01;
  if (Yw == 0) Yw = 0.01;
  if (Zw == 0) Zw = 0.01;
  const double qx = Xs / Xw, qy = Ys / Yw, qz = Zs / Zw;
  CielabResult r;
  // A white sample (qy = 1) gives 116 - 16 = 100, and qy = 0.5 gives about 76.1. The two branches
  // meet near L* = 8.
  r.L = static_cast<float>(qy <= 0.008856 ? 903.3 * qy : 116.0 * std::pow(qy, 0.3333) - 16.0);
  r.a = static_cast<float>(500.0 * (F(qx) - F(qy)));
  r.b = static_cast<float>(200.0 * (F(qy) - F(qz)));
  r.C = std::sqrt(r.a * r.a + r.b * r.b);
  // Chroma is already computed from the unchanged a*; the hue, the text and the log see 0.01.
  if (r.a == 0) r.a = 0.01f;
  r.h = HueAngle(r.a, r.b);
  r.X = (Xw / Yw) * qx * 100.0;
  r.Y = qy * 100.0;
  r.Z = (Zw / Yw) * qz * 100.0;
  // The negated test also catches NaN. A black sample gets 0.001 three times, so the sum is not 0
  // and x = y = 0.333.
  if (!(r.X > 0)) r.X = 0.001;
  if (!(r.Y > 0)) r.Y = 0.001;
  if (!(r.Z > 0)) r.Z = 0.001;
  const double sum = r.X + r.Y + r.Z;
  r.x = r.X / sum;
  r.y = r.Y / sum;
  return r;
}

float HueAngle(float a, float b) {
  // The quadrant comes from the signs of a* and b*: arctan(b*/a*) alone would put a blue
  // (a* > 0, b* < 0) and a yellow-green of the opposite hue at the same angle.
  double h = std::atan2(static_cast<double>(b), static_cast<double>(a)) * 180.0 / std::numbers::pi;
  if (h < 0) h += 360.0;
  // A tiny negative angle plus 360 can round to exactly 360, which belongs at 0.
  if (h >= 360.0) h -= 360.0;
  return static_cast<float>(h);
}

// Straight-line distance in L*a*b*: differences of 1, 2 and 2 give 3.
float DeltaE(const CielabResult& r, float Ls, float as, float bs) {
  return std::sqrt((r.L - Ls) * (r.L - Ls) + (r.a - as) * (r.a - as) + (r.b - bs) * (r.b - bs));
}

namespace {
std::string Signed(float v) {
  return (v >= 0 ? "+" : "") + common::FormatFixed(v, 4, 3);
}
}  // namespace

std::string CielabResultText(const CielabResult& r, std::optional<float> deltaE) {
  using common::FormatFixed;
  // CielabSaveSample cuts this text by position: it drops the first 7 characters, " CIELAB", and
  // stops at "chroma". Change the two together.
  std::string s =
      " CIELAB L*= " + FormatFixed(r.L, 3, 2) + "  a*= " + Signed(r.a) + "  b*= " + Signed(r.b);
  if (deltaE) s += "  DE*=" + FormatFixed(*deltaE, 2, 1);
  s += "  chroma=" + FormatFixed(r.C, 3, 2) + "  hue=" + FormatFixed(r.h, 3, 2) +
       "  X=" + FormatFixed(r.X, 3, 2) + "  Y=" + FormatFixed(r.Y, 3, 2) +
       "  Z=" + FormatFixed(r.Z, 3, 2) + "  x=" + FormatFixed(r.x, 4, 3) +
       "  y=" + FormatFixed(r.y, 4, 3);
  return s;
}

std::string FormatStandardLine(float L, float a, float b, int illuminantIndex) {
  std::string index = std::to_string(illuminantIndex);
  if (index.size() < 2) index.insert(0, 2 - index.size(), ' ');
  return common::FormatFixed(L, 7, 3) + "  " + common::FormatFixed(a, 7, 3) + "  " +
         common::FormatFixed(b, 7, 3) + "  " + index + "\r\n";
}

std::optional<StandardValues> ParseStandardLine(const std::string& line) {
  std::istringstream in(line);
  std::string t[4];
  for (auto& token : t) {
    if (!(in >> token)) return std::nullopt;
  }
  StandardValues v;
  float* reals[3] = {&v.L, &v.a, &v.b};
  for (int i = 0; i < 3; ++i) {
    auto d = common::ParseFloat(t[i]);
    // The bound keeps the cast to float within range.
    if (!d || std::fabs(*d) > 1e30) return std::nullopt;
    *reals[i] = static_cast<float>(*d);
  }
  auto n = common::ParseInteger(t[3]);
  // The index is not checked against the illuminant list here; LoadStandardClick does that.
  if (!n) return std::nullopt;
  v.illuminantIndex = *n;
  return v;
}

}  // namespace veridan::applications::colour

namespace veridan::applications::colour {

// Leaves sampleId and channel to the caller: CielabSaveSample sets the first, AppendOrReport the
// second.
LogRecord CielabLogRecord(const CielabResult& r, std::optional<float> deltaE,
                          const std::string& illuminant, const std::string& standard) {
  LogRecord rec;
  rec.application = "colour";
  rec.values = {{"L*", r.L, ""},   {"a*", r.a, ""}, {"b*", r.b, ""}, {"C*", r.C, ""},
                {"h", r.h, "deg"}, {"X", r.X, ""},  {"Y", r.Y, ""},  {"Z", r.Z, ""},
                {"x", r.x, ""},    {"y", r.y, ""}};
  if (deltaE) rec.values.push_back({"DE*", *deltaE, ""});
  rec.texts.emplace_back("illuminant", illuminant);
  if (!standard.empty()) rec.texts.emplace_back("standard", standard);
  return rec;
}

}  // namespace veridan::applications::colour
