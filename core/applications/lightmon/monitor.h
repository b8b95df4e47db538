// The light monitor's arithmetic: band integrals of an irradiance spectrum at whole nm, the
// smoothing of the displayed values, the solar spectral-match classes, UV bands with the
// erythema weighting, and the log records. Pure functions over a per-nm table.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/applications/common/log_writer.h"

namespace veridan::applications::lightmon {

enum class MonitorMode { Solar = 0, UvUsa = 1, UvEurope = 2 };

inline constexpr int kBands = 6;
// Ideal shares in percent of the 400-1100 nm total, band by band.
inline constexpr std::array<double, kBands> kIdealShares{18.4, 19.9, 18.4, 14.9, 12.5, 15.9};

// v(nm) at whole nm over [first, last], read once per tick; 0 outside.
class NmTable {
 public:
  // Fills the table from `valueAt(nm)` for nm = first..last.
  template <class F>
  void Sample(int first, int last, F&& valueAt) {
    first_ = first;
    values_.resize(last >= first ? static_cast<std::size_t>(last - first + 1) : 0);
    for (std::size_t i = 0; i < values_.size(); ++i) {
      values_[i] = valueAt(first + static_cast<int>(i));
    }
  }
  double operator()(int nm) const {
    const long i = static_cast<long>(nm) - first_;
    return i >= 0 && i < static_cast<long>(values_.size()) ? values_[i] : 0.0;
  }
  int first() const { return first_; }
  int last() const { return first_ + static_cast<int>(values_.size()) - 1; }

 private:
  int first_ = 0;
  std::vector<double> values_;
};

// Trapezoid over 1 nm steps from a to b (whole nm); a negative result is 0, b < a gives 0.
double BandIntegral(const NmTable& v, int a, int b);

// The displayed-value smoothing: d = 2/(p+2); a jump of more than 6 % restarts it.
float Smooth(float previous, double next, int persist);

// Class 1..4 (A..D) of a band share against its ideal share, bounds inclusive.
int ShareClass(double share, double ideal);
char ClassLetter(int cls);

// Erythema-weighted sums at whole nm (E1, E2: the upper branches of the reference action
// spectrum used in Europe; U1, U2: the weighting used in the USA).
double SumE1(const NmTable& v);  // 329..400
double SumE2(const NmTable& v);  // 299..328
double SumU1(const NmTable& v);  // 303..324
double SumU2(const NmTable& v);  // 325..400

struct MonitorSettings {
  MonitorMode mode = MonitorMode::Solar;
  bool effective = false;  // UV-Europe only: effective instead of absolute watts
  bool uvcEnabled = true;
  bool nirEnabled = true;
  int uvcLower = 200;  // nm
  int end = 1100;      // last whole nm of the channel
  int persist = 0;
};

// The eight display values (index 1..8; 0 unused), kept between ticks, and the solar shares.
struct MonitorValues {
  std::array<float, 9> pos{};
  std::array<double, kBands> share{};
  std::array<int, kBands> cls{1, 1, 1, 1, 1, 1};
  int overall = 1;
};

// The lowest and highest whole nm a tick reads in a mode.
int TableFirstNm(const MonitorSettings& s);

// One tick over a sampled spectrum: updates the values of the settings' mode.
void SolarTick(const NmTable& v, const MonitorSettings& s, MonitorValues& m);
void UvTick(const NmTable& v, const MonitorSettings& s, MonitorValues& m);

// Te in seconds shown at position 7 is displayed in minutes.
inline float TeMinutes(const MonitorValues& m) {
  return m.pos[7] / 60.0f;
}

// " " + the first 5 characters of the value written fixed 5.3 + " ".
std::string ValueText(double value);

// The effective-watts segments of the UV log, computed afresh from the spectrum.
struct EffectiveSegments {
  std::array<double, 7> uvb{};   // 250-280 .. 315-320, weighted
  std::array<double, 16> uva{};  // 320-325 .. 395-400, weighted
  double totalB = 0, totalA = 0;
  double teMinutes = 0;
};
EffectiveSegments ComputeEffectiveSegments(const NmTable& v);

// Unit text of the logs.
std::string UnitText(bool microWatts, bool flux);

// The solar record (lines separated by CR LF, no final line end).
std::string SolarRecord(const std::string& dateTime, const std::string& paddedId,
                        const MonitorValues& m, const std::string& unit);
// The UV record; `segments` is used in effective mode.
std::string UvRecord(const std::string& dateTime, const std::string& paddedId,
                     const MonitorValues& m, const MonitorSettings& s, const std::string& unit,
                     const EffectiveSegments& segments);

// The fields of the two records: band powers, shares and classes; UV bands, Te and the
// visible-infrared power, or the effective segments' totals.
LogRecord SolarLogRecord(const MonitorValues& m, const std::string& unit);
LogRecord UvLogRecord(const MonitorValues& m, const MonitorSettings& s, const std::string& unit,
                      const EffectiveSegments& segments);

// The range warning of an activation; empty when the range is enough.
std::string RangeWarning(int start, int end);

// Captions of a mode: the window caption, the column labels above positions 1..8 and the
// value captions below them (the solar shares are added per tick).
struct MonitorCaptions {
  std::string caption;
  std::array<std::string, 9> columns;
  std::array<std::string, 9> below;
  bool showPowerVir = true;
  bool offerEffective = false;
};
MonitorCaptions CaptionsFor(const MonitorSettings& s);

// A saved irradiance spectrum evaluated the way one tick evaluates the live one (without
// smoothing history): range flags from its first and last wavelength, then the mode's values.
struct SpectrumEvaluation {
  MonitorSettings settings;
  MonitorValues values;
  EffectiveSegments segments;
  int start = 0, end = 0;
};
SpectrumEvaluation EvaluateSpectrum(const std::vector<float>& x, const std::vector<float>& y,
                                    MonitorMode mode, bool effective, int uvcLower);

}  // namespace veridan::applications::lightmon
