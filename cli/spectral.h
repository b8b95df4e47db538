// The "peaks", "libs" and "search" commands of veridan-cli: the peak list of a spectrum file,
// the elements a LIBS spectrum shows, and the library entries that match a spectrum.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/mqtt_option.h"

namespace CLI {
class App;
}

namespace veridan::cli {

struct PeaksOptions {
  std::string input;
  double threshold = 0.025;
};

struct LibsOptions {
  std::string input;
  std::string db;  // default: KVSID.db / KVSID.dat of the install folder, else the shipped one
  std::string installDir;
  double tolerance = 0.07;
  double baseLevel = 0.10;
  bool noPlural = false, noClosest = false, byHeight = false;
  MqttOptions mqtt;
};

struct SearchOptions {
  std::string input;
  std::string library;
  int gap = 14;
  double level = 0.5;
  bool noCache = false;
  MqttOptions mqtt;
};

CLI::App* AddPeaksCommand(CLI::App& app, PeaksOptions& options);
CLI::App* AddLibsCommand(CLI::App& app, LibsOptions& options);
CLI::App* AddSearchCommand(CLI::App& app, SearchOptions& options);

// Results on `out`; one line on `log` and a non-zero code on failure.
int RunPeaks(const PeaksOptions& options, std::ostream& out, std::ostream& log);
int RunLibs(const LibsOptions& options, std::ostream& out, std::ostream& log);
int RunSearch(const SearchOptions& options, std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
