// Pure geometry of the spectrum graph: scales, screen positions, axis ticks and labels.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veridan::graph {

// Horizontal scale: screen pixels per detector pixel.
double PlotScaleX(int clientWidth, int plotLeft, int zoomWidth);

// Screen x of detector pixel `pixel`.
int ScreenX(int pixel, int zoomStart, double scaleX, int plotLeft);

// Screen y of value `v`; values outside the range land on the top or bottom edge.
int ScreenY(double v, double yBottom, double scaleY, int clientHeight, int plotBottom);

// Wavelength tick step for a displayed span in nm.
double TickStep(double spanNm);

// First wavelength tick at or above the start of the displayed range.
double FirstTick(double startNm, double step);

// Screen x of a tick at fractional detector pixel `pixel`.
int TickX(double pixel, double scaleX, int plotLeft, int zoomStart);

// Y label decimals and field width for a full scale.
int YLabelDecimals(double fullScale);
int YLabelWidth(double fullScale);

// Decimals the Y tick labels need: at least `minimum`, and enough that each of `values` reads
// within half a percent of the tick spacing (0.75 of a full scale of 1 reads "0.75", not
// "0.8"), at most three more.
int YTickDecimals(const std::vector<double>& values, int minimum);

// Wavelength tick label: 3-character field, one decimal only for half-nm steps.
std::string XTickLabel(double value, double step);

// Raman shift in cm-1 of `nm` for a laser at `laserNm`; 0 without a laser.
double RamanShift(double laserNm, double nm);
// A Raman tick label: the shift rounded to a multiple of 10, halves going up.
long RamanTickLabel(double shift);

// Screen y of Y tick level i (0 top .. 4 bottom).
int YTickY(int i, int topMargin, int clientHeight, int plotBottom);

// Detector pixel range after a mouse drag from `startX` to `endX`.
struct ZoomRange {
  int start = 0;
  int end = 0;
};
ZoomRange ZoomFromDrag(int zoomStart, int startX, int endX, int plotLeft, double scaleX);

// Detector pixel under screen x (the right-click cursor).
int PixelAtX(int x, int zoomStart, int plotLeft, double scaleX);
// Screen x of the cursor placed at x: snapped to the pixel's left edge.
int CursorXAtX(int x, int plotLeft, double scaleX);

// Vertical caption of the Y axis: letters from the top and the unit suffix letters.
struct YCaptionInput {
  int mode = 1;
  int uwattScale = 1;
  bool wattSRCal = false;
  bool fluxArea1 = false;  // FluxArea exactly 1
  bool mmoleMode = false;
  bool luxMode = false;
  double luxScale = 1.0;
};
struct YCaption {
  std::vector<std::string> letters;
  std::vector<std::string> suffix;
};
YCaption YCaptionFor(const YCaptionInput& in);

// The X caption by display kind.
std::string XCaption(bool timeSeries, double timeSpanMs, double ramanLaserNm);

}  // namespace veridan::graph
