// The "concentration" and "lightmonitor" commands of veridan-cli: the concentration window's
// method arithmetic and the light monitor's band evaluation on saved spectrum files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/mqtt_option.h"

namespace CLI {
class App;
}

namespace veridan::cli {

struct ConcentrationOptions {
  std::string method;                // .MTD to predict with, or to write with --fit
  std::vector<std::string> spectra;  // saved spectra to predict
  std::vector<std::string> fit;      // "C,V" calibration pairs
  double wavelength = 0;             // analysis wavelength of a fitted method
  bool force = false;                // --fit replaces an existing method file
  MqttOptions mqtt;
};

struct LightMonitorOptions {
  std::string mode = "solar";  // solar, uv-usa, uv-europe
  bool effective = false;
  int uvcLower = 200;
  std::string input;
  MqttOptions mqtt;
};

CLI::App* AddConcentrationCommand(CLI::App& app, ConcentrationOptions& options);
int RunConcentration(const ConcentrationOptions& options, std::ostream& out, std::ostream& log);

CLI::App* AddLightMonitorCommand(CLI::App& app, LightMonitorOptions& options);
int RunLightMonitor(const LightMonitorOptions& options, std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
