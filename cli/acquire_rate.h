// acquire --rate: the sustained acquisition rate of continuous acquisition.
#pragma once

#include <iosfwd>

#include "cli/acquire.h"
#include "core/session/session.h"

namespace veridan::cli {

// Acquires continuously for options.rateSeconds and prints the spectra per second per channel;
// 0 done, 3 when the units delivered nothing.
int MeasureRate(session::Session& session, const AcquireOptions& options, std::ostream& out,
                std::ostream& log);

}  // namespace veridan::cli
