// The LIBS window's capture run from the command line: dark with the laser disarmed, the
// external trigger armed, one spectrum per shot accumulated into the result.
#pragma once

#include <cstdint>
#include <string>

#include "core/session/session.h"

namespace veridan::cli {

struct TriggeredCaptureOptions {
  int shots = 1;       // triggered spectra to accumulate
  bool fire = false;   // the simulated laser fires each shot (else a trigger from outside)
  bool light = true;   // the simulator's light after the dark
  int timeoutS = 60;   // for the message only; the deadline is the caller's
};

// Leaves the accumulated spectrum on the channels and the work spectrum, the trigger disarmed.
// Empty on success, else the one line saying why nothing can be saved.
std::string RunTriggeredCapture(session::Session& session, const TriggeredCaptureOptions& options,
                                std::int64_t deadlineMs);

}  // namespace veridan::cli
