// The ScanBusy hand-over used by every handler that talks to the device library.
#include "context.h"

namespace veridan::state {

bool AcquireScanBusy(Context& ctx, int maxWaitMs) {
  // Waits let timer ticks run, and the tick that holds ScanBusy clears it when it ends.
  const auto start = ctx.clock.MonotonicMs();
  while (ctx.state.ScanBusy) {
    if (ctx.clock.MonotonicMs() - start >= maxWaitMs) return false;
    ctx.clock.Wait(10);
  }
  ctx.state.ScanBusy = true;
  return true;
}

}  // namespace veridan::state
