// Building the status bar text from the acquisition and display state (pure).
#pragma once

#include <string>

namespace veridan::graph {

// Everything the status line shows, gathered by the caller from the runtime state.
struct StatusInputs {
  bool installed = true;
  bool timeSeries = false;
  int mode = 1;
  bool displayFrozen = false;
  int gainLevel = 0;
  int integrationMs = 100;
  bool microNirConnected = false;
  bool mod32 = false;
  int tempCompensation = 0;
  bool zoomed = false;
  bool yZoomEnabled = false;
  bool yRangeSet = false;
  bool opticalTrigger = false;
  double triggerThreshold = 0;   // TriggerPercentEntered x 0.01 x YFullScale
  bool triggerAllArmed = false;  // working TriggerPercent is 0
  double driftReference = 0;
  bool saturated = false;
  // Radiometric pieces (mode 5).
  bool mmoleMode = false;
  bool luxMode = false;
  int wattRangeStart = 0, wattRangeEnd = 0;
  std::string fluxAreaTag;  // " DX1", " DX2", " HX2", " UDA" or empty
  double aperture1 = 100, aperture2 = 100;
  bool wattSRCal = false, wattFluxCal = false;
  std::string calName;
  bool externalTrigger = false;
  bool muxActive = false;
  // Cursor and acquisition.
  double wavelength = 0;
  int cursorPixel = 0;
  double value = 0;
  // Absorbance or transmission without a reference above the dark: no value, what to do.
  bool noReference = false;
  double timeStampMs = 0;  // time-series display
  int scansToAverage = 1;
  int boxcar = 0;
  int savGol = 0;
  int xTimingLevel = 0;
  int channel = 1;  // 0 in multi-graph time series
  std::string timingText;
  std::string networkText;
  std::string unitText;  // a unit not answering, or answering again
  bool savedStatusValid = false;
  std::string savedStatusText;

  bool operator==(const StatusInputs&) const = default;
};

std::string ModePiece(int mode, bool displayFrozen, int gainLevel);
std::string TimePiece(int integrationMs, bool microNirConnected);
// The value piece in absorbance or transmission before a dark and a reference are taken.
inline constexpr const char* kNoReferenceValue =
    "  Val: none, take a dark (D) then a reference (R)";

std::string BuildStatusLine(const StatusInputs& in);

// Toolbar label text in the radiometric mode.
std::string RadiometricLabel(double ypf, double ppe, const std::string& receptorName);

// The timing readout: every ten calls, the mean time per call.
struct TimingReadout {
  bool on = false;
  int count = 0;
  long long startMs = 0;
  std::string text;
  // One call; `nowMs` the time of day in ms, `idleTicks` the scan cycle's idle count.
  void Step(long long nowMs, int idleTicks);
};

// The Raman readout replaces an empty timing text when a laser is set.
std::string RamanReadout(double ramanShift);

}  // namespace veridan::graph
