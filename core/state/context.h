// What every core handler receives: the runtime state, the install folder and the ports.
#pragma once

#include <filesystem>

#include "core/platform/clock.h"
#include "core/platform/device_api.h"
#include "core/platform/user_dialogs.h"
#include "core/state/instrument_state.h"

namespace veridan::state {

// Called by handlers after they change what the graph shows; the GUI repaints, tests count.
class Repainter {
 public:
  virtual ~Repainter() = default;
  virtual void Repaint() = 0;
};

struct Context {
  InstrumentState& state;
  platform::UserDialogs& dialogs;
  platform::Clock& clock;
  std::filesystem::path installDir;
  platform::DeviceApi* device = nullptr;  // null until the library is bound
  Repainter* repainter = nullptr;

  void Repaint() const {
    if (repainter) repainter->Repaint();
  }
  std::filesystem::path InstallFile(const std::string& name) const { return installDir / name; }
};

// Waits, letting events through, until ScanBusy clears; then sets it. Gives up after
// `maxWaitMs` so a handler can never hang the UI thread, and returns false then.
bool AcquireScanBusy(Context& ctx, int maxWaitMs = 10000);

// Holds ScanBusy for a scope (a file prompt, say) and gives back what was there before.
class ScanBusyHold {
 public:
  explicit ScanBusyHold(InstrumentState& st) : st_(st), before_(st.ScanBusy) {
    st_.ScanBusy = true;
  }
  ~ScanBusyHold() { st_.ScanBusy = before_; }
  ScanBusyHold(const ScanBusyHold&) = delete;
  ScanBusyHold& operator=(const ScanBusyHold&) = delete;

 private:
  InstrumentState& st_;
  bool before_;
};

}  // namespace veridan::state
