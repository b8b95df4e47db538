// The "episodes" command of veridan-cli: an episodic capture file exported as a matrix (CSV,
// JCAMP-DX or HDF5), or as time series of chosen wavelengths.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/episodic/episode_file.h"

namespace CLI {
class App;
}

namespace veridan::cli {

struct EpisodesOptions {
  std::string input;
  int skip = 0;
  std::string to = "csv";  // csv, jcamp, hdf5
  std::string trace;       // "520,610": time series of these wavelengths instead of spectra
  std::string output;
};

// The pixels exported: those every record holds as spectrum values (the first record's
// header takes 0..9; 2049 and 2050 repeat 2048).
inline constexpr int kFirstExportPixel = 10;
inline constexpr int kLastExportPixel = 2048;

// Wavelengths of the exported pixels by the capture's own coefficients.
std::vector<double> EpisodeWavelengths(const episodic::EpisodeHeader& header);
// Nearest pixel of `nm` by the capture's coefficients; nullopt outside the exported pixels.
std::optional<int> EpisodeTracePixel(const episodic::EpisodeHeader& header, double nm);
// "520,610" -> {520, 610}; nullopt when a part is no number.
std::optional<std::vector<double>> ParseTraceList(const std::string& text);

// Text of the CSV matrix: a header row "wavelength_nm" + "t=<ms>ms" per episode.
std::string EpisodesCsv(const episodic::EpisodeSeries& s, int skip);
// Writes the HDF5 file (datasets wavelength_nm, elapsed_ms, spectra[episode][pixel]); throws
// std::runtime_error on failure. The file appears under its name only when complete.
void WriteEpisodesHdf5(const std::string& path, const episodic::EpisodeSeries& s, int skip,
                       const std::vector<double>& traceNm);

CLI::App* AddEpisodesCommand(CLI::App& app, EpisodesOptions& o);
int RunEpisodes(const EpisodesOptions& o, std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
