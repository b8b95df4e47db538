/*
 * Exports the episodes of one capture file as a wavelength-by-episode CSV matrix, a linked
 * JCAMP-DX document, an HDF5 file or a table of chosen wavelengths against time. RunEpisodes
 * checks the options, reads the capture, turns trace wavelengths into pixels and picks a writer.
 * The text formats are built whole in memory and then saved with WriteFileAtomic, while the HDF5
 * writer fills a temporary file and renames it. Every writer uses the same pixel window, and
 * wavelengths come from the capture's own coefficients. Trace wavelengths must be checked before a
 * writer runs, because the writers index records with them directly.
 */
#include "cli/episodes.h"

#include <hdf5.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "core/instrument/wavelength.h"

namespace veridan::cli {
namespace {

// The wavelength functions take a whole instrument state, so the header's coefficients are put
// into a default one. They sit in slot 1, which is why the callers pass 1 as the second argument.
state::InstrumentState WithCoefficients(const episodic::EpisodeHeader& h) {
  state::InstrumentState st;
  st.Wavelength.Coefficients[1] = h.coefficients;
  return st;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Closes an HDF5 handle when it goes out of scope.
struct H5Handle {
  // Negative when the create call failed; the destructor then has nothing to close. A copied
  // handle would be closed twice, so handles are built in place and stay local.
  hid_t id;
  herr_t (*close)(hid_t);
  ~H5Handle() {
    if (id >= 0) close(id);
  }
};

// Lists dims with the slowest-varying one first, so {episodes, pixels} fits data stored one
// episode after another. The buffer must hold the product of dims elements of `type`, which
// describes both the file and the memory layout.
void WriteDataset(hid_t file, const char* name, hid_t type, const std::vector<hsize_t>& dims,
                  const void* data) {
  H5Handle space{H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose};
  if (space.id < 0) throw std::runtime_error(std::string("cannot describe dataset ") + name);
  H5Handle set{H5Dcreate2(file, name, type, space.id, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
               H5Dclose};
  if (set.id < 0) throw std::runtime_error(std::string("cannot create dataset ") + name);
  if (H5Dwrite(set.id, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) < 0)
    throw std::runtime_error(std::string("cannot write dataset ") + name);
}

// Attached to the file id, the attribute lands on the root group. A failed dataspace makes the
// attribute creation fail too, so one check covers both.
void WriteIntAttribute(hid_t file, const char* name, int value) {
  H5Handle space{H5Screate(H5S_SCALAR), H5Sclose};
  H5Handle attr{H5Acreate2(file, name, H5T_NATIVE_INT, space.id, H5P_DEFAULT, H5P_DEFAULT),
                H5Aclose};
  if (attr.id < 0 || H5Awrite(attr.id, H5T_NATIVE_INT, &value) < 0)
    throw std::runtime_error(std::string("cannot write attribute ") + name);
}

}  // namespace

// Entry 0 belongs to pixel 10, so the wavelength of pixel p is at p - kFirstExportPixel; the list
// has 2039 entries.
std::vector<double> EpisodeWavelengths(const episodic::EpisodeHeader& header) {
  const auto st = WithCoefficients(header);
  std::vector<double> out;
  for (int p = kFirstExportPixel; p <= kLastExportPixel; ++p)
    out.push_back(instrument::PixelWavelength(st, 1, p));
  return out;
}

std::optional<int> EpisodeTracePixel(const episodic::EpisodeHeader& header, double nm) {
  const auto st = WithCoefficients(header);
  const float low = instrument::PixelWavelength(st, 1, kFirstExportPixel);
  const float high = instrument::PixelWavelength(st, 1, kLastExportPixel);
  // Written as a negated "inside" test so that a NaN wavelength is refused as well. It relies on
  // wavelengths rising with the pixel number.
  if (!(nm >= low && nm <= high)) return std::nullopt;
  const int p = instrument::WavelengthPixel(st, 1, static_cast<float>(nm));
  // The way back from wavelength to pixel is a separate calculation, so its result is checked
  // again before anyone uses it as an index.
  if (p < kFirstExportPixel || p > kLastExportPixel) return std::nullopt;
  return p;
}

std::optional<std::vector<double>> ParseTraceList(const std::string& text) {
  std::vector<double> out;
  std::string part;
  // Runs one step past the end so the last part is stored by the same branch as a comma: "520,610"
  // stores 520 at i = 3 and 610 at i = 7.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      const auto v = common::ParseFloat(part);
      // One bad part, or an infinite or NaN value, rejects the whole list.
      if (!v || !std::isfinite(*v)) return std::nullopt;
      out.push_back(*v);
      part.clear();
    } else {
      part += text[i];
    }
  }
  return out;
}

std::string EpisodesCsv(const episodic::EpisodeSeries& s, int skip) {
  const auto nm = EpisodeWavelengths(s.header);
  // A negative skip counts as 0; cast directly it would become a huge index and drop every
  // episode.
  const std::size_t first = static_cast<std::size_t>(std::max(skip, 0));
  std::string out = "wavelength_nm";
  for (std::size_t e = first; e < s.records.size(); ++e)
    out += ",t=" + common::FormatGeneral(s.elapsedMs[e]) + "ms";
  out += "\n";
  char buf[32];
  for (int p = kFirstExportPixel; p <= kLastExportPixel; ++p) {
    // The two arrays are offset differently: pixel 10 reads nm[0] but records[e][10], because a
    // record is indexed by the pixel number itself.
    std::snprintf(buf, sizeof buf, "%.3f", nm[static_cast<std::size_t>(p - kFirstExportPixel)]);
    out += buf;
    for (std::size_t e = first; e < s.records.size(); ++e) {
      // Nine significant digits are enough to get the same float back when the text is read.
      std::snprintf(buf, sizeof buf, ",%.9g",
                    static_cast<double>(s.records[e][static_cast<std::size_t>(p)]));
      out += buf;
    }
    out += "\n";
  }
  return out;
}

namespace {

// `nm` and `pixels` run in parallel: the heading shows the wavelength asked for, the cells hold
// the value of the nearest pixel. The pixels are used unchecked, so they must come from
// EpisodeTracePixel.
std::string TracesCsv(const episodic::EpisodeSeries& s, int skip, const std::vector<double>& nm,
                      const std::vector<int>& pixels) {
  std::string out = "elapsed_ms";
  for (double w : nm) out += "," + common::FormatGeneral(w) + "nm";
  out += "\n";
  char buf[32];
  for (std::size_t e = static_cast<std::size_t>(std::max(skip, 0)); e < s.records.size(); ++e) {
    out += common::FormatGeneral(s.elapsedMs[e]);
    for (int p : pixels) {
      std::snprintf(buf, sizeof buf, ",%.9g",
                    static_cast<double>(s.records[e][static_cast<std::size_t>(p)]));
      out += buf;
    }
    out += "\n";
  }
  return out;
}

std::string EpisodesJcamp(const episodic::EpisodeSeries& s, int skip, const std::string& title) {
  const auto nm = EpisodeWavelengths(s.header);
  const std::size_t first = static_cast<std::size_t>(std::max(skip, 0));
  // Guarded because the unsigned difference would wrap: 3 records with a skip of 5 give 0 blocks.
  const std::size_t blocks = s.records.size() > first ? s.records.size() - first : 0;
  std::string out = "##TITLE=" + title + "\r\n##JCAMP-DX=5.01\r\n##DATA TYPE=LINK\r\n##BLOCKS=" +
                    std::to_string(blocks) + "\r\n";
  char buf[64];
  for (std::size_t e = first; e < s.records.size(); ++e) {
    out += "##TITLE=" + title + " t=" + common::FormatGeneral(s.elapsedMs[e]) + "ms\r\n";
    // Block numbers start at 1 after the skipped episodes, so with a skip of 2 the record at index
    // 2 becomes block 1.
    out += "##JCAMP-DX=5.01\r\n##DATA TYPE=UV/VIS SPECTRUM\r\n##BLOCK_ID=" +
           std::to_string(e - first + 1) +
           "\r\n##XUNITS=NANOMETERS\r\n##YUNITS=ARBITRARY UNITS\r\n";
    out += "##NPOINTS=" + std::to_string(nm.size()) + "\r\n##XYPOINTS=(XY..XY)\r\n";
    for (int p = kFirstExportPixel; p <= kLastExportPixel; ++p) {
      std::snprintf(buf, sizeof buf, "%.4f, %.9g\r\n",
                    nm[static_cast<std::size_t>(p - kFirstExportPixel)],
                    static_cast<double>(s.records[e][static_cast<std::size_t>(p)]));
      out += buf;
    }
    out += "##END=\r\n";
  }
  // Closes the outer LINK block; each episode block has already written its own END.
  out += "##END=\r\n";
  return out;
}

}  // namespace

void WriteEpisodesHdf5(const std::string& path, const episodic::EpisodeSeries& s, int skip,
                       const std::vector<double>& traceNm) {
  const std::size_t first = static_cast<std::size_t>(std::max(skip, 0));
  const std::size_t episodes = s.records.size() > first ? s.records.size() - first : 0;
  const auto nm = EpisodeWavelengths(s.header);
  // The start is capped at the list's length, so a skip beyond the end gives an empty range
  // instead of an invalid iterator.
  std::vector<double> elapsed(
      s.elapsedMs.begin() + static_cast<std::ptrdiff_t>(std::min(first, s.elapsedMs.size())),
      s.elapsedMs.end());
  std::vector<float> spectra;
  spectra.reserve(episodes * nm.size());
  for (std::size_t e = first; e < s.records.size(); ++e)
    spectra.insert(spectra.end(), s.records[e].begin() + kFirstExportPixel,
                   s.records[e].begin() + kLastExportPixel + 1);

  // The process id keeps two runs from sharing a temporary file. Being in the target's folder, it
  // can be renamed onto the target in one step.
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported as one line
  {
    // The handle lives in this inner scope so that the file is closed before the rename below.
    H5Handle file{H5Fcreate(tmp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose};
    if (file.id < 0) throw std::runtime_error("cannot create " + path);
    try {
      WriteDataset(file.id, "wavelength_nm", H5T_NATIVE_DOUBLE, {nm.size()}, nm.data());
      WriteDataset(file.id, "elapsed_ms", H5T_NATIVE_DOUBLE, {elapsed.size()}, elapsed.data());
      WriteDataset(file.id, "spectra", H5T_NATIVE_FLOAT, {episodes, nm.size()}, spectra.data());
      if (!traceNm.empty()) {
        // Stored episode by episode with one value per trace, matching the {episodes, traces}
        // shape. The lookup is dereferenced without a test, so each wavelength must already have
        // resolved to a pixel.
        std::vector<float> traces;
        for (std::size_t e = first; e < s.records.size(); ++e)
          for (double w : traceNm)
            traces.push_back(
                s.records[e][static_cast<std::size_t>(*EpisodeTracePixel(s.header, w))]);
        WriteDataset(file.id, "trace_wavelength_nm", H5T_NATIVE_DOUBLE, {traceNm.size()},
                     traceNm.data());
        WriteDataset(file.id, "traces", H5T_NATIVE_FLOAT, {episodes, traceNm.size()},
                     traces.data());
      }
      WriteIntAttribute(file.id, "measurement_mode", s.header.mode);
      WriteIntAttribute(file.id, "delay_ms", s.header.delayMs);
      // The destructor ignores the result of closing, so flushing here is what turns a late write
      // error into an exception before the rename.
      if (H5Fflush(file.id, H5F_SCOPE_GLOBAL) < 0) throw std::runtime_error("cannot write " + path);
    } catch (...) {
      ::unlink(tmp.c_str());
      // The temporary file was removed while its handle was still open, which POSIX permits; the
      // handle closes as the exception leaves the scope.
      throw;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

// CLI11 keeps references to the members of `o`, so `o` must outlive the parsing.
CLI::App* AddEpisodesCommand(CLI::App& app, EpisodesOptions& o) {
  auto* cmd = app.add_subcommand(
      "episodes",
      "Export an episodic capture file (.EP1 ...) as a matrix: first column wavelength, one "
      "column per episode headed by its elapsed time; or as time series of chosen wavelengths");
  cmd->add_option("file", o.input, "The episodic capture file of one channel (e.g. run.EP1)")
      ->required();
  // RunEpisodes casts the skip to an unsigned type without clamping it, and this check keeps
  // negative values away from there.
  cmd->add_option("--skip", o.skip, "Episodes to leave out at the start")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--to", o.to,
                  "Output format: csv (matrix), jcamp (one JCAMP-DX block per episode) or hdf5 "
                  "(datasets wavelength_nm, elapsed_ms and spectra[episode][pixel])")
      ->required();
  cmd->add_option("--trace", o.trace,
                  "Comma-separated wavelengths in nm (e.g. 520,610): write their values against "
                  "elapsed time (csv: one column per wavelength; hdf5: datasets "
                  "trace_wavelength_nm and traces added)");
  cmd->add_option("-o,--output", o.output,
                  "Output file (default: the input name with .csv, .jdx or .h5)");
  return cmd;
}

int RunEpisodes(const EpisodesOptions& o, std::ostream& out, std::ostream& log) {
  const auto fail = [&](const std::string& text) {
    log << "veridan-cli: " << text << "\n";
    return 1;
  };
  // The format is checked before the capture is read, so a mistyped one fails at once.
  const std::string to = Lower(o.to);
  if (to != "csv" && to != "jcamp" && to != "hdf5")
    return fail("--to " + o.to + " is not one of csv, jcamp, hdf5");
  episodic::EpisodeSeries s;
  try {
    s = episodic::ReadEpisodeFile(o.input);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::vector<double> traceNm;
  std::vector<int> pixels;
  if (!o.trace.empty()) {
    if (to == "jcamp") return fail("--trace writes csv or hdf5, not jcamp");
    const auto list = ParseTraceList(o.trace);
    if (!list || list->empty()) return fail("--trace " + o.trace + " is not a list of wavelengths");
    traceNm = *list;
    // Resolved for both formats: CSV uses the pixels directly, while the HDF5 writer looks them up
    // again and depends on this loop having refused the ones outside.
    for (double nm : traceNm) {
      const auto p = EpisodeTracePixel(s.header, nm);
      if (!p) {
        const auto range = EpisodeWavelengths(s.header);
        return fail("wavelength " + common::FormatGeneral(nm) + " nm lies outside the capture's " +
                    common::FormatFixed(range.front(), 0, 1) + ".." +
                    common::FormatFixed(range.back(), 0, 1) + " nm");
      }
      pixels.push_back(*p);
    }
  }
  // At least one episode must remain: of 5 records a skip of 4 passes and 5 fails. A capture
  // without records fails even with a skip of 0.
  if (static_cast<std::size_t>(o.skip) >= s.records.size())
    return fail("--skip " + std::to_string(o.skip) + " leaves none of the " +
                std::to_string(s.records.size()) + " episodes");
  std::filesystem::path output = o.output;
  if (output.empty()) {
    output = o.input;
    // Only the last extension is replaced, so run.EP1 becomes run.csv.
    output.replace_extension(to == "csv" ? ".csv" : to == "jcamp" ? ".jdx" : ".h5");
  }
  try {
    if (to == "hdf5") {
      WriteEpisodesHdf5(output.string(), s, o.skip, traceNm);
    } else if (!traceNm.empty()) {
      // Only CSV gets here with traces, since JCAMP-DX was refused above and HDF5 took the first
      // branch.
      common::WriteFileAtomic(output, TracesCsv(s, o.skip, traceNm, pixels));
    } else if (to == "csv") {
      common::WriteFileAtomic(output, EpisodesCsv(s, o.skip));
    } else {
      common::WriteFileAtomic(
          output, EpisodesJcamp(s, o.skip, std::filesystem::path(o.input).filename().string()));
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  out << output.string() << ": " << (s.records.size() - static_cast<std::size_t>(o.skip))
      << " episodes\n";
  return 0;
}

}  // namespace veridan::cli
