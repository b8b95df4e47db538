// The LIBS window's capture run from the command line: dark with the laser disarmed, the
// external trigger armed, one spectrum per shot accumulated into the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/session/session.h"

namespace veridan::cli {

struct TriggeredCaptureOptions {
  int shots = 1;      // triggered spectra to accumulate
  bool fire = false;  // the simulated laser fires each shot (else a trigger from outside)
  bool light = true;  // the simulator's light after the dark
  int timeoutS = 60;  // for the message only; the deadline is the caller's
};

// Leaves the accumulated spectrum on the channels and the work spectrum, the trigger disarmed.
// Empty on success, else the one line saying why nothing can be saved.
std::string RunTriggeredCapture(session::Session& session, const TriggeredCaptureOptions& options,
                                std::int64_t deadlineMs);

}  // namespace veridan::cli

#include <iosfwd>

#include "cli/spectral.h"
#include "core/platform/clock.h"

namespace CLI {
class App;
}

namespace veridan::cli {

// "libs --sim SCENE": the plasma captured on the simulator and identified in one run.
struct LibsSimOptions {
  std::string scene;  // empty: identify the spectrum file instead
  std::string model;
  int fire = 5;
  int timeoutS = 60;
  std::optional<int> integrationMs;
  platform::Clock* clock = nullptr;  // not an option: tests' simulated time
};

// Adds --sim, --sim-model, --fire, --integration and --timeout to the libs command.
void AddLibsSimOptions(CLI::App& libsCommand, LibsSimOptions& options);

// Captures as `acquire --trigger external --fire N` does into a file of its own, then prints
// what `libs FILE` prints for it; the file is removed afterwards.
int RunLibsSim(LibsOptions libs, const LibsSimOptions& sim, std::ostream& out, std::ostream& log);

}  // namespace veridan::cli
