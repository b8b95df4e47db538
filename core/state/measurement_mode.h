// The one operation that changes the measurement mode.
#pragma once

#include "core/state/context.h"

namespace veridan::state {

// Calls Scan on `channel` until the result is not positive, waiting a little between polls.
// A device that keeps answering "pending" or "time-out" must not hold the UI thread forever,
// so the loop gives up after three acquisitions' worth of time plus five seconds and returns
// the last result.
int DrainScan(Context& ctx, int channel);

void SetMeasurementMode(Context& ctx, int mode);

}  // namespace veridan::state
