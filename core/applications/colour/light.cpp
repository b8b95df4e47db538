// Light colour arithmetic.
#include "core/applications/colour/light.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/number_format.h"

namespace veridan::applications::colour {

// Turns an emission spectrum into XYZ, chromaticity, dominant wavelength with purity, colour
// temperature and a line of text, keeping no state between calls. XYZ feeds the chromaticity step,
// whose x, y are then placed by quadrant and slope around the white point. The locus table comes
// from running single-line spectra through the same two steps, so a sample compares with it only
// when both use the same observer table and start row. Colour temperature works from u, v instead,
// against a Planckian table the caller supplies.
LightXyz ComputeLightXyz(const ChromaTable& t, int startRow,
                         const std::function<double(double nm)>& valueAt) {
  LightXyz c;
  double nx = 0, ny = 0, nz = 0;
  for (int i = startRow; i < kChromaRows; ++i) {
    double e = valueAt(t.wavelength[i]);
    if (e < 0) e = 0;
    c.X += e * t.xbar[i];
    c.Y += e * t.ybar[i];
    c.Z += e * t.zbar[i];
    nx += t.xbar[i];
    ny += t.ybar[i];
    nz += t.zbar[i];
  }
  // With no rows to sum, as when startRow is kChromaRows, the divisor would be 0 and the result
  // NaN; the small value gives 0 instead.
  if (!(nx > 0)) nx = 0.0001;
  if (!(ny > 0)) ny = 0.0001;
  if (!(nz > 0)) nz = 0.0001;
  c.X /= nx;
  c.Y /= ny;
  c.Z /= nz;
  return c;
}

// total only gates the result and does not enter the ratio. Below the gate the point sits exactly
// on white, so its distance from white is 0.
void LightChromaticity(const LightXyz& c, double total, double& x, double& y) {
  if (total < 0.001) {
    x = kWhiteX;
    y = kWhiteY;
    return;
  }
  const double sum = c.X + c.Y + c.Z;
  if (sum == 0) {
    x = y = 0;
    return;
  }
  x = c.X / sum;
  y = c.Y / sum;
}

// Points on an axis go to the lower or left side: y equal to white counts as below, x equal to
// white as left, so white itself is quadrant 3.
int Quadrant(double x, double y) {
  if (y > kWhiteY) return x > kWhiteX ? 1 : 2;
  return x > kWhiteX ? 4 : 3;
}

// The sign is dropped, so a slope identifies a direction only together with its quadrant. A
// vertical direction gives 0 to avoid dividing by zero.
double SlopeFromWhite(double x, double y) {
  if (x == kWhiteX) return 0;
  return std::fabs((y - kWhiteY) / (x - kWhiteX));
}

std::vector<DominantRow> BuildDominantTable(const ChromaTable& table, int startRow) {
  std::vector<DominantRow> rows;
  rows.reserve(302);
  for (int nm = 400; nm <= 701; ++nm) {
    // A line of one row's width at nm: the spectral colour itself.
    const auto c = ComputeLightXyz(table, startRow,
                                   [nm](double w) { return std::fabs(w - nm) < 0.25 ? 3.0 : 0.0; });
    double x = 0, y = 0;
    LightChromaticity(c, 1.0, x, y);
    DominantRow r;
    r.wavelength = nm;
    r.quadrant = Quadrant(x, y);
    r.slope = SlopeFromWhite(x, y);
    r.distance = std::hypot(x - kWhiteX, y - kWhiteY);
    rows.push_back(r);
  }
  return rows;
}

float DominantWavelength(const std::vector<DominantRow>& rows, double x, double y, float& purity) {
  const int q = Quadrant(x, y);
  const double g = SlopeFromWhite(x, y);
  const int n = static_cast<int>(rows.size());
  int first = 0;
  while (first < n && rows[first].quadrant != q) ++first;
  // Only pairs inside the sample's own quadrant: a bracket found in the next quadrant would
  // name a colour on the other side of the white point.
  for (int f = first; f + 1 < n && rows[f].quadrant == q && rows[f + 1].quadrant == q; ++f) {
    const double m = rows[f].slope, nx = rows[f + 1].slope, o = std::fabs(m - nx);
    double step;
    if (nx < g && g <= m) {
      step = g >= m - 0.25 * o ? 0.0 : (g >= m - 0.75 * o ? 0.5 : 1.0);
    } else if (m <= g && g < nx) {
      step = g <= m + 0.25 * o ? 0.0 : (g <= m + 0.75 * o ? 0.5 : 1.0);
    } else {
      continue;
    }
    const DominantRow& chosen = rows[f + (step == 1.0 ? 1 : 0)];
    const double d = std::hypot(x - kWhiteX, y - kWhiteY);
    double p = chosen.distance == 0 ? 0 : d / chosen.distance * 100.0;
    if (p > 100) p = 100;
    purity = static_cast<float>(p);
    return static_cast<float>(chosen.wavelength + (step == 0.5 ? 0.5 : 0.0));
  }
  return 0;
}

namespace {

// Squared distance from (u, v) to the rows first..last-1, folded into best2.
inline double MinD2(const double* pu, const double* pv, int first, int last, double u, double v,
                    double best2) {
  for (int i = first; i < last; ++i) {
    const double du = u - pu[i], dv = v - pv[i];
    const double d2 = du * du + dv * dv;
    best2 = d2 < best2 ? d2 : best2;
  }
  return best2;
}

}  // namespace

namespace {

// The first row nearest to (u, v) and how many rows share that distance; false without rows.
bool NearestRow(const CctTable& t, double u, double v, int& bestRow, int& count) {
  const int n = static_cast<int>(t.u.size());
  if (n == 0 || t.v.size() != t.u.size()) return false;
  const double* pu = t.u.data();
  const double* pv = t.v.data();
  const int blocks = (n + kCctBlock - 1) / kCctBlock;
  const bool indexed = static_cast<int>(t.blockUMin.size()) == blocks &&
                       static_cast<int>(t.blockVMax.size()) == blocks;
  // Squared distances order the rows as distances do, without a square root per row. Blocks
  // whose bounding box lies farther than the best row so far cannot hold the nearest row nor
  // one at the same distance; the margin covers rounding of the box distance.
  constexpr double kMargin = 1.0 + 1e-9;
  double lb2[(kCctRows + kCctBlock - 1) / kCctBlock + 1];
  const bool useBlocks = indexed && blocks <= static_cast<int>(std::size(lb2));
  double best2 = 24000.0 * 24000.0;
  if (useBlocks) {
    int start = 0;
    for (int b = 0; b < blocks; ++b) {
      const double du = std::max({t.blockUMin[b] - u, 0.0, u - t.blockUMax[b]});
      const double dv = std::max({t.blockVMin[b] - v, 0.0, v - t.blockVMax[b]});
      lb2[b] = du * du + dv * dv;
      if (lb2[b] < lb2[start]) start = b;
    }
    best2 = MinD2(pu, pv, start * kCctBlock, std::min(n, (start + 1) * kCctBlock), u, v, best2);
    for (int b = 0; b < blocks; ++b) {
      if (b == start || lb2[b] > best2 * kMargin) continue;
      best2 = MinD2(pu, pv, b * kCctBlock, std::min(n, (b + 1) * kCctBlock), u, v, best2);
    }
  } else {
    best2 = MinD2(pu, pv, 0, n, u, v, best2);
  }
  // The first row at the smallest distance, and how many rows share that distance exactly.
  const double bestD = std::sqrt(best2);
  const double limit = best2 * (1.0 + 1e-12) + 1e-300;
  bestRow = -1;
  count = 0;
  for (int b = 0; b < blocks; ++b) {
    if (useBlocks && lb2[b] > best2 * kMargin) continue;
    for (int i = b * kCctBlock, last = std::min(n, (b + 1) * kCctBlock); i < last; ++i) {
      const double du = u - pu[i], dv = v - pv[i];
      const double d2 = du * du + dv * dv;
      if (d2 <= limit && std::sqrt(d2) == bestD) {
        if (bestRow < 0) bestRow = i;
        ++count;
      }
    }
  }
  return bestRow >= 0;
}

}  // namespace

int CctFromUv(const CctTable& t, double u, double v) {
  int bestRow = 0, count = 0;
  if (!NearestRow(t, u, v, bestRow, count)) return 0;
  int kelvin = bestRow + kCctFirstKelvin;
  if (count >= 2) kelvin += count / 2;
  return kelvin;
}

std::optional<double> DuvFromUv(const CctTable& t, double u, double v) {
  int row = 0, count = 0;
  if (!NearestRow(t, u, v, row, count)) return std::nullopt;
  const int n = static_cast<int>(t.u.size());
  const double distance = std::hypot(u - t.u[row], v - t.v[row]);
  if (n < 2) return distance;
  // The side of the locus from the direction of rising temperature: a light above it (towards
  // green) has a positive Duv, one below it (towards magenta) a negative one.
  const int a = std::max(row - 1, 0), b = std::min(row + 1, n - 1);
  const double tu = t.u[b] - t.u[a], tv = t.v[b] - t.v[a];
  const double cross = tu * (v - t.v[row]) - tv * (u - t.u[row]);
  return cross > 0 ? -distance : distance;
}

LightColour EvaluateLightColour(const ChromaTable& table, int startRow, double total,
                                const std::function<double(double nm)>& valueAt,
                                const std::vector<DominantRow>* dominant, const CctTable* locus,
                                float lastPurity) {
  LightColour c;
  c.xyz = ComputeLightXyz(table, startRow, valueAt);
  LightChromaticity(c.xyz, total, c.x, c.y);
  c.chromaticity = total >= 0.001 && c.xyz.X + c.xyz.Y + c.xyz.Z != 0;
  // Chromaticity does not depend on the light's scale: a faint source has its colour as long
  // as x, y come from it rather than from the white point put in for no signal.
  c.purity = c.chromaticity && dominant ? lastPurity : 0;
  if (dominant && c.chromaticity && std::isfinite(c.x) && std::isfinite(c.y)) {
    c.dominant = DominantWavelength(*dominant, c.x, c.y, c.purity);
  }
  if (locus) {
    double u = 0, v = 0;
    XyToUv(c.x, c.y, u, v);
    if (std::isfinite(u) && std::isfinite(v)) {
      c.cct = CctFromUv(*locus, u, v);
      c.duv = DuvFromUv(*locus, u, v);
    }
  }
  return c;
}

std::string SignedDuv(double duv) {
  // Rounds to the shown digits first so a value that shows as zero carries no sign.
  const double shown = std::round(duv * 1e4) / 1e4;
  std::string text(1, shown > 0 ? '+' : shown < 0 ? '-' : ' ');
  text += common::FormatFixed(std::fabs(shown), 1, 4);
  return text;
}

std::string LightResultText(const LightResultInputs& in) {
  using common::FormatFixed;
  std::string label;
  if (in.label.fluxArea) {
    label = in.label.luxMode ? " Lflux lumens="
                             : (in.label.uwattScale != 1 ? " Rflux uwatts=" : " Rflux watts=");
  } else {
    label =
        in.label.luxMode ? " lux=" : (in.label.uwattScale != 1 ? " uwatts/cm^2=" : " watts/m^2=");
  }
  std::string s = "x=" + FormatFixed(in.x, 3, 3) + " y=" + FormatFixed(in.y, 3, 3) + label +
                  FormatFixed(in.total, 3, 4) + "  domWave=" + FormatFixed(in.dominant, 3, 1) +
                  "  purity=" + FormatFixed(in.purity, 3, 0) + "%" +
                  "  X=" + FormatFixed(in.X, 3, 2) + "  Y=" + FormatFixed(in.Y, 3, 2) +
                  "  Z=" + FormatFixed(in.Z, 3, 2);
  if (in.noSignal) s += "  (signal at noise level: no colour)";
  if (in.cct) {
    const bool defined = !in.duv || std::fabs(*in.duv) <= kDuvLimit;
    s += " CCT=" + (defined ? FormatFixed(*in.cct, 4, 0) + "K" : std::string("not defined"));
    if (in.duv) s += " Duv=" + SignedDuv(*in.duv);
  }
  return s;
}

}  // namespace veridan::applications::colour

namespace veridan::applications::colour {

LogRecord LightLogRecord(const LightResultInputs& in) {
  std::string name = "irradiance", unit = "W/m2";
  if (in.label.fluxArea) {
    name = in.label.luxMode ? "luminous flux" : "radiant flux";
    unit = in.label.luxMode ? "lm" : (in.label.uwattScale != 1 ? "uW" : "W");
  } else if (in.label.luxMode) {
    name = "illuminance";
    unit = "lx";
  } else if (in.label.uwattScale != 1) {
    unit = "uW/cm2";
  }
  LogRecord rec;
  rec.application = "lightcolour";
  rec.values = {{"x", in.x, ""},
                {"y", in.y, ""},
                {name, in.total, unit},
                {"dominant wavelength", in.dominant, "nm"},
                {"purity", in.purity, "%"},
                {"X", in.X, ""},
                {"Y", in.Y, ""},
                {"Z", in.Z, ""}};
  if (in.cct) rec.values.push_back({"CCT", static_cast<double>(*in.cct), "K"});
  return rec;
}

}  // namespace veridan::applications::colour
