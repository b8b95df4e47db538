// Description and conversion of other programs' spectrum files.
#include "cli/convert_foreign.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "common/number_format.h"
#include "core/files/spectrum_data.h"

namespace veridan::cli {

namespace {

// Shared by the range lines and the "too narrow" error, so that wavelengths look the same in both.
std::string Nm(double v) {
  return common::FormatFixed(v, 1, 2);
}

}  // namespace

// Content and name decide together when the file can be read. If it cannot, the extension alone
// picks the side, and the reader chosen that way is left to report the error.
bool IsProgramTextFile(const std::filesystem::path& path) {
  // A JCAMP-DX or SPC file under one of the program's names is still read as what it is.
  const auto whole = files::ReadWholeFile(path);
  if (!whole.error.empty()) return !files::IsForeignSpectrumExtension(path);
  return !files::IsForeignSpectrumFile(whole.text, path.filename().string());
}

bool DescribeForeign(const std::filesystem::path& path, const files::ForeignReadOptions& options,
                     bool asJson, nlohmann::json& json, std::ostream& out, std::ostream& log) {
  const auto f = files::ReadForeignSpectra(path, options);
  // Returns before anything is printed or added to `json`, so a file that fails leaves no partial
  // entry.
  if (!f.ok()) {
    log << f.error << "\n";
    return false;
  }
  nlohmann::json spectra = nlohmann::json::array();
  if (!asJson) {
    out << path.string() << "\n";
    out << "  format: " << files::ForeignFormatName(f.format) << "\n";
    out << "  spectra: " << f.spectra.size() << "\n";
  }
  for (std::size_t k = 0; k < f.spectra.size(); ++k) {
    const auto& s = f.spectra[k];
    // The source range is lowest to highest, while the nanometre range uses the first and last
    // points. The two can run in opposite directions: 400 to 800 nm is 25000 to 12500 in
    // reciprocal centimetres but is shown as 12500 .. 25000, so "first_source" need not belong to
    // "first_nm".
    const auto [lo, hi] = std::minmax_element(s.xSource.begin(), s.xSource.end());
    if (asJson) {
      // An array of pairs, unlike an object, keeps the order of the labels and any repeated ones.
      nlohmann::json header = nlohmann::json::array();
      for (const auto& [label, value] : s.header) header.push_back({label, value});
      spectra.push_back({{"title", s.title},
                         {"points", s.xNm.size()},
                         {"first_nm", s.xNm.front()},
                         {"last_nm", s.xNm.back()},
                         {"x_unit", files::ForeignXUnitName(s.xUnit)},
                         {"first_source", *lo},
                         {"last_source", *hi},
                         {"quantity", s.yQuantity},
                         {"header", header}});
      continue;
    }
    const std::string indent = f.spectra.size() > 1 ? "    " : "  ";
    if (f.spectra.size() > 1) out << "  spectrum " << k + 1 << ":\n";
    out << indent << "title: " << s.title << "\n";
    out << indent << "points: " << s.xNm.size() << "\n";
    out << indent << "range: " << Nm(s.xNm.front()) << " .. " << Nm(s.xNm.back()) << " nm";
    if (s.xUnit != files::ForeignXUnit::Nanometres)
      out << " (" << common::FormatGeneral(*lo) << " .. " << common::FormatGeneral(*hi) << " "
          << files::ForeignXUnitName(s.xUnit) << ")";
    out << "\n";
    out << indent << "values: " << (s.yQuantity.empty() ? std::string("not named") : s.yQuantity)
        << "\n";
  }
  if (asJson)
    json.push_back({{"path", path.string()},
                    {"format", files::ForeignFormatName(f.format)},
                    {"spectra", spectra}});
  return true;
}

// The number goes before the last extension only: run.jdx.csv as 2 of 3 becomes run.jdx-2.csv. A
// single spectrum keeps the base name.
std::filesystem::path NumberedName(const std::filesystem::path& base, int index, int count) {
  if (count <= 1) return base;
  const std::string ext = base.extension().string();
  const std::string stem =
      base.filename().string().substr(0, base.filename().string().size() - ext.size());
  return base.parent_path() / (stem + "-" + std::to_string(index) + ext);
}

const char* ProgramExtension(const files::SpectrumData& d) {
  switch (d.kind) {
    case files::SpectrumKind::Absorbance:
      return ".ABS";
    case files::SpectrumKind::Transmission:
      return ".TRM";
    default:
      return ".SSM";
  }
}

// Needs X values in ascending order. For 200 to 850 nm `wanted` is 650 / 2050 = 0.317, the power
// of ten below it is 0.1, and 0.5 is the first candidate that is large enough, which gives 1301
// points.
ProgramLayout ToProgramLayout(const files::SpectrumData& d, const std::string& fileLine) {
  if (d.x.size() < 2) throw std::invalid_argument("too few points");
  const double first = d.x.front(), last = d.x.back();
  // The smallest step of 1, 2 or 5 times a power of ten (at least the 0.01 nm the layout
  // prints) that keeps the grid within the 2051 points the program reads.
  const double wanted = std::max((last - first) / 2050.0, 0.01);
  double step = std::pow(10.0, std::floor(std::log10(wanted)));
  // The factor 10 is for values above five times the power of ten: 0.7 passes over 0.1, 0.2 and
  // 0.5 and takes 1. The tiny tolerance stops rounding error from pushing an exact match to the
  // next step.
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * step >= wanted * (1 - 1e-12)) {
      step *= m;
      break;
    }
  }
  // Both ends are rounded inwards to multiples of the step, so nothing is extrapolated: with a
  // step of 0.5, 200.3 starts at 200.5. The 1e-9 keeps an end that already lies on the grid.
  const double start = std::ceil(first / step - 1e-9) * step;
  const double end = std::floor(last / step + 1e-9) * step;
  const long n = std::lround((end - start) / step) + 1;
  if (n < 40)
    throw std::invalid_argument("the spectrum spans " + Nm(last - first) +
                                " nm: too narrow for the program's layout (40 points at 0.01 nm)");
  ProgramLayout out;
  out.points = static_cast<std::size_t>(n);
  out.first = start;
  out.step = step;
  out.last = start + static_cast<double>(n - 1) * step;
  std::string& t = out.text;
  t.reserve(static_cast<std::size_t>(n) * 24 + 256);
  t += "\" File: " + fileLine.substr(0, 40) + "\r\n";
  t += "\" Resampled from " + std::to_string(d.x.size()) + " points onto " + std::to_string(n) +
       " points, step " + common::FormatGeneral(step) + " nm\r\n";
  // The grid ascends, so `j` moves forward only and one pass over the data serves the whole grid.
  // The loop's bound on j + 2 keeps j + 1 a valid index.
  std::size_t j = 0;
  for (long i = 0; i < n; ++i) {
    // The cap stops rounding in the product from stepping past the last measured point.
    const double g = std::min(start + static_cast<double>(i) * step, last);
    while (j + 2 < d.x.size() && d.x[j + 1] < g) ++j;
    const double x0 = d.x[j], x1 = d.x[j + 1];
    // Two points with equal X would divide by zero, so the left value is taken instead.
    const double v = x1 > x0 ? d.y[j] + (d.y[j + 1] - d.y[j]) * (g - x0) / (x1 - x0) : d.y[j];
    t += common::FormatW7(g);
    t += "  ";
    t += common::FormatE5(v);
    t += "\r\n";
  }
  return out;
}

}  // namespace veridan::cli
