// The timer-driven scan cycle and the channel selection command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/acquisition/acquisition.h"

namespace veridan::acquisition {

// One tick of the scan timer: takes at most one finished scan, processes, stores, draws it
// and feeds the open application windows.
void DoScan(Acquisition& acq);

// Runs scan ticks, waiting 2 ms on the context's clock between them, until `done` holds;
// false on shutdown or once the clock's monotonic milliseconds pass `deadlineMs`.
bool RunScansUntil(Acquisition& acq, const std::function<bool()>& done, std::int64_t deadlineMs);

// Draws the newest spectrum whose drawing continuous acquisition held back (the window calls
// it once per screen frame); nothing when none is waiting or the display is frozen or busy.
void FlushPendingTrace(Acquisition& acq);

// How long a unit may deliver nothing before it is said not to answer: three exposures of
// every average plus two seconds.
std::int64_t SilenceLimitMs(const state::InstrumentState& st);
// How long "answering again" stays in the status line.
inline constexpr std::int64_t kAnsweringAgainMs = 5000;
// The status line's words on the units' answers at `nowMs` ("" when all is well).
std::string UnitAnswerText(const ScanCycleState& cycle, std::int64_t nowMs);

// Feeds the open application windows from the current data, in the cycle's order.
void FeedApplications(Acquisition& acq);

// View menu "&Channel": asks for the channel to view.
void Channel1Click(Acquisition& acq);

}  // namespace veridan::acquisition
