// The "episodes" command of veridan-cli: an episodic capture file exported as a matrix (CSV,
// JCAMP-DX or HDF5), or as time series of chosen wavelengths, through the core's streaming
// exporter.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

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
  bool force = false;
  std::optional<double> integrationMs;  // recorded in the HDF5 attributes
};

CLI::App* AddEpisodesCommand(CLI::App& app, EpisodesOptions& o);
// `terminal`: the log is a terminal, so a progress line is drawn for long exports; `nowMs`
// is the monotonic clock in ms (the system's when empty).
int RunEpisodes(const EpisodesOptions& o, std::ostream& out, std::ostream& log,
                bool terminal = false, std::function<std::int64_t()> nowMs = {});

}  // namespace veridan::cli
