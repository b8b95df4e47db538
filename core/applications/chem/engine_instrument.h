// The method environment over the acquisition engine: the device calls, the scan timer and
// the main window's dark and reference captures.
#pragma once

#include <functional>

#include "core/acquisition/acquisition.h"
#include "core/applications/chem/chem_window.h"

namespace veridan::applications::chem {

class EngineInstrument : public MethodInstrument {
 public:
  explicit EngineInstrument(acquisition::Acquisition& acq) : acq_(acq) {}
  void SetTimingLevel(int level) override;
  void Rate(int ms) override;
  void Update(int average, int smoothing, int tempComp) override;
  void SetScanTimerInterval(int ms) override;
  void DarkCapture() override;
  void ReferenceCapture() override;
  void CommandStateChanged() override {
    if (onCommandStateChanged) onCommandStateChanged();
  }
  std::function<void()> onCommandStateChanged;

 private:
  acquisition::Acquisition& acq_;
};

}  // namespace veridan::applications::chem
