// The "colour" command of veridan-cli: CIELAB colour of a transmission spectrum, or
// chromaticity, dominant wavelength, purity and CCT of an irradiance spectrum, from a saved
// file or a live simulator acquisition, through the colour windows' own arithmetic.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/mqtt_option.h"
#include "core/platform/clock.h"

namespace CLI {
class App;
}

namespace veridan::cli {

struct ColourOptions {
  std::string input;          // spectrum file; empty with --sim
  std::string kind = "auto";  // auto (by file name), transmission, irradiance
  std::string sim;            // simulator scene for a live transmission measurement
  std::string sample;         // simulator sample for the live measurement
  std::string illuminant = "D65";
  std::string standard;  // .CCS file for the colour difference
  std::string tables;    // folder of KVCIELAB.DAT, KVCIE.DAT, KVCCT.DAT
  std::string installDir;
  platform::Clock* clock = nullptr;  // not an option: the live measurement's clock
  MqttOptions mqtt;
};

CLI::App* AddColourCommand(CLI::App& app, ColourOptions& options);

// Prints the results on `out`; one line on `log` and a non-zero code on failure.
int RunColour(const ColourOptions& options, std::ostream& out, std::ostream& log);

// Illuminant index 1..19 of a name ("D65", "illum A", "A", "F11") or number; 0 when unknown.
int ParseIlluminant(const std::string& text);

}  // namespace veridan::cli
