// State of the acquisition controls beside the shared instrument state: external and optical
// trigger capture, menu check marks, the baseline search direction, and the controls' view port.
#pragma once

#include <array>

#include "core/state/spectrum.h"

namespace veridan::acquisition {

struct ControlsState {
  // External trigger capture.
  bool ExternalTriggerOn = false;
  // Set by the file commands around their own use of the snapshot: switching external trigger
  // on then leaves averaging and the timer alone.
  bool QuietSnapshot = false;
  // A frozen display holds the unit with external trigger capture; what was in force before the
  // first freeze comes back at the release, however many freezes (file opens) came between.
  bool SnapshotHolding = false;
  bool TriggerBeforeSnapshot = false;

  // Optical trigger capture.
  int TriggerPixel = 1;  // 1: the largest value of pixels 20..2049
  int TriggerChannel = 1;
  double TriggerPercent = 75.0;        // working threshold (0 once every channel is armed)
  double TriggerPercentEntered = 0.0;  // as last entered in the set-up
  int TriggerCaptureLimit = 0;         // 0: continuous
  PerChannel<bool> TriggerArmed{};
  PerChannel<int> TriggerCounts{};
  int TriggerSoundCount = 0;

  // Check mark of "&Temperature compensation" (it may disagree with the value; the command
  // then only repairs the mark).
  bool TempCompensationChecked = false;

  // The baseline search keeps its direction from one run to the next; it starts downwards.
  bool BaselineDirectionUp = false;

  // Interval Timer1 was last given by these controls (the refresh dialog offers it).
  int Timer1IntervalMs = 250;
};

// Slider TrackBar1 settings as the window shows them.
struct SliderSetup {
  int minimum = 4;
  int maximum = 1000;
  int selectionStart = 1;
  int selectionEnd = 1000;
  int tickFrequency = 4;
  int lineSize = 4;
  int pageSize = 100;
  int position = 100;
};

// The window's side of the controls: the slider, the hourglass cursor and the data cursor.
class ControlsView {
 public:
  virtual ~ControlsView() = default;
  virtual void SetupSlider(const SliderSetup& /*setup*/) {}
  virtual void SetSliderPosition(int /*position*/) {}
  virtual void SetHourglass(bool /*on*/) {}
  // Shows the data cursor at CursorPixel.
  virtual void ShowCursor() {}
  // Menu check marks or enabled states changed.
  virtual void ControlsChanged() {}
};

}  // namespace veridan::acquisition
