// veridan-cli: headless use of the program's core.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/acquire.h"
#include "cli/applications_commands.h"
#include "cli/calibrate.h"
#include "cli/colour.h"
#include "cli/convert.h"
#include "cli/episodes.h"
#include "cli/pls.h"
#include "cli/radiometry.h"
#include "cli/spectral.h"
#include "cli/triggered_capture.h"

#ifndef VERIDAN_VERSION
// Stands in when the build defines no version, so that --version still has text to print and the
// string built for it below compiles.
#define VERIDAN_VERSION "unknown"
#endif

// Registers every command, parses the arguments once and runs the command that was named. Each
// options struct is a local of main because CLI11 keeps references to its fields and fills them
// during the parse, so they must stay alive and in place until the command has run. The command's
// return value becomes the exit status.
int main(int argc, char** argv) {
  CLI::App app{
      "Veridan command-line tools: the spectrometer program's core without a window. acquire "
      "measures and saves a spectrum; calibrate makes a radiometer calibration against a "
      "standard lamp; colour measures CIELAB colour, chromaticity and colour temperature; "
      "concentration predicts concentrations with a method; lightmonitor rates solar and UV "
      "light; radiometry gives the integrated readouts of a saved irradiance spectrum; "
      "convert turns spectrum files into CSV, SPC or JCAMP-DX (CSV and JCAMP-DX for use with "
      "other spectroscopy tools); info describes a file; peaks lists the peaks of a spectrum; "
      "libs names the elements of a LIBS spectrum; search ranks library entries against a "
      "spectrum; episodes exports an episodic capture; pls trains and applies PLS models for the "
      "chemometric analyzer."};
  // Exactly one command must be given. Running the program without one ends as a usage error in
  // the parse below.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("veridan-cli ") + VERIDAN_VERSION);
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
  veridan::cli::PeaksOptions peaks;
  auto* peaksCommand = veridan::cli::AddPeaksCommand(app, peaks);
  veridan::cli::LibsOptions libs;
  auto* libsCommand = veridan::cli::AddLibsCommand(app, libs);
  veridan::cli::LibsSimOptions libsSim;
  // These options go onto the libs command itself and not onto a command of their own, so one
  // parsed() test covers both uses.
  veridan::cli::AddLibsSimOptions(*libsCommand, libsSim);
  veridan::cli::SearchOptions search;
  auto* searchCommand = veridan::cli::AddSearchCommand(app, search);
  veridan::cli::ConcentrationOptions concentration;
  auto* concentrationCommand = veridan::cli::AddConcentrationCommand(app, concentration);
  veridan::cli::LightMonitorOptions lightMonitor;
  auto* lightMonitorCommand = veridan::cli::AddLightMonitorCommand(app, lightMonitor);
  veridan::cli::RadiometryOptions radiometry;
  auto* radiometryCommand = veridan::cli::AddRadiometryCommand(app, radiometry);
  veridan::cli::EpisodesOptions episodes;
  auto* episodesCommand = veridan::cli::AddEpisodesCommand(app, episodes);
  veridan::cli::PlsOptions pls;
  auto* plsCommand = veridan::cli::AddPlsCommand(app, pls);
  // The macro returns from main by itself on a parse error, and also after printing for --help or
  // --version. Code after it therefore sees complete options and one parsed command.
  CLI11_PARSE(app, argc, argv);
  // A failure no step reported itself (a settings write on a full disk during start-up, say)
  // is one line and a non-zero exit, never an abort.
  try {
    // RunPls also takes the command object, because it has to ask which nested command, train or
    // predict, was given.
    if (plsCommand->parsed()) return veridan::cli::RunPls(*plsCommand, pls, std::cout, std::cerr);
    if (episodesCommand->parsed())
      return veridan::cli::RunEpisodes(episodes, std::cout, std::cerr, ::isatty(2) == 1);
    // At most one of these tests can succeed, so their order does not matter.
    if (concentrationCommand->parsed()) {
      return veridan::cli::RunConcentration(concentration, std::cout, std::cerr);
    }
    if (lightMonitorCommand->parsed()) {
      return veridan::cli::RunLightMonitor(lightMonitor, std::cout, std::cerr);
    }
    if (radiometryCommand->parsed()) {
      return veridan::cli::RunRadiometry(radiometry, std::cout, std::cerr);
    }
    if (colourCommand->parsed()) return veridan::cli::RunColour(colour, std::cout, std::cerr);
    if (acquireCommand->parsed()) return veridan::cli::RunAcquire(acquire, std::cout, std::cerr);
    if (calibrateCommand->parsed()) {
      return veridan::cli::RunCalibrate(calibrate, std::cout, std::cerr);
    }
    if (convertCommand->parsed()) return veridan::cli::RunConvert(convert, std::cout, std::cerr);
    if (infoCommand->parsed()) return veridan::cli::RunInfo(info, std::cout, std::cerr);
    if (peaksCommand->parsed()) return veridan::cli::RunPeaks(peaks, std::cout, std::cerr);
    if (libsCommand->parsed()) {
      // A scene given on the command line selects the simulated run; without one the same command
      // works on its normal input.
      if (!libsSim.scene.empty())
        return veridan::cli::RunLibsSim(libs, libsSim, std::cout, std::cerr);
      return veridan::cli::RunLibs(libs, std::cout, std::cerr);
    }
    if (searchCommand->parsed()) return veridan::cli::RunSearch(search, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // Errors go to standard error, so results piped from standard output do not get mixed with
    // them.
    std::cerr << "veridan-cli: " << e.what() << "\n";
    return 1;
  }
  // Needed only for form: after a successful parse one of the branches above has returned.
  return 0;
}
