// veridan-cli: headless use of the program's core.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/acquire.h"
#include "cli/calibrate.h"
#include "cli/colour.h"
#include "cli/convert.h"
#include "cli/episodes.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Veridan command-line tools: the spectrometer program's core without a window. acquire "
      "measures and saves a spectrum; calibrate makes a radiometer calibration against a "
      "standard lamp; colour measures CIELAB colour, chromaticity and colour temperature; "
      "convert turns spectrum files into CSV, SPC or JCAMP-DX (CSV and JCAMP-DX for use with "
      "other spectroscopy tools); info describes a file; episodes exports an episodic capture."};
  app.require_subcommand(1);
  veridan::cli::AcquireOptions acquire;
  auto* acquireCommand = veridan::cli::AddAcquireCommand(app, acquire);
  veridan::cli::CalibrateOptions calibrate;
  auto* calibrateCommand = veridan::cli::AddCalibrateCommand(app, calibrate);
  veridan::cli::ConvertOptions convert;
  auto* convertCommand = veridan::cli::AddConvertCommand(app, convert);
  veridan::cli::InfoOptions info;
  auto* infoCommand = veridan::cli::AddInfoCommand(app, info);
  veridan::cli::ColourOptions colour;
  auto* colourCommand = veridan::cli::AddColourCommand(app, colour);
  veridan::cli::EpisodesOptions episodes;
  auto* episodesCommand = veridan::cli::AddEpisodesCommand(app, episodes);
  CLI11_PARSE(app, argc, argv);
  if (episodesCommand->parsed()) return veridan::cli::RunEpisodes(episodes, std::cout, std::cerr);
  if (colourCommand->parsed()) return veridan::cli::RunColour(colour, std::cout, std::cerr);
  if (acquireCommand->parsed()) return veridan::cli::RunAcquire(acquire, std::cout, std::cerr);
  if (calibrateCommand->parsed()) {
    return veridan::cli::RunCalibrate(calibrate, std::cout, std::cerr);
  }
  if (convertCommand->parsed()) return veridan::cli::RunConvert(convert, std::cout, std::cerr);
  if (infoCommand->parsed()) return veridan::cli::RunInfo(info, std::cout, std::cerr);
  return 0;
}
