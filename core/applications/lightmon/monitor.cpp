// The light monitor's arithmetic.
#include "core/applications/lightmon/monitor.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "core/applications/common/point_lookup.h"

namespace veridan::applications::lightmon {

using common::FormatFixed;

// Turns a table of irradiance by whole nm into band powers, solar classes, exposure times and log
// text. SolarTick and UvTick integrate bands, fold them with the previous reading and store them
// in the numbered positions of MonitorValues. The same position means a different quantity in
// solar and UV mode, so the values, settings and captions handed on must belong to one mode. The
// effective segments are computed apart, straight from a table without smoothing. EvaluateSpectrum
// takes a given spectrum through the same steps once, and the record functions at the end only
// format what was computed.
double BandIntegral(const NmTable& v, int a, int b) {
  if (b < a) return 0;
  double sum = 0;
  for (int nm = a; nm <= b; ++nm) sum += v(nm);
  // Halving the two end points makes this the trapezoidal rule at 1 nm steps, so neighbouring
  // bands can share a boundary without counting it twice. A constant 2 from 400 to 500 sums to
  // 202, less 2 gives 200. A band of one nm gives 0.
  sum -= (v(a) + v(b)) / 2;
  return sum < 0 ? 0 : sum;
}

// Small changes are averaged, large ones taken at once, so noise is damped without the display
// lagging behind a real change. A negative reading counts as 0. With persist 0 the factor d is 1
// and nothing is averaged; persist must stay above -2.
float Smooth(float previous, double next, int persist) {
  const float n = next < 0 ? 0.0f : static_cast<float>(next);
  const float d = 2.0f / static_cast<float>(persist + 2);
  // With persist 2, d is 0.5: after 100 a reading of 104 lies within 6 and gives 102, while 110 is
  // taken as 110. After 0 any other reading is taken as it is.
  if (0.06f * previous >= std::fabs(n - previous)) return d * n + (1 - d) * previous;
  return n;
}

// The bands are nested, so the narrowest must be tested first. For an ideal of 20, 15 to 25 is
// class 1, 12 to 28 class 2, 8 to 40 class 3, and the rest class 4. The upper limit of class 3 is
// wider than its lower one.
int ShareClass(double share, double ideal) {
  if (share >= 0.75 * ideal && share <= 1.25 * ideal) return 1;
  if (share >= 0.6 * ideal && share <= 1.4 * ideal) return 2;
  if (share >= 0.4 * ideal && share <= 2 * ideal) return 3;
  return 4;
}

char ClassLetter(int cls) {
  // The clamp keeps the result between A and D: 0 gives A and 7 gives D.
  return static_cast<char>('A' + std::clamp(cls, 1, 4) - 1);
}

namespace {

// Weights at whole nm from `first` to `last`, computed once.
struct Weights {
  int first;
  std::vector<double> w;
  Weights(int f, int last, double k, double zero) : first(f) {
    // The weight falls tenfold for every 1/k nm. With k 0.094 and zero 298, the weight at 299 nm
    // is 10^-0.094, about 0.81.
    for (int nm = f; nm <= last; ++nm) w.push_back(std::pow(10.0, k * (zero - nm)));
  }
  // A plain sum, not a trapezoid: each nm counts in full. Ranges that follow one another must
  // therefore not share a nm, as with 299-328 and 329-400, or 303-324 and 325-400.
  double Sum(const NmTable& v) const {
    double s = 0;
    for (std::size_t i = 0; i < w.size(); ++i) s += w[i] * v(first + static_cast<int>(i));
    return s;
  }
};

}  // namespace

double SumE1(const NmTable& v) {
  // Being static, the weights are built on the first call only; later ticks just multiply and add.
  static const Weights w(329, 400, 0.015, 140);
  return w.Sum(v);
}
double SumE2(const NmTable& v) {
  static const Weights w(299, 328, 0.094, 298);
  return w.Sum(v);
}
double SumU1(const NmTable& v) {
  static const Weights w(303, 324, 0.114, 302);
  return w.Sum(v);
}
double SumU2(const NmTable& v) {
  static const Weights w(325, 400, 0.0161, 159);
  return w.Sum(v);
}

int TableFirstNm(const MonitorSettings& s) {
  // UV mode needs the table from 250 nm even when UVc starts no lower, because the Te and
  // below-300 integrals begin there. A UVc limit of 230 moves the start down to 230.
  return s.mode == MonitorMode::Solar ? 400 : std::min(250, s.uvcLower);
}

void SolarTick(const NmTable& v, const MonitorSettings& s, MonitorValues& m) {
  const int p = s.persist;
  m.pos[1] = Smooth(m.pos[1], BandIntegral(v, 400, 500), p);
  m.pos[2] = Smooth(m.pos[2], BandIntegral(v, 500, 600), p);
  m.pos[5] = Smooth(m.pos[5], BandIntegral(v, 800, 900), p);
  m.pos[3] = Smooth(m.pos[3], BandIntegral(v, 600, 700), p);
  m.pos[4] = static_cast<float>(BandIntegral(v, 700, 800));
  // The last band is the 900-1100 nm of the ideal shares, also when the channel reaches further.
  if (s.nirEnabled) m.pos[6] = Smooth(m.pos[6], BandIntegral(v, 900, std::min(s.end, 1100)), p);
  double sum = 0;
  for (int i = 1; i <= 6; ++i) sum += m.pos[i];
  m.pos[8] = Smooth(m.pos[8], sum, p);
  // Keeps the division below defined. On a dark spectrum the shares become 0 and each band falls
  // into class 4.
  if (m.pos[8] == 0) m.pos[8] = 1;
  m.overall = 1;
  for (int b = 0; b < kBands; ++b) {
    m.share[b] = static_cast<double>(m.pos[b + 1]) / m.pos[8] * 100.0;
    m.cls[b] = ShareClass(m.share[b], kIdealShares[b]);
    // The overall class is that of the worst band: five bands of class 1 and one of class 3 give
    // 3.
    m.overall = std::max(m.overall, m.cls[b]);
  }
}

void UvTick(const NmTable& v, const MonitorSettings& s, MonitorValues& m) {
  const int p = s.persist;
  const bool europe = s.mode == MonitorMode::UvEurope;
  // The effective weighting exists in the Europe mode alone; in the USA mode the setting is
  // ignored.
  const bool eff = europe && s.effective;
  const double e1 = SumE1(v), e2 = SumE2(v);
  m.pos[1] = Smooth(m.pos[1], eff ? e1 : BandIntegral(v, 320, 400), p);
  m.pos[2] = Smooth(m.pos[2], eff ? e2 : BandIntegral(v, 280, 320), p);
  m.pos[5] = Smooth(m.pos[5], europe ? BandIntegral(v, 250, 299) : BandIntegral(v, 280, 302), p);
  if (s.uvcEnabled) {
    // The upper end meets the start of UVb: the weighted UVb sum begins at 299 nm, the plain one
    // at 280 nm.
    m.pos[3] = Smooth(m.pos[3], BandIntegral(v, s.uvcLower, eff ? 298 : 280), p);
  }
  // The ratio must stay finite without UVb; the displayed UVb keeps its own value.
  const float uvb = m.pos[2] > 0 ? m.pos[2] : 0.01f;
  // Built from the smoothed UVa and UVb. With UVa 20 and no UVb the ratio is 20 / 0.01 = 2000.
  m.pos[4] = Smooth(m.pos[4], m.pos[1] / uvb, p);
  if (s.nirEnabled) m.pos[6] = Smooth(m.pos[6], BandIntegral(v, 400, s.end), p);
  // Weighted UV: full weight up to 298 nm (302 in the USA mode), then the falling weights from the
  // next nm on. It is integrated afresh from the table, so it depends neither on the UVc switch
  // nor on the effective setting.
  const double h = europe ? BandIntegral(v, 250, 298) + e2 + e1
                          : BandIntegral(v, 250, 302) + SumU1(v) + SumU2(v);
  // Dose divided by irradiance gives seconds: an h of 0.1 gives 6240. Without UV the fixed 9999
  // stands in for a division by 0.
  m.pos[7] = Smooth(m.pos[7], h > 0 ? 624.0 / h : 9999.0, p);
  m.pos[8] = Smooth(m.pos[8], static_cast<double>(m.pos[1]) + m.pos[2] + m.pos[3], p);
}

std::string ValueText(double value) {
  // The text is cut to five characters, not rounded, which keeps it inside its column: 12.345
  // shows as 12.34.
  return " " + FormatFixed(value, 5, 3).substr(0, 5) + " ";
}

// Multiplies the integral of each segment by a fixed factor and totals UVb and UVa separately. The
// table must cover 250 to 400 nm.
EffectiveSegments ComputeEffectiveSegments(const NmTable& v) {
  EffectiveSegments e;
  struct Seg {
    int a, b;
    double f;
  };
  static constexpr Seg kB[7] = {{250, 280, 1},    {280, 300, 1},     {300, 305, 0.65},
                                {305, 310, 0.22}, {310, 313, 0.074}, {312, 315, 0.043},
                                {315, 320, 0.025}};
  static constexpr double kA[16] = {0.0086,  0.0029,  0.0014,  0.0012,  0.001,   0.00084,
                                    0.00071, 0.0006,  0.0005,  0.00042, 0.00035, 0.0003,
                                    0.00025, 0.00021, 0.00018, 0.00015};
  for (int i = 0; i < 7; ++i) {
    e.uvb[i] = kB[i].f * BandIntegral(v, kB[i].a, kB[i].b);
    e.totalB += e.uvb[i];
  }
  for (int i = 0; i < 16; ++i) {
    // Steps of 5 nm: i = 0 covers 320-325 and i = 15 covers 395-400.
    e.uva[i] = kA[i] * BandIntegral(v, 320 + 5 * i, 325 + 5 * i);
    e.totalA += e.uva[i];
  }
  const double total = e.totalB + e.totalA;
  // Without UV the exposure time is the display's "no UV" time rather than a division by 0.
  e.teMinutes = total > 0 ? (100.0 / total) / 60.0 : 9999.0 / 60.0;
  return e;
}

std::string UnitText(bool microWatts, bool flux) {
  const std::string w = microWatts ? "uW" : "W";
  return flux ? w + "/nm (flux)" : w + "/m^2";
}

std::string SolarRecord(const std::string& dateTime, const std::string& paddedId,
                        const MonitorValues& m, const std::string& unit) {
  static const char* kLabels[kBands] = {" 400 - 500nm = ", " 500 - 600nm = ", " 600 - 700nm = ",
                                        " 700 - 800nm = ", " 800 - 900nm = ", " 900 -1100nm = "};
  static const char* kIdeal[kBands] = {" (ideal=18.4%)", " (ideal=19.9%)", " (ideal=18.4%)",
                                       " (ideal=14.9%)", " (ideal=12.5%)", " (ideal=15.9%)"};
  std::string r = "Solar match " + dateTime + " [" + paddedId + "] ";
  double total = 0;
  for (int b = 0; b < kBands; ++b) {
    r += "\r\n";
    r += kLabels[b] + FormatFixed(m.pos[b + 1], 2, 1) + ": " + FormatFixed(m.share[b], 3, 1) +
         "% " + ClassLetter(m.cls[b]) + kIdeal[b];
    // The total is added up from the bands written above rather than taken from position 8, which
    // is smoothed once more and is set to 1 when it would be 0.
    total += m.pos[b + 1];
  }
  const std::string cls = m.overall >= 4 ? "Poor" : std::string(1, ClassLetter(m.overall));
  r += "\r\nTotal power = " + FormatFixed(total, 3, 1) + unit + "   Solar CLASS = " + cls;
  return r;
}

std::string UvRecord(const std::string& dateTime, const std::string& paddedId,
                     const MonitorValues& m, const MonitorSettings& s, const std::string& unit,
                     const EffectiveSegments& seg) {
  const bool europe = s.mode == MonitorMode::UvEurope;
  std::string r = dateTime + " [" + paddedId + "] " + unit + (europe ? "  Europe Te" : "  USA Te");
  // Only the Europe mode with effective weighting goes on to the segments; otherwise the record
  // ends in this branch and seg is not read.
  if (!(europe && s.effective)) {
    r += "\r\n";
    if (s.uvcEnabled) r += " UVc= " + FormatFixed(m.pos[3], 3, 3);
    r += " UVb= " + FormatFixed(m.pos[2], 3, 3) + " UVa= " + FormatFixed(m.pos[1], 3, 3) +
         " Te minutes= " + FormatFixed(TeMinutes(m), 3, 1) +
         " UVabc=" + FormatFixed(m.pos[8], 3, 2);
    if (s.nirEnabled) r += " PWRvir= " + FormatFixed(m.pos[6], 3, 1);
    if (europe) r += " <300= " + FormatFixed(m.pos[5], 3, 1);
    return r;
  }
  static const char* kB[7] = {
      "250-280= ", "280-300= ", "300-305= ", "305-310= ", "310-313= ", "312-315= ", "315-320= "};
  for (int i = 0; i < 7; ++i) r += "\r\n" + std::string(kB[i]) + FormatFixed(seg.uvb[i], 3, 3);
  r += "\r\nSegment total(0.32 max)= " + FormatFixed(seg.totalB, 3, 3);
  for (int i = 0; i < 16; ++i) {
    const int a = 320 + 5 * i;
    r += "\r\n" + std::to_string(a) + "-" + std::to_string(a + 5) + "= " +
         FormatFixed(seg.uva[i], 3, 3);
  }
  r += "\r\nSegment total(0.11 max)= " + FormatFixed(seg.totalA, 3, 3);
  // Named apart from the window's Te (624 J/m^2 of weighted UV): this one is the time to an
  // effective dose of 100 J/m^2 from the segments above.
  r += "\r\nSegment Te minutes (100 J/m^2 effective)= " + FormatFixed(seg.teMinutes, 3, 1);
  return r;
}

std::string RangeWarning(int start, int end) {
  // No warning needs a start of 250 nm or less and an end of 1100 nm or more. A range of 300-1100
  // passes for solar and fails for UV; 240-1050 does the reverse and leaves the UV line empty.
  if (!(start > 250 || end < 1100)) return {};
  const std::string a = (start > 400 || end < 1100) ? "Spectrometer needs 400-1100nm for Solar"
                                                    : "Spectrometer range OK for SOLAR monitor";
  const std::string b = start > 250 ? "Spectrometer needs <250nm-600nm for UV" : "";
  return "Cannot operate Light Monitor properly:\r\r" + a + "\r" + b + "\r\r" +
         "Current range = " + FormatFixed(start, 4, 0) + "-" + FormatFixed(end, 4, 0) + "\r\r" +
         "Some values (UVc/900nm+) are disabled";
}

MonitorCaptions CaptionsFor(const MonitorSettings& s) {
  MonitorCaptions c;
  if (s.mode == MonitorMode::Solar) {
    c.caption = "Solar Match Monitor";
    const char* bands[6] = {"400-500nm", "500-600nm", "600-700nm",
                            "700-800nm", "800-900nm", "900-1100nm"};
    // Column indices match the positions in MonitorValues, so entry 0 stays unused.
    for (int i = 0; i < 6; ++i) c.columns[i + 1] = bands[i];
    c.columns[7] = "CLASS";
    c.columns[8] = "Total";
    return c;
  }
  c.caption = "UV Light Monitor";
  c.columns = {"", "   UVa",      "    UVb",  "    UVc", "    UVa/b",
               "", "   PowerVIR", "Erythema", "UVa+b+c"};
  // The caption follows what UvTick puts in position 5: 280-302 nm for the USA mode, 250-299 nm
  // for Europe.
  c.columns[5] = s.mode == MonitorMode::UvUsa ? "PWR-UVb  " : "PWR<300nm";
  c.below[3] = s.uvcEnabled ? "watts" : "disab";
  c.below[4] = "ratio";
  c.below[7] = "Te minutes";
  c.showPowerVir = s.nirEnabled;
  c.offerEffective = s.mode == MonitorMode::UvEurope;
  return c;
}

SpectrumEvaluation EvaluateSpectrum(const std::vector<float>& x, const std::vector<float>& y,
                                    MonitorMode mode, bool effective, int uvcLower) {
  SpectrumEvaluation e;
  // Fewer than two points leave no range to interpolate in; the result then keeps its defaults.
  if (x.size() < 2) return e;
  // The wavelengths may run up or down, so the ends are sorted here.
  const float lo = std::min(x.front(), x.back()), hi = std::max(x.front(), x.back());
  e.start = static_cast<int>(std::lround(lo));
  e.end = static_cast<int>(std::trunc(hi));
  auto& s = e.settings;
  s.mode = mode;
  s.effective = effective;
  s.uvcLower = uvcLower;
  s.end = e.end;
  // The same limits as in LightMonitorActivate, so a given spectrum and a live one enable the same
  // bands.
  s.uvcEnabled = e.start <= 250;
  s.nirEnabled = e.end >= 830;
  NmTable v;
  // The solar table would start at 400 nm, but the segments computed below read from 250 nm in
  // either mode.
  v.Sample(std::min(TableFirstNm(s), 250), std::max(e.end, 400),
           [&](int nm) { return InterpolateAt(x, y, nm); });
  if (mode == MonitorMode::Solar) {
    SolarTick(v, s, e.values);
  } else {
    UvTick(v, s, e.values);
  }
  e.segments = ComputeEffectiveSegments(v);
  return e;
}

}  // namespace veridan::applications::lightmon

namespace veridan::applications::lightmon {

namespace {

// "W/m^2" -> "W/m2", " W/nm (flux)" -> "W/nm": the unit without decoration.
std::string PlainUnit(const std::string& unit) {
  std::string u;
  for (char c : unit) {
    if (c == ' ') {
      // Leading spaces are skipped; the first space after some text ends the unit.
      if (!u.empty()) break;
      continue;
    }
    if (c != '^') u += c;
  }
  return u;
}

}  // namespace

// Carries the bands, shares, classes and total of SolarRecord as named fields. The total is again
// the sum of the bands, so that text and fields agree.
LogRecord SolarLogRecord(const MonitorValues& m, const std::string& unit) {
  static const char* kBandsNm[kBands] = {"400-500nm", "500-600nm", "600-700nm",
                                         "700-800nm", "800-900nm", "900-1100nm"};
  const std::string u = PlainUnit(unit);
  LogRecord rec;
  rec.application = "lightmonitor";
  rec.texts.emplace_back("mode", "solar");
  double total = 0;
  for (int b = 0; b < kBands; ++b) {
    rec.values.push_back({kBandsNm[b], m.pos[b + 1], u});
    rec.values.push_back({std::string(kBandsNm[b]) + " share", m.share[b], "%"});
    rec.texts.emplace_back(std::string(kBandsNm[b]) + " class",
                           std::string(1, ClassLetter(m.cls[b])));
    total += m.pos[b + 1];
  }
  rec.values.push_back({"total power", total, u});
  rec.texts.emplace_back("class", m.overall >= 4 ? "Poor" : std::string(1, ClassLetter(m.overall)));
  return rec;
}

LogRecord UvLogRecord(const MonitorValues& m, const MonitorSettings& s, const std::string& unit,
                      const EffectiveSegments& seg) {
  const bool europe = s.mode == MonitorMode::UvEurope;
  const std::string u = PlainUnit(unit);
  LogRecord rec;
  rec.application = "lightmonitor";
  rec.texts.emplace_back("mode", europe ? "uv-europe" : "uv-usa");
  // Branches as UvRecord does, so the fields describe the same quantities as the text. A disabled
  // band is left out rather than logged as 0.
  if (europe && s.effective) {
    rec.texts.emplace_back("weighting", "effective");
    rec.values.push_back({"UVb segments", seg.totalB, u});
    rec.values.push_back({"UVa segments", seg.totalA, u});
    rec.values.push_back({"Te", seg.teMinutes, "min"});
    return rec;
  }
  if (s.uvcEnabled) rec.values.push_back({"UVc", m.pos[3], u});
  rec.values.push_back({"UVb", m.pos[2], u});
  rec.values.push_back({"UVa", m.pos[1], u});
  rec.values.push_back({"Te", TeMinutes(m), "min"});
  rec.values.push_back({"UVabc", m.pos[8], u});
  if (s.nirEnabled) rec.values.push_back({"PWRvir", m.pos[6], u});
  if (europe) rec.values.push_back({"<300nm", m.pos[5], u});
  return rec;
}

}  // namespace veridan::applications::lightmon
