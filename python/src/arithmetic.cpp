// The program's arithmetic from Python: the measurement modes, colour, peaks and PLS, each the
// core function the program runs, over numpy arrays.
#include <pybind11/eigen.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "core/acquisition/processing.h"
#include "core/applications/colour/cielab.h"
#include "core/applications/colour/light.h"
#include "core/applications/colour/tables.h"
#include "core/files/spectrum_data.h"
#include "core/peaks/peak_search.h"
#include "core/platform/paths.h"
#include "core/radiometry/radiometry.h"
#include "python/src/binding.h"
#include "toolbox/pls/mat_model.h"
#include "toolbox/pls/pls.h"

namespace veridan::python {

namespace {

namespace fs = std::filesystem;
namespace colour = applications::colour;
using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Copies a numpy array into floats, the type the core functions take. The Array type has already
// cast any numeric input to contiguous doubles, so walking a plain pointer is valid even for a
// sliced or integer array. The copy also lets callers overwrite the result without touching the
// caller's array. A two-dimensional array is refused rather than flattened.
std::vector<float> Row(const Array& a, const char* what) {
  if (a.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  std::vector<float> out(static_cast<std::size_t>(a.size()));
  const double* p = a.data();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(p[i]);
  return out;
}

// The first argument is taken as the sample and its length is the one expected; `what` names the
// other array in the message.
void SameLength(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
  if (a.size() != b.size())
    throw py::value_error(std::string(what) + " has " + std::to_string(b.size()) +
                          " values, the sample " + std::to_string(a.size()));
}

// One of the measurement modes' functions over sample, dark and reference rows.
template <typename Mode>
py::array_t<double> ModeOf(Mode mode, const Array& sample, const Array& dark,
                           const Array& reference) {
  // The mode works in place: p goes in as the sample and comes out as the result. The reference is
  // left non-const too, because a mode may take it as a writable span; both are private copies, so
  // the Python arrays keep their values.
  auto p = Row(sample, "sample");
  const auto d = Row(dark, "dark");
  auto r = Row(reference, "reference");
  SameLength(p, d, "dark");
  SameLength(p, r, "reference");
  mode(p, d, r);
  return ToArray(p.data(), p.size());
}

// The lambda gives ModeOf one callable with fixed span parameters, to which the vectors convert
// implicitly.
py::array_t<double> Absorbance(const Array& sample, const Array& dark, const Array& reference) {
  return ModeOf([](std::span<float> p, std::span<const float> d,
                   std::span<float> r) { acquisition::AbsorbanceOf(p, d, r); },
                sample, dark, reference);
}

py::array_t<double> Transmission(const Array& sample, const Array& dark, const Array& reference) {
  return ModeOf(acquisition::TransmissionOf, sample, dark, reference);
}

// An empty dark means that no dark is subtracted: zeros of the sample's length stand in for it,
// and that test comes before Row, so the one-dimension check does not apply to it. Note the order
// of arguments: Python passes the factors second, the core function takes them last.
py::array_t<double> Irradiance(const Array& counts, const Array& factors, const Array& dark) {
  auto p = Row(counts, "counts");
  const auto f = Row(factors, "calibration");
  auto d = dark.size() == 0 ? std::vector<float>(p.size(), 0.0f) : Row(dark, "dark");
  SameLength(p, f, "calibration");
  SameLength(p, d, "dark");
  acquisition::IrradianceOf(p, d, f);
  return ToArray(p.data(), p.size());
}

// Linear interpolation of the points at nm, 0 outside them (the colour command's reading).
class Lookup {
 public:
  // Takes a falling axis by reversing both vectors together, so 700, 600, 500 is stored as 500,
  // 600, 700 with its values still paired. x and y must have equal lengths; the constructor does
  // not compare them.
  Lookup(std::vector<float> x, std::vector<float> y) : x_(std::move(x)), y_(std::move(y)) {
    if (x_.size() > 1 && x_.front() > x_.back()) {
      std::reverse(x_.begin(), x_.end());
      std::reverse(y_.begin(), y_.end());
    }
    // A strict rise keeps the divisor in the interpolation above zero. The negated test also
    // refuses NaN. The comparison is between floats, so 500.000001 and 500.000002, which both
    // round to 500, are refused as equal.
    for (std::size_t i = 1; i < x_.size(); ++i)
      if (!(x_[i] > x_[i - 1])) throw py::value_error("wavelengths must rise (or fall) strictly");
  }
  // With points (500, 10) and (502, 20), asking for 501 finds 502 as the first point above it, so
  // j = 1, i = 0, t = 0.5 and the result is 15. Fewer than two points read as 0 everywhere.
  double operator()(double nm) const {
    if (x_.size() < 2) return 0;
    const auto hi = std::upper_bound(x_.begin(), x_.end(), static_cast<float>(nm));
    // upper_bound looks for a point strictly above nm, so the last wavelength itself lands on
    // end(). It still belongs to the spectrum and returns the last value; anything else without a
    // neighbour on both sides returns 0.
    if (hi == x_.begin() || hi == x_.end()) return !x_.empty() && nm == x_.back() ? y_.back() : 0;
    const std::size_t j = static_cast<std::size_t>(hi - x_.begin()), i = j - 1;
    const double t = (nm - x_[i]) / (x_[j] - x_[i]);
    return y_[i] + t * (y_[j] - y_[i]);
  }

 private:
  std::vector<float> x_, y_;
};

// Checks the lengths before the vectors are moved into Lookup, which relies on them matching.
// `what` names the values in either error.
Lookup LookupOf(const Array& x, const Array& y, const char* what) {
  auto xs = Row(x, "wavelength_nm");
  auto ys = Row(y, what);
  SameLength(xs, ys, what);
  return Lookup(std::move(xs), std::move(ys));
}

// An empty folder name selects the installation's own data folder.
fs::path Tables(const std::string& folder) {
  return folder.empty() ? DataDir() : fs::path(folder);
}

// Matches without regard to case, with or without a leading "illum ": a table name "Illum X" would
// accept both "illum x" and "x". The result counts from 1, as ReadColorimetryTable is given it, so
// indexing kIlluminantNames needs index - 1. An unknown name raises an error listing the accepted
// ones.
int IlluminantIndex(const std::string& text) {
  std::string t;
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < colour::kIlluminantCount; ++i) {
    std::string name;
    for (const char* c = colour::kIlluminantNames[i]; *c; ++c)
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    if (t == name || (name.rfind("illum ", 0) == 0 && t == name.substr(6))) return i + 1;
  }
  std::string names;
  for (const char* n : colour::kIlluminantNames)
    names += std::string(names.empty() ? "" : ", ") + n;
  throw py::value_error("unknown illuminant '" + text + "' (" + names + ")");
}

// The presence of this one file in the tables folder moves the first table row used: 3 instead of
// 0 in Cielab, 19 instead of 0 in Chromaticity. With the error_code overload a failing check
// counts as absent instead of throwing.
bool Kv400(const fs::path& dir) {
  std::error_code ec;
  return fs::exists(platform::ResolveFile(dir, "KV400color.txt"), ec);
}

py::dict Cielab(const Array& x, const Array& percent, const std::string& illuminant,
                const std::string& tablesFolder) {
  // Resolved before any file is read, so a mistyped illuminant is reported as such even when the
  // tables are missing.
  const int index = IlluminantIndex(illuminant);
  const auto lookup = LookupOf(x, percent, "transmission");
  const auto tables = Tables(tablesFolder);
  colour::ColorimetryTable table;
  std::string error;
  const auto status = colour::ReadColorimetryTable(platform::ResolveFile(tables, "KVCIELAB.DAT"),
                                                   index, table, error);
  if (status != colour::TableStatus::Ok)
    throw std::runtime_error("KVCIELAB.DAT problem" + (error.empty() ? "" : ": " + error));
  const int start = Kv400(tables) ? 3 : 0;
  const auto tiles = colour::ReadTileCorrection(platform::ResolveFile(tables, "FieldTile.DAT"),
                                                platform::ResolveFile(tables, "NistTile.DAT"));
  // The reflectances and the colour computed from them must use the same start row. Wavelengths
  // the spectrum does not reach read as 0 through the lookup.
  const auto R = colour::SampleReflectance(
      table, start, [&](double nm) { return static_cast<float>(lookup(nm)); }, tiles);
  const auto r = colour::ComputeCielab(table, start, R);
  py::dict out;
  out["L"] = r.L;
  out["a"] = r.a;
  out["b"] = r.b;
  out["C"] = r.C;
  out["h"] = r.h;
  out["X"] = r.X;
  out["Y"] = r.Y;
  out["Z"] = r.Z;
  out["x"] = r.x;
  out["y"] = r.y;
  out["illuminant"] = colour::kIlluminantNames[index - 1];
  return out;
}

py::dict Chromaticity(const Array& x, const Array& irradiance, const std::string& tablesFolder) {
  const auto lookup = LookupOf(x, irradiance, "irradiance");
  const auto tables = Tables(tablesFolder);
  colour::ChromaTable chroma;
  std::string error;
  if (colour::ReadChromaTable(platform::ResolveFile(tables, "KVCIE.DAT"), chroma, error) !=
      colour::TableStatus::Ok)
    throw std::runtime_error("KVCIE.DAT problem" + (error.empty() ? "" : ": " + error));
  // Unlike KVCIE.DAT, this table is optional: when it cannot be read, the evaluation gets a null
  // pointer in its place and the remaining colour values are still returned.
  colour::CctTable cct;
  const bool cctOk = colour::ReadCctTable(platform::ResolveFile(tables, "KVCCT.DAT"), cct, error) ==
                     colour::TableStatus::Ok;
  if (cctOk) colour::IndexCctTable(cct);
  const int start = Kv400(tables) ? 19 : 0;
  // Sum of the irradiance at the table's wavelengths, taken from the same start row as the
  // dominant-wavelength table and the evaluation below.
  double total = 0;
  for (int i = start; i < colour::kChromaRows; ++i) total += lookup(chroma.wavelength[i]);
  const auto dominantRows = colour::BuildDominantTable(chroma, start);
  const auto c = colour::EvaluateLightColour(chroma, start, total, lookup, &dominantRows,
                                             cctOk ? &cct : nullptr, 0.0f);
  // Lookup checks only the wavelengths, so a NaN or infinity among the values gets this far and
  // shows up in x or y.
  if (!std::isfinite(c.x) || !std::isfinite(c.y))
    throw py::value_error("the spectrum holds values that are not numbers");
  py::dict out;
  out["X"] = c.xyz.X;
  out["Y"] = c.xyz.Y;
  out["Z"] = c.xyz.Z;
  out["x"] = c.x;
  out["y"] = c.y;
  double u = 0, v = 0;
  colour::XyToUv(c.x, c.y, u, v);
  out["u"] = u;
  out["v"] = v;
  // A light too faint to have a colour sits at the white point and has no dominant wavelength.
  out["has_colour"] = c.chromaticity;
  out["dominant_nm"] = c.chromaticity ? py::cast(c.dominant) : py::none();
  out["purity_percent"] = c.chromaticity ? py::cast(c.purity) : py::none();
  // Beyond |Duv| 0.05 a CCT means nothing and is left out, as the window does.
  out["cct_k"] = c.CctDefined() ? py::cast(*c.cct) : py::none();
  out["duv"] = c.duv ? py::cast(*c.duv) : py::none();
  return out;
}

// The whole nm a spectrum covers within [from, to]; a ValueError when that is not `need`.
std::pair<int, int> Band(const Array& x, double from, double to, double needFrom, double needTo,
                         const char* what) {
  // Only the two end points are read, in either order, so the axis must already be known to be
  // monotonic; the callers build their Lookup first, which checks that. Lookup accepts a single
  // point, hence the size test here.
  const auto xs = Row(x, "wavelength_nm");
  if (xs.size() < 2) throw py::value_error("a spectrum of at least two points is needed");
  const double lo = std::min(xs.front(), xs.back()), hi = std::max(xs.front(), xs.back());
  if (lo > needFrom || hi < needTo)
    throw py::value_error(std::string(what) + " needs the spectrum to cover " +
                          std::to_string(static_cast<int>(needFrom)) + ".." +
                          std::to_string(static_cast<int>(needTo)) + " nm");
  // Rounds inwards so that both ends lie inside the spectrum: 350.4..1000.7 with no narrower
  // limits gives 351..1000. A band holding no whole nm, such as 500.2..500.8, gives 501 and 500,
  // the first above the last.
  return {static_cast<int>(std::ceil(std::max(lo, from))),
          static_cast<int>(std::floor(std::min(hi, to)))};
}

// Radiant irradiance in W/m^2 over the band, as the radiometric readout integrates it.
double Watts(const Array& x, const Array& e, std::optional<double> startNm,
             std::optional<double> endNm) {
  const auto lookup = LookupOf(x, e, "irradiance");
  // Without limits, 0 and 1e9 leave the spectrum's own ends in force.
  const double from = startNm.value_or(0), to = endNm.value_or(1e9);
  if (from > to) throw py::value_error("start_nm lies above end_nm");
  // A limit that was given must be covered by the spectrum. For one left out, the 1e300 or -1e300
  // makes the coverage test impossible to fail, so the integral simply runs to the end of the
  // spectrum.
  const auto [s, t] = Band(x, from, to, startNm.value_or(1e300), endNm.value_or(-1e300), "watts");
  // A negative integral, as noise around zero can give, is reported as 0.
  return std::max(0.0, radiometry::IntegrateWholeNm(lookup, s, t));
}

// Photosynthetically active photon flux in umol/m^2/s over 400..700 nm (or the band given).
double Par(const Array& x, const Array& e, double startNm, double endNm) {
  const auto lookup = LookupOf(x, e, "irradiance");
  // The band is also the required coverage, so a spectrum that starts at 410 nm is refused for
  // 400..700 rather than integrated in part.
  const auto [s, t] = Band(x, startNm, endNm, startNm, endNm, "par");
  // A photon's energy falls in proportion to 1/nm, so the photon count per watt grows with nm;
  // hence the factor nm inside the integral.
  return std::max(
      0.0, radiometry::IntegrateWholeNm(
               [&](double nm) { return lookup(nm) * nm * radiometry::kPhotonFactor; }, s, t));
}

// Illuminance in lux: 683 lm/W times the photopic-weighted integral over every whole nm of the
// photopic table the spectrum covers (at least 400..700 nm), with the program's photopic.dat.
double Lux(const Array& x, const Array& e, const std::string& tablesFolder) {
  const auto lookup = LookupOf(x, e, "irradiance");
  // Integrates over as much of the photopic range as the spectrum reaches, but insists only on
  // 400..700.
  const auto [s, t] =
      Band(x, radiometry::kPhotopicFirstNm, radiometry::kPhotopicLastNm, 400, 700, "lux");
  const auto path = platform::ResolveFile(Tables(tablesFolder), "photopic.dat");
  const auto table = files::ReadSpectrumData(path);
  if (!table.data) throw std::runtime_error(path.string() + ": " + table.error);
  // The weighting curve goes through the same interpolation, so its file need not hold a row for
  // every whole nm. The file is read again on each call.
  const Lookup photopic(table.data->x, table.data->y);
  return std::max(0.0, radiometry::kLumensPerWatt *
                           radiometry::IntegrateWholeNm(
                               [&](double nm) { return lookup(nm) * photopic(nm); }, s, t));
}

py::list Peaks(const Array& x, const Array& values, double fraction) {
  const auto xs = Row(x, "wavelength_nm");
  const auto ys = Row(values, "values");
  SameLength(xs, ys, "values");
  // Written as a negated range so that NaN is refused as well.
  if (!(fraction >= 0 && fraction <= 1)) throw py::value_error("threshold must be 0..1");
  const auto list = peaks::ListPeaks(ys, xs, fraction);
  py::list out;
  for (const auto& p : list) {
    py::dict d;
    d["pixel"] = p.Pixel;
    d["wavelength_nm"] = p.PeakNm;
    d["value"] = ys[static_cast<std::size_t>(p.Pixel)];
    d["measured"] = p.Measured;
    // Peaks that could not be measured stay in the list with None for the measured quantities. The
    // centroid also needs a nonzero Area. The "area" handed to Python is Psd; Area serves only for
    // this test.
    d["centroid_nm"] = p.Measured && p.Area != 0 ? py::cast(p.Centroid) : py::none();
    d["fwhm_nm"] = p.Measured ? py::cast(p.FwhmNm) : py::none();
    d["area"] = p.Measured ? py::cast(p.Psd) : py::none();
    d["base"] = p.Measured ? py::cast(p.Base) : py::none();
    out.append(d);
  }
  return out;
}

// PLS: a model trained from standards (rows of X on `axis`) and their values Y.
pls::Model Train(const Eigen::MatrixXd& X, const Eigen::MatrixXd& Y, std::vector<double> axis,
                 std::vector<std::string> labels, int components, bool autoscale) {
  if (X.cols() != static_cast<Eigen::Index>(axis.size()))
    throw py::value_error("the spectra have " + std::to_string(X.cols()) + " values and the axis " +
                          std::to_string(axis.size()));
  // Default labels follow the columns of Y: y1, y2 and so on. They are filled in before the count
  // is checked, so an empty list always passes.
  if (labels.empty())
    for (Eigen::Index i = 0; i < Y.cols(); ++i) labels.push_back("y" + std::to_string(i + 1));
  if (static_cast<Eigen::Index>(labels.size()) != Y.cols())
    throw py::value_error("one label per column of the values is needed");
  // Every column of X takes part in the model: the list is simply 0, 1, 2 up to the last index.
  std::vector<int> include(axis.size());
  for (std::size_t i = 0; i < include.size(); ++i) include[i] = static_cast<int>(i);
  try {
    // Training works on C++ data only, so other Python threads may run meanwhile. The release ends
    // with the try block, also when Train throws, so the GIL is held again before the handler
    // runs.
    py::gil_scoped_release nogil;
    return pls::Train(X, Y, std::move(axis), std::move(include), std::move(labels),
                      pls::TrainOptions{components, autoscale});
  } catch (const pls::PlsError& e) {
    throw py::value_error(e.what());
  }
}

// Keeps the input in double precision instead of going through Row. The spectrum may lie on
// another axis than the model's: it is resampled onto the model's axis first, and the prediction
// reads that vector through a span.
py::tuple Predict(const pls::Model& model, const Array& x, const Array& values) {
  std::vector<double> xs(x.data(), x.data() + x.size());
  std::vector<double> ys(values.data(), values.data() + values.size());
  try {
    const Eigen::VectorXd v = pls::ResampleOntoModel(model, xs, ys);
    const auto r = pls::Predict(model, {v.data(), static_cast<std::size_t>(v.size())});
    return py::make_tuple(r.y, r.T2, r.Q);
  } catch (const pls::PlsError& e) {
    throw py::value_error(e.what());
  }
}

}  // namespace

// No argument has a default here, so callers pass each one, with "" for `tables` to get the
// installed tables. watts accepts None for either limit because its parameters are optional; par
// needs two numbers.
void BindArithmetic(py::module_& m) {
  m.def("absorbance", &Absorbance, py::arg("sample"), py::arg("dark"), py::arg("reference"));
  m.def("transmission", &Transmission, py::arg("sample"), py::arg("dark"), py::arg("reference"));
  m.def("irradiance", &Irradiance, py::arg("counts"), py::arg("calibration"), py::arg("dark"));
  m.def("cielab", &Cielab, py::arg("wavelength_nm"), py::arg("transmission"), py::arg("illuminant"),
        py::arg("tables"));
  m.def("chromaticity", &Chromaticity, py::arg("wavelength_nm"), py::arg("irradiance"),
        py::arg("tables"));
  m.def("watts", &Watts, py::arg("wavelength_nm"), py::arg("irradiance"), py::arg("start_nm"),
        py::arg("end_nm"));
  m.def("par", &Par, py::arg("wavelength_nm"), py::arg("irradiance"), py::arg("start_nm"),
        py::arg("end_nm"));
  m.def("lux", &Lux, py::arg("wavelength_nm"), py::arg("irradiance"), py::arg("tables"));
  m.def("peaks", &Peaks, py::arg("wavelength_nm"), py::arg("values"), py::arg("threshold"));
  // No constructor is bound: Python gets a model from pls_train or pls_load, and its fields are
  // read-only.
  py::class_<pls::Model>(m, "_PlsModel")
      .def_readonly("labels", &pls::Model::labels)
      .def_readonly("axis_nm", &pls::Model::axisscale)
      .def_property_readonly("components", &pls::Model::Components)
      .def_readonly("autoscale", &pls::Model::autoscale)
      .def_readonly("coefficients", &pls::Model::B)
      .def("save", [](const pls::Model& model, const fs::path& path) {
        // File and format errors alike reach Python as ValueError, here and in pls_load.
        try {
          pls::WriteModelFile(path, model);
        } catch (const std::exception& e) {
          throw py::value_error(e.what());
        }
      });
  m.def("pls_train", &Train, py::arg("X"), py::arg("Y"), py::arg("axis"), py::arg("labels"),
        py::arg("components"), py::arg("autoscale"));
  m.def("pls_predict", &Predict, py::arg("model"), py::arg("wavelength_nm"), py::arg("values"));
  m.def(
      "pls_load",
      [](const fs::path& path) {
        try {
          return pls::ReadModelFile(path);
        } catch (const std::exception& e) {
          throw py::value_error(e.what());
        }
      },
      py::arg("path"));
}

}  // namespace veridan::python
