// The "radiometry" command of veridan-cli: the integrated readouts of a saved irradiance
// spectrum (irradiance, photon flux with YPF and PPE, illuminance) as the main window shows
// them for a live one.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/mqtt_option.h"

namespace CLI {
class App;
}

namespace veridan::cli {

struct RadiometryOptions {
  std::string input;
  std::string unit = "watt";  // watt, uwatt, umol, lux, fc
  std::string range;          // "A,B" in nm; default 400,700
  std::string installDir;
  bool json = false;
  MqttOptions mqtt;
};

CLI::App* AddRadiometryCommand(CLI::App& app, RadiometryOptions& options);
int RunRadiometry(const RadiometryOptions& options, std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
