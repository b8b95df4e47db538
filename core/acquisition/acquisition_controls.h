// The acquisition controls of the main window: integration time (dialog and slider), scans to
// average, temperature compensation, timing resolution, display refresh, external and optical
// trigger capture, and the automatic electronic baseline adjustment.
#pragma once

#include "core/acquisition/acquisition.h"

namespace veridan::acquisition {

// Smallest integration time the unit accepts at the current timing level (0: no minimum).
// `skipHighLevelMinimum` drops the 30 ms minimum of level 2 for InGaAs detectors.
int MinimumIntegrationMs(const state::InstrumentState& st, bool skipHighLevelMinimum);
// Range hint of the integration dialog.
std::string IntegrationRangeHint(const state::InstrumentState& st);
// Scan timer interval for an integration time: the time itself for fast units and very short
// times, a third of it otherwise.
int TimerIntervalFor(const state::InstrumentState& st, int integrationMs);

// Calls KVDscan for `channel` until the scan in progress is delivered or discarded, or the
// time bound passes (a unit that keeps timing out must not hold the command forever).
void DrainChannel(Acquisition& acq, int channel);

// Setup > "&Detector integration time " and the toolbar button "Integration Time".
void DetectorIntegrationKHz1Click(Acquisition& acq);
// Slider TrackBar1 moved to `position`.
void TrackBar1Change(Acquisition& acq, int position);
// Slider set-up after start-up and after the refresh dialog.
SliderSetup IntegrationSliderSetup(const state::InstrumentState& st);
void SetupIntegrationSlider(Acquisition& acq);
// Start-up rule of the slider's maximum: halved for units without a version code.
void InitSliderMax(state::InstrumentState& st);

void NumberofScansToAverage1Click(Acquisition& acq);
void Correctfordark1Click(Acquisition& acq);

// Timing resolution level 0..2 and its device calls (also used by start-up, which holds
// ScanBusy itself). The menu entries hold ScanBusy around it.
void SetXTiming(state::Context& ctx, int level);
void N0standardfast1Click(Acquisition& acq);
void N21Click(Acquisition& acq);
void N31Click(Acquisition& acq);
// Which timing entries the window offers: none for units 0 and 5, only level 0 for detector
// type 3, nothing for an InGaAs channel 1 on version 1.
struct TimingMenuState {
  bool entriesEnabled = true;
  bool entries2And3Enabled = true;
  bool submenuEnabled = true;
};
TimingMenuState TimingMenu(const state::InstrumentState& st);

void Displayrefreshrate1Click(Acquisition& acq);
// Sets Timer1's interval and remembers it.
void SetTimer1Interval(Acquisition& acq, int ms);
// The scan timer's period for a requested interval: with continuous acquisition the timer
// polls at least once per integration time, so no spectrum waits for a later tick.
int ScanTimerInterval(const state::InstrumentState& st, int requestedMs);

// Setup > "Continuous acquisition": a toggle, kept in kv.ini; ApplyContinuousAcquisition
// hands the state to the library (start-up calls it once the units are set up).
void ContinuousAcquisition1Click(Acquisition& acq);
void ApplyContinuousAcquisition(Acquisition& acq);

// Setup > "Ex&ternal trigger capture ": a toggle.
void eXternaltriggercapture1Click(Acquisition& acq);
// The snapshot's use of external trigger capture: freezing switches it on (remembering the state
// before the first freeze); releasing restores that state.
void HoldForSnapshot(Acquisition& acq);
void ReleaseSnapshotHold(Acquisition& acq);

// Setup > "&Optical trigger capture": channel, wavelength, threshold, capture limit, start.
void Flashcontrolparameters1Click(Acquisition& acq);
// Optical trigger test of one scan of the current channel; true when the scan is to be drawn.
// A trigger pixel of 1 first writes the largest value of pixels 20..2049 into pixel 1.
bool OpticalTriggerGate(Acquisition& acq, Spectrum& spectrum);
// Capture of a triggering scan: held copy, channel shift, capture limit, sound.
void OpticalTriggerCapture(Acquisition& acq, const Spectrum& spectrum);

// Toolbar "Adjust baseline".
void AutoDSFClick(Acquisition& acq);
// Searches the baseline potentiometer value that puts pixel 10 of a dark scan at 700..1200.
void AdjustBaseline(Acquisition& acq);
// One step of the baseline search from `value` in the given direction.
int BaselineStep(int value, bool up);

}  // namespace veridan::acquisition
