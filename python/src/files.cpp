// Spectrum files from Python through the program's own readers and writers.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "common/atomic_file.h"
#include "core/episodic/episode_file.h"
#include "core/episodic/export.h"
#include "core/files/foreign_spectra.h"
#include "core/files/spectrum_data.h"
#include "python/src/binding.h"

namespace veridan::python {

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for non-ASCII bytes. The string is taken by value, so the caller's copy
// stays as it was.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Episodic capture files are named <name>.EP<channel>.
bool IsEpisodeFile(const fs::path& path) {
  // extension() keeps its dot, so ".EP3" is four characters and passes once lowered. ".ep12" has
  // five and ".epx" lacks the digit, so Read passes both on to its later checks. The length test
  // comes first because it makes the ext[3] access valid.
  const std::string ext = Lower(path.extension().string());
  return ext.size() == 4 && ext.compare(0, 3, ".ep") == 0 &&
         std::isdigit(static_cast<unsigned char>(ext[3]));
}

// Builds the dict for one spectrum read by the program's own reader. It carries the same outer
// keys as ForeignDict, so the two can be used alike, while the contents of "header" differ. The
// unit text depends on both the kind and the unit code, so the raw code is kept in the header too.
py::dict SpectrumDict(const files::SpectrumData& d, const std::string& format) {
  py::dict out;
  out["type"] = "spectrum";
  out["wavelength_nm"] = ToArray(d.x.data(), d.x.size());
  out["values"] = ToArray(d.y.data(), d.y.size());
  out["kind"] = files::KindName(d.kind);
  out["unit"] = files::ValueUnit(d.kind, d.unitCode);
  out["channel"] = d.channel;
  py::dict header;
  header["format"] = format;
  header["file"] = d.fileLine;
  header["status"] = d.statusLine;
  header["unit_code"] = d.unitCode;
  out["header"] = header;
  return out;
}

// Turns a capture into a two-dimensional array with one row per episode and one column per
// exported pixel. It creates Python objects, so the GIL must be held.
py::dict EpisodesDict(const episodic::EpisodeSeries& s, const fs::path& path) {
  const auto nm = episodic::EpisodeWavelengths(s.header);
  // Column p of the array is pixel first + p of the record, because the wavelength list begins at
  // the first exported pixel. Every record must therefore hold at least first + width values, as
  // nothing here checks it.
  const auto first = static_cast<std::size_t>(episodic::kFirstExportPixel);
  const auto width = nm.size();
  const auto count = s.records.size();
  py::array_t<double> values({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(width)});
  auto v = values.mutable_unchecked<2>();
  for (std::size_t e = 0; e < count; ++e)
    for (std::size_t p = 0; p < width; ++p)
      v(static_cast<py::ssize_t>(e), static_cast<py::ssize_t>(p)) = s.records[e][first + p];
  py::array_t<double> wavelengths(static_cast<py::ssize_t>(width));
  std::copy(nm.begin(), nm.end(), wavelengths.mutable_data());
  py::dict out;
  out["type"] = "episodes";
  out["wavelength_nm"] = wavelengths;
  out["values"] = values;
  out["elapsed_ms"] = ToArray(s.elapsedMs.data(), s.elapsedMs.size());
  out["path"] = path.string();
  const std::string ext = path.extension().string();
  // The last character is taken as the channel digit, so "run.EP2" gives '2' - '0' = 2. This
  // relies on IsEpisodeFile having accepted the path, as Read makes sure before it calls.
  out["channel"] = ext.empty() ? 0 : ext.back() - '0';
  py::dict header;
  header["format"] = "episodes";
  header["episode_count"] = s.header.episodeCount;
  header["mode"] = s.header.mode;
  header["delay_ms"] = s.header.delayMs;
  header["start_days"] = s.header.startDays;
  const auto& c = s.header.coefficients;
  // The tuple order is C3, C1, C2, C4, not numeric order, so code that unpacks it must follow this
  // sequence.
  header["coefficients"] = py::make_tuple(c.C3, c.C1, c.C2, c.C4);
  out["header"] = header;
  return out;
}

// What a foreign file's Y quantity says about the kind of spectrum.
std::string KindOfQuantity(const std::string& quantity) {
  // Matching is by substring on the lowered text, and the first hit wins. "Transmittance" contains
  // "transm" and gives "transmission", "W/m^2" gives "irradiance", and "Counts" gives "scope". An
  // empty or unlisted quantity such as "Reflectance" ends as "unknown" and raises no error.
  const std::string q = Lower(quantity);
  if (q.find("absorb") != std::string::npos) return "absorbance";
  if (q.find("transm") != std::string::npos) return "transmission";
  if (q.find("irradiance") != std::string::npos || q.find("w/m") != std::string::npos)
    return "irradiance";
  if (q.find("count") != std::string::npos) return "scope";
  return "unknown";
}

// Builds the dict for one spectrum out of a foreign file. The x values go out twice: in nanometres
// as "wavelength_nm", and as the source values under "x_source", with their unit beside them.
py::dict ForeignDict(const files::ForeignSpectrum& f, files::ForeignFormat format) {
  py::dict out;
  out["type"] = "spectrum";
  py::array_t<double> x(static_cast<py::ssize_t>(f.xNm.size()));
  std::copy(f.xNm.begin(), f.xNm.end(), x.mutable_data());
  py::array_t<double> y(static_cast<py::ssize_t>(f.y.size()));
  std::copy(f.y.begin(), f.y.end(), y.mutable_data());
  py::array_t<double> source(static_cast<py::ssize_t>(f.xSource.size()));
  std::copy(f.xSource.begin(), f.xSource.end(), source.mutable_data());
  out["wavelength_nm"] = x;
  out["values"] = y;
  out["kind"] = KindOfQuantity(f.yQuantity);
  // The quantity text is passed on unchanged as the unit, so nothing is lost when KindOfQuantity
  // finds no match.
  out["unit"] = f.yQuantity;
  out["channel"] = 0;
  py::dict header;
  header["format"] = files::ForeignFormatName(format);
  header["title"] = f.title;
  header["x_unit"] = files::ForeignXUnitName(f.xUnit);
  header["x_source"] = source;
  py::dict fields;
  // This is a plain dict assignment, so if a label occurs twice the later value replaces the
  // earlier one.
  for (const auto& [label, value] : f.header) fields[py::str(label)] = value;
  header["fields"] = fields;
  out["header"] = header;
  return out;
}

// Every spectrum of a file the program reads, as dicts the package turns into objects: the
// program's own files by their names, episodic captures, and other programs' files (JCAMP-DX,
// SPC, text tables) through the reader the open command uses.
py::list Read(const fs::path& path, std::optional<double> excitationNm) {
  // The error_code overloads don't throw. exists() returns false when the status can't be read, so
  // such a path is also reported as "no such file".
  std::error_code ec;
  if (!fs::exists(path, ec)) throw py::value_error(path.string() + ": no such file");
  if (fs::is_directory(path, ec)) throw py::value_error(path.string() + " is a folder");
  py::list out;
  // The tests run from the narrowest naming rule to the general reader, and the first match
  // decides. Only the last branch uses excitationNm; the other two ignore it.
  if (IsEpisodeFile(path)) {
    episodic::EpisodeSeries s;
    {
      // The inner scope ends the GIL release before EpisodesDict creates Python objects. Throwing
      // from inside it is allowed, since py::value_error is an ordinary C++ exception that becomes
      // a Python one only after unwinding has taken the GIL back.
      py::gil_scoped_release nogil;
      try {
        s = episodic::ReadEpisodeFile(path);
      } catch (const std::exception& e) {
        throw py::value_error(path.string() + ": " + e.what());
      }
    }
    out.append(EpisodesDict(s, path));
    return out;
  }
  if (files::KindOfPath(path) != files::SpectrumKind::Unknown) {
    files::ReadResult r;
    {
      py::gil_scoped_release nogil;
      r = files::ReadSpectrumData(path);
    }
    // This reader reports failure through an empty data member and an error text, so the test must
    // come before *r.data is used.
    if (!r.data) throw py::value_error(path.string() + ": " + r.error);
    out.append(SpectrumDict(*r.data, "Veridan text"));
    return out;
  }
  files::ForeignFile f;
  {
    py::gil_scoped_release nogil;
    files::ForeignReadOptions options;
    options.excitationNm = excitationNm;
    f = files::ReadForeignSpectra(path, options);
  }
  if (!f.ok()) throw py::value_error(f.error);
  // One file may hold several spectra. Each becomes its own dict, in the reader's order, and all
  // share the file's format.
  for (const auto& s : f.spectra) out.append(ForeignDict(s, f.format));
  return out;
}

// The c_style and forcecast flags make pybind11 hand over a contiguous array of doubles,
// converting if needed. That is why p[i] is right even when the caller passes a slice such as
// x[::2] or an integer array.
std::vector<float> Floats(const py::array_t<double, py::array::c_style | py::array::forcecast>& a,
                          const char* what) {
  if (a.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  const double* p = a.data();
  std::vector<float> out(static_cast<std::size_t>(a.size()));
  for (std::size_t i = 0; i < out.size(); ++i) {
    // NaN and infinity are refused here, before the value is narrowed to float, so no format
    // writer is handed one from the input.
    if (!std::isfinite(p[i]))
      throw py::value_error(std::string(what) + " holds a value that is not finite");
    out[i] = static_cast<float>(p[i]);
  }
  return out;
}

// Writes one spectrum in `format`: text (the program's layout), csv, jcamp or spc; replaced
// atomically, so a failed write leaves any earlier file whole.
void Write(const fs::path& path,
           const py::array_t<double, py::array::c_style | py::array::forcecast>& x,
           const py::array_t<double, py::array::c_style | py::array::forcecast>& y,
           const std::string& kind, int unitCode, const std::string& format,
           const std::string& title, const std::string& status, const std::string& jcampForm,
           int channel) {
  files::SpectrumData d;
  d.kind = files::KindFromName(kind);
  // KindFromName gives Unknown both for a name it doesn't know and for "unknown" itself. The
  // second test lets the literal word through and rejects a misspelling.
  if (d.kind == files::SpectrumKind::Unknown && kind != "unknown")
    throw py::value_error("unknown spectrum kind '" + kind + "'");
  d.x = Floats(x, "wavelength_nm");
  d.y = Floats(y, "values");
  if (d.x.size() != d.y.size())
    throw py::value_error("wavelength_nm has " + std::to_string(d.x.size()) +
                          " values and values " + std::to_string(d.y.size()));
  if (d.x.empty()) throw py::value_error("the spectrum has no points");
  d.unitCode = unitCode;
  d.statusLine = status;
  d.channel = channel;
  const std::string f = Lower(format);
  std::string bytes;
  // The whole output is built in memory before the file is touched, so a formatting error leaves
  // the target alone. The catch below takes only std::invalid_argument; the py::value_error thrown
  // inside derives from std::runtime_error and passes through unchanged.
  try {
    if (f == "text" || f == "ssm") {
      bytes = files::ToProgramText(d, path.string());
    } else if (f == "csv") {
      bytes = files::ToCsv(d);
    } else if (f == "spc") {
      bytes = files::ToSpc(d);
    } else if (f == "jcamp" || f == "jdx" || f == "dx") {
      const std::string form = Lower(jcampForm);
      const auto jf = form == "xydata"      ? files::JcampForm::XyData
                      : form == "xypoints"  ? files::JcampForm::XyPoints
                      : form == "peaktable" ? files::JcampForm::PeakTable
                                            : files::JcampForm::Auto;
      // Auto is also the fall-through of the chain above, so a typo such as "xydat" would look
      // like a choice of auto. Comparing the text as well tells them apart. The form is checked
      // for JCAMP output only.
      if (form != "auto" && jf == files::JcampForm::Auto)
        throw py::value_error("jcamp_form must be auto, xydata, xypoints or peaktable");
      // An empty title falls back to the file name without its folder, so writing to /tmp/a.jdx
      // gives "a.jdx".
      bytes = files::ToJcamp(d, title.empty() ? path.filename().string() : title, jf);
    } else {
      throw py::value_error("unknown format '" + format + "' (text, csv, jcamp, spc)");
    }
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }
  // From here to the end of the function no Python object is used, only the path and the finished
  // bytes, so the GIL can stay released.
  py::gil_scoped_release nogil;
  try {
    common::WriteFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    throw py::value_error(std::string("cannot write ") + path.string() + ": " + e.what());
  }
}

// A capture written for other tools by the program's streaming exporter.
void ExportEpisodes(const fs::path& input, const fs::path& output, const std::string& format,
                    int skip, const std::vector<double>& traceNm) {
  const std::string f = Lower(format);
  episodic::ExportRequest request;
  if (f == "csv") {
    request.format = episodic::ExportFormat::Csv;
  } else if (f == "jcamp" || f == "jdx" || f == "dx") {
    request.format = episodic::ExportFormat::Jcamp;
  } else if (f == "hdf5" || f == "h5") {
    request.format = episodic::ExportFormat::Hdf5;
  } else {
    throw py::value_error("unknown format '" + format + "' for a capture (csv, jcamp, hdf5)");
  }
  // Both this check and the format choice come before the exporter starts, so a bad argument never
  // reaches the output file.
  if (skip < 0) throw py::value_error("skip must not be negative");
  request.skip = skip;
  request.traceNm = traceNm;
  // Carries the message out of the block without the GIL, so the ValueError is raised once the GIL
  // is held again.
  std::string error;
  {
    py::gil_scoped_release nogil;
    try {
      episodic::ExportEpisodeFile(input, output, request);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  if (!error.empty()) throw py::value_error(error);
}

}  // namespace

void BindFiles(py::module_& m) {
  // None of these arguments has a default, so a caller must pass them all. Only read's
  // excitation_nm may be left out, which arrives as an empty optional.
  m.def("export_episodes", &ExportEpisodes, py::arg("input"), py::arg("output"), py::arg("format"),
        py::arg("skip"), py::arg("trace_nm"));
  m.def("read", &Read, py::arg("path"), py::arg("excitation_nm") = py::none());
  m.def("write", &Write, py::arg("path"), py::arg("wavelength_nm"), py::arg("values"),
        py::arg("kind"), py::arg("unit_code"), py::arg("format"), py::arg("title"),
        py::arg("status"), py::arg("jcamp_form"), py::arg("channel"));
  m.def("kind_of_path", [](const fs::path& p) { return files::KindName(files::KindOfPath(p)); });
}

}  // namespace veridan::python
