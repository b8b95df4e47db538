// The "calibrate" command of veridan-cli: the radiometer calibration against a standard lamp,
// run headlessly with the procedure's questions answered from options.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "core/platform/clock.h"

namespace CLI {
class App;
}

namespace veridan::cli {

struct CalibrateOptions {
  std::string installDir;
  std::string simScene;  // the lamp scene of the simulator ("halogen"); empty: hardware
  std::string simModel;  // the simulated unit's model; empty: the default
  bool simNoNoise = false;
  std::string lampData;             // the lamp's certified data (.ICD / .TXT)
  std::string kind = "irradiance";  // irradiance, radiance, power
  std::string powerUnit = "w";      // power data in w, mw or uw
  std::optional<double> aperture;   // %T of an aperture or filter in front of the receptor
  bool trimNir = false;             // trim the calibration at 1100 nm
  bool uvJoin = false;              // join a UV calibration to the visible one kept in this run
  std::string range;                // "START,END" in nm; empty: full range
  std::optional<int> integrationMs;
  std::optional<int> average;
  int lampWaitS = 0;  // hardware: seconds to switch the lamp on after the dark
  int timeoutS = 120;
  platform::Clock* clock = nullptr;  // not an option: the clock to wait on (null: the system's)
};

CLI::App* AddCalibrateCommand(CLI::App& app, CalibrateOptions& options);

// Runs the calibration; prints the written ICF on `out`, messages on `log`. 0 on success, 2
// without a device, 3 when the calibration was refused or failed (one line says why).
int RunCalibrate(const CalibrateOptions& options, std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
