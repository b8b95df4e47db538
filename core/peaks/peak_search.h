// Peak search and peak measurement over one spectrum: the threshold, the seek in either
// direction, the plateau middle, the readout (peak, centroid, FWHM, area above the baseline)
// and the integral between two cursors. Pure functions over plain inputs.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace veridan::peaks {

// Threshold of the peak search and the smallest positive value it was derived from.
struct Threshold {
  double Min = 65535.0;
  double Max = 0.0;
  double T = 0.0;
};

// Normal rule: over w[zoomStart..zoomEnd], Max from 0, Min the smallest positive value from
// 65535, T = Min + (Max - Min) * fraction.
Threshold ComputeThreshold(std::span<const float> w, int zoomStart, int zoomEnd, double fraction);

// Spectral-identification rule: Max over source[20..2050], T = Max * fraction; Min as the
// normal rule over w[zoomStart..zoomEnd].
Threshold ComputeSpectralIdThreshold(std::span<const float> w, std::span<const float> source,
                                     int zoomStart, int zoomEnd, double fraction);

struct SearchParams {
  int ZoomStart = 0;
  int ZoomEnd = 2050;
  int Start = 0;            // the cursor pixel at entry
  double T = 0;             // threshold
  bool Continuing = false;  // automatic/continuous search rather than a button seek
  bool Continuous = false;  // repeat in the other direction when the zoom runs out
  bool AutoFind = true;     // false: the cursor stays at Start
};

// The pixel the cursor moves to (before the readout). direction 1 seeks towards lower
// pixels, 2 towards higher ones. Never reads outside w.
int SearchPeak(std::span<const float> w, const SearchParams& p, int direction);

// Wavelength of every pixel of the searched channel.
using WavelengthTable = std::span<const float>;

struct PeakReadout {
  bool AboveThreshold = false;  // W[r] > T
  bool Measured = false;        // both feet in the zoom: peak, FWHM, base, area valid
  int Pixel = 0;
  double PeakNm = 0;
  double FwhmNm = 0;
  double Base = 0;
  double Area = 0;      // sum of (W - Base), trapezoid ends (pixel units)
  double Moment = 0;    // sum of lambda * (W - Base), trapezoid ends
  double Psd = 0;       // area above the baseline in nm x value
  double Centroid = 0;  // Moment / Area, nm; 0 when Area is 0
  int LeftFoot = 0, RightFoot = 0, LeftHalf = 0, RightHalf = 0;
  double Threshold = 0;
};

// The readout of the peak at pixel r.
PeakReadout MeasurePeak(std::span<const float> w, WavelengthTable lambda, int r,
                        const Threshold& th, int zoomStart, int zoomEnd);

struct DualCursorResult {
  double WidthNm = 0;
  double Base = 0;  // the larger of the two cursor values (before the question)
  double Psd = 0;
};

// Width of the two cursors and the larger end value as the proposed baseline.
DualCursorResult DualCursorBase(std::span<const float> w, WavelengthTable lambda, int cursor,
                                int firstCursor);
// Area above `base` between the cursors; end pixels count half whatever their sign.
double DualCursorArea(std::span<const float> w, WavelengthTable lambda, int cursor, int firstCursor,
                      double base);

// Every peak of a spectrum, left to right: repeated seeks towards higher pixels from pixel 0
// with the normal threshold, each measured as the peak tool does. For lists (command line).
std::vector<PeakReadout> ListPeaks(std::span<const float> w, WavelengthTable lambda,
                                   double fraction);

}  // namespace veridan::peaks
