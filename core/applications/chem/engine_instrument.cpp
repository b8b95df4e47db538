// The method environment over the acquisition engine.
#include "core/applications/chem/engine_instrument.h"

#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/capture.h"

namespace veridan::applications::chem {

// Passes a method's settings and its dark and reference requests on to the acquisition engine
// behind acq_. Rate and Update go straight to the device and do nothing when there is none; the
// other calls go through the acquisition module's own functions.
void EngineInstrument::SetTimingLevel(int level) {
  acquisition::SetXTiming(acq_.ctx, level);
}
void EngineInstrument::Rate(int ms) {
  if (acq_.ctx.device) acq_.ctx.device->Rate(ms);
}
void EngineInstrument::Update(int average, int smoothing, int tempComp) {
  if (acq_.ctx.device) acq_.ctx.device->Update(average, smoothing, tempComp);
}
void EngineInstrument::SetScanTimerInterval(int ms) {
  acquisition::SetTimer1Interval(acq_, ms);
}
void EngineInstrument::DarkCapture() {
  acquisition::Dark1Click(acq_);
}
void EngineInstrument::ReferenceCapture() {
  acquisition::Reference1Click(acq_);
}

}  // namespace veridan::applications::chem
