// Naming the elements of an emission spectrum: matching each peak against the element lines,
// the report filters (closest, plural, by height), the reported count, the result pages, and
// the walk over the peaks of one or more channels. Pure functions over plain inputs.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/applications/libs/element_db.h"
#include "core/peaks/peak_search.h"

namespace veridan::applications::libs {

inline constexpr double kDefaultTolerance = 0.07;
inline constexpr double kDefaultBasePeakLevel = 0.10;
inline constexpr int kPageLines = 34;

struct Match {
  double PeakNm = 0;
  int Element = 0;  // row in the table
  int Line = 1;     // 1..3
  double Height = 0;
};

struct MatchList {
  std::vector<Match> Matches;
  std::vector<int> Counts;  // per element
  void Reset(std::size_t elements) {
    Matches.clear();
    Counts.assign(elements, 0);
  }
};

// Matches the peak at `nm`: for each element in order, the first of its lines with
// line - tol < nm < line + tol, unless the previous match is that same line of that element.
// Returns the elements matched (in order) so a caller can show them one by one.
std::vector<int> MatchPeak(const ElementTable& table, double nm, double tolerance, double height,
                           MatchList& list);

void ClosestFilter(const ElementTable& table, MatchList& list);
void PluralFilter(MatchList& list);
// Matches in order of decreasing height (stable).
std::vector<Match> SortedByHeight(const MatchList& list);

// name + " @" + line (fixed 3.2) + "\r" for each match.
std::string ResultText(const ElementTable& table, const std::vector<Match>& matches);

// Matches minus, for each element matched twice or more, its count - 1.
int ReportedCount(const MatchList& list);

// Pages of at most 34 lines of the result text, each as shown in its box.
std::vector<std::string> ResultPages(const std::string& resultText, int count);

struct ReportOptions {
  double Tolerance = kDefaultTolerance;
  bool Plural = false;
  bool Closest = false;
  bool SortHeight = false;
};

// One channel's spectrum and wavelength of each pixel.
struct ChannelData {
  std::span<const float> Values;
  std::span<const float> Wavelengths;
};

struct Identification {
  MatchList List;
  std::string ResultText;
  int Reported = 0;
  std::vector<double> Peaks;  // position (nm) of every peak visited below the end
  std::string Warning;        // ToleranceWarning of the widest pixel spacing; empty when none
};

// The position a peak is matched at: the centroid of the peak at pixel r between its feet, as
// the peak tool measures it (threshold `th` of the search), or the pixel's wavelength when the
// peak cannot be measured.
double PeakPosition(std::span<const float> values, std::span<const float> wavelengths, int r,
                    const peaks::Threshold& th);

// Mean spacing of a channel's pixels in nm (0 with fewer than two).
double PixelSpacing(std::span<const float> wavelengths);

// A caution when the tolerance is below half the pixel spacing; empty otherwise.
std::string ToleranceWarning(double tolerance, double spacing);

// Walks the peaks of the channels in order from `startPixel` (later channels from pixel 20)
// with the spectral-ID threshold (channel maximum over 20..2050 x basePeakLevel), matches every
// peak whose pixel lies below `endNm` at its PeakPosition, then applies the filters.
Identification Identify(const ElementTable& table, std::span<const ChannelData> channels,
                        int startPixel, double endNm, double basePeakLevel,
                        const ReportOptions& options);

}  // namespace veridan::applications::libs
