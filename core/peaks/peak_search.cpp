// Peak search and measurement; see peak_search.h.
#include "core/peaks/peak_search.h"

#include <algorithm>
#include <cmath>

namespace veridan::peaks {

namespace {

// Bounds-checked view: every comparison with a pixel outside the spectrum is false, so a
// climb or walk stops at the ends and an end pixel never counts as a peak.
struct View {
  std::span<const float> w;
  bool In(int i) const { return i >= 0 && i < static_cast<int>(w.size()); }
  // a > b, a >= b, a == b with out-of-range operands false.
  bool Gt(int a, int b) const { return In(a) && In(b) && w[a] > w[b]; }
  bool Ge(int a, int b) const { return In(a) && In(b) && w[a] >= w[b]; }
  bool Eq(int a, int b) const { return In(a) && In(b) && w[a] == w[b]; }
  bool Above(int a, double t) const { return In(a) && w[a] > t; }
  double At(int a) const { return In(a) ? w[a] : 0.0; }
};

// The size must be at least 1, as std::clamp needs an upper bound not below the lower one.
int ClampPixel(int p, int size) {
  return std::clamp(p, 0, size - 1);
}

// Distance in nm to the next pixel; the last pixel has none and reuses the gap before it.
double Step(WavelengthTable lambda, int p) {
  const int n = static_cast<int>(lambda.size());
  if (n < 2) return 0;
  if (p + 1 < n) return lambda[p + 1] - lambda[p];
  return lambda[n - 1] - lambda[n - 2];
}

// Linear position (nm) where the value crosses `half` between pixels a (below) and b (at or
// above); a pixel-exact readout would be biased by up to one pixel width.
double Crossing(const View& v, WavelengthTable lambda, int a, int b, double half) {
  const double wa = v.At(a), wb = v.At(b);
  // Without a rise through half, pixel a's own wavelength is the answer, which also avoids
  // dividing by zero. Otherwise values 10 and 30 with half 15 give f = 0.25, so 500 and 502 nm
  // yield 500.5.
  if (!(wb > wa) || wa >= half) return lambda[a];
  const double f = (half - wa) / (wb - wa);
  return lambda[a] + f * (lambda[b] - lambda[a]);
}

}  // namespace

Threshold ComputeThreshold(std::span<const float> w, int zoomStart, int zoomEnd, double fraction) {
  Threshold th;
  const int n = static_cast<int>(w.size());
  for (int p = std::max(zoomStart, 0); p <= std::min(zoomEnd, n - 1); ++p) {
    if (w[p] > th.Max) th.Max = w[p];
    // Zero and negative pixels are left out of the minimum. With Min 100, Max 1100 and a fraction
    // of 0.2 the threshold becomes 300.
    if (w[p] > 0 && w[p] < th.Min) th.Min = w[p];
  }
  th.T = th.Min + (th.Max - th.Min) * fraction;
  return th;
}

Threshold ComputeSpectralIdThreshold(std::span<const float> w, std::span<const float> source,
                                     int zoomStart, int zoomEnd, double fraction) {
  Threshold th = ComputeThreshold(w, zoomStart, zoomEnd, fraction);
  // Only Min survives from the measured spectrum. Max is taken from the source, and T is a plain
  // fraction of it with no Min added: 5000 at 0.1 gives 500.
  th.Max = 0;
  for (int p = 20; p < static_cast<int>(source.size()) && p <= 2050; ++p) {
    th.Max = std::max(th.Max, static_cast<double>(source[p]));
  }
  th.T = th.Max * fraction;
  return th;
}

// Works in three stages: leave or climb the slope at the start pixel, scan for a summit, then
// centre the result on a flat top. Direction 1 scans towards lower pixels and 2 towards higher
// ones; no other value may be passed, and the spectrum must not be empty.
int SearchPeak(std::span<const float> w, const SearchParams& p, int direction) {
  const View v{w};
  const int n = static_cast<int>(w.size());
  const int zs = std::clamp(p.ZoomStart, 0, n - 1);
  const int ze = std::clamp(p.ZoomEnd, zs, n - 1);
  const double T = p.T;
  const bool startInZoom = p.Start >= zs && p.Start <= ze;
  // One repetition per direction: a spectrum without any qualifying peak would otherwise
  // alternate between the two directions for ever.
  bool repeated[3] = {false, false, false};
  int r = 0;
  for (;;) {
    if (direction == 1) {
      r = ClampPixel(startInZoom ? p.Start : ze, n);
      // Sets the band that counts as the current top. A start value of 1000 with T at 200 gives
      // 900, and the walk goes on while values stay from 900 to below 1080.
      const double level = std::max(0.9 * v.At(r), T);
      // A continuing search climbs against the scan direction, so that it settles on the summit of
      // the slope it stands on instead of leaving it.
      if (p.Continuing) {
        while (v.Above(r, T) && v.Ge(r + 1, r) && v.Ge(r, r - 1) && r < ze - 2) ++r;
      } else {
        while (v.At(r) >= level && r > zs + 2 && v.At(r) < 1.2 * level) --r;
      }
      r = std::max(r, 1);
      // A summit needs two strictly falling pixels on the side the scan comes from and no higher
      // neighbour ahead.
      while (!(v.Above(r, T) && v.Gt(r, r + 1) && v.Gt(r + 1, r + 2) && v.Ge(r, r - 1)) &&
             r > zs + 1) {
        --r;
      }
    } else {
      r = ClampPixel(startInZoom ? p.Start : zs, n);
      const double level = std::max(0.9 * v.At(r), T);
      if (p.Continuing) {
        while (v.Above(r, T) && v.Ge(r - 1, r) && v.Ge(r, r + 1) && r > zs + 2) --r;
      } else {
        while (v.At(r) >= level && r < ze - 2 && v.At(r) < 1.2 * level) ++r;
      }
      r = std::max(r, 2);
      // Mirror of the test above: 1, 2, 5, 4 stops at the 5, while the lone spike in 1, 1, 9, 1 is
      // passed over for want of a second rising step.
      while (!(v.Above(r, T) && v.Gt(r, r - 1) && v.Gt(r - 1, r - 2) && v.Ge(r, r + 1)) &&
             r < ze - 1) {
        ++r;
      }
    }
    repeated[direction] = true;
    // A scan that finds nothing runs into this margin. The result is then pulled back to two
    // pixels inside the zoom, and a continuous search tries the other direction.
    if (r > ze - 2) {
      r = ze - 2;
      if (p.Continuous && !repeated[1]) {
        direction = 1;
        continue;
      }
    } else if (r < zs + 2) {
      r = zs + 2;
      if (p.Continuous && !repeated[2]) {
        direction = 2;
        continue;
      }
    }
    break;
  }
  // In a very narrow zoom the two-pixel margins can fall outside the spectrum.
  r = ClampPixel(r, n);
  if (v.Eq(r, r + 1) && v.Eq(r + 1, r + 2)) {
    int k = r;
    while (v.Eq(k, k + 1) && k < ze - 2) ++k;
    // The scan stops at the near edge of a plateau; for equal pixels 100 to 104, k reaches 104 and
    // the result is 102.
    r = r + (k - r) / 2;
  } else if (v.Eq(r, r - 1) && v.Eq(r - 1, r - 2)) {
    int k = r;
    while (v.Eq(k, k - 1) && k > zs + 2) --k;
    r = r + (k - r) / 2;
  }
  // Without AutoFind the start pixel is returned whatever the scan found.
  if (!p.AutoFind) r = ClampPixel(p.Start, n);
  return r;
}

PeakReadout MeasurePeak(std::span<const float> w, WavelengthTable lambda, int r,
                        const Threshold& th, int zoomStart, int zoomEnd) {
  const View v{w};
  const int n = static_cast<int>(std::min(w.size(), lambda.size()));
  PeakReadout out;
  out.Threshold = th.T;
  r = std::clamp(r, 0, n - 1);
  out.Pixel = r;
  out.PeakNm = lambda[r];
  // Written as a negation so that a NaN value also counts as not above the threshold.
  if (!(v.At(r) > th.T)) return out;
  out.AboveThreshold = true;
  // Half height is taken from the spectrum's minimum, not from zero: Min 100 and a peak of 500
  // give 300. If T were 350, the peak would be reported as above threshold but not measured.
  const double half = th.Min + (v.At(r) - th.Min) / 2;
  if (half < th.T) return out;
  const int zs = std::clamp(zoomStart, 0, n - 1);
  const int ze = std::clamp(zoomEnd, zs, n - 1);
  // Each side is walked twice: to the first pixel below half height, then on to the foot, where
  // the values stop falling. Both walks end two pixels inside the zoom.
  int j = r;
  while (v.At(j) >= half && j > zs + 2) --j;
  const int jh = j;
  while (v.Gt(j, j - 1) && j > zs + 2) --j;
  const int jf = j;
  int i = r;
  while (v.At(i) >= half && i < ze - 2) ++i;
  const int ih = i;
  while (v.Gt(i, i + 1) && i < ze - 2) ++i;
  const int iff = i;
  out.LeftHalf = jh;
  out.RightHalf = ih;
  out.LeftFoot = jf;
  out.RightFoot = iff;
  if (!(r > zs && jf >= zs && iff <= ze)) return out;
  out.Measured = true;
  // The pixels at ih and jh lie just below half height and their inner neighbours at or above it.
  // If a walk ended at the zoom margin while still high, Crossing returns that pixel's wavelength.
  out.FwhmNm = Crossing(v, lambda, ih, ih - 1, half) - Crossing(v, lambda, jh, jh + 1, half);
  // The higher foot becomes the base, and never less than zero, so a sloping background is not
  // counted as peak area.
  double base = std::max(0.0, v.At(jf));
  if (v.At(iff) >= 0 && base < v.At(iff)) base = v.At(iff);
  out.Base = base;
  for (int q = jf; q <= iff; ++q) {
    const double h = v.At(q) - base;
    if (!(h > 0)) continue;
    double a = h, m = lambda[q] * h;
    if (q == jf || q == iff) {
      a -= h / 2;
      m -= lambda[q] * h / 2;
    }
    // Area sums bare heights, whereas Psd weights each height by its pixel width in nm.
    out.Area += a;
    out.Moment += m;
    out.Psd += Step(lambda, q) * h;
  }
  // Height-weighted mean wavelength: heights 1 and 3 at 500 and 501 nm give 2003 / 4 = 500.75.
  if (out.Area != 0) out.Centroid = out.Moment / out.Area;
  return out;
}

DualCursorResult DualCursorBase(std::span<const float> w, WavelengthTable lambda, int cursor,
                                int firstCursor) {
  const int n = static_cast<int>(std::min(w.size(), lambda.size()));
  cursor = std::clamp(cursor, 0, n - 1);
  firstCursor = std::clamp(firstCursor, 0, n - 1);
  DualCursorResult out;
  out.WidthNm = std::fabs(static_cast<double>(lambda[cursor]) - lambda[firstCursor]);
  // The higher of the two cursor values is the base, so the order of the cursors does not matter.
  out.Base = std::max(w[cursor], w[firstCursor]);
  return out;
}

double DualCursorArea(std::span<const float> w, WavelengthTable lambda, int cursor, int firstCursor,
                      double base) {
  const int n = static_cast<int>(std::min(w.size(), lambda.size()));
  const int lo = std::clamp(std::min(cursor, firstCursor), 0, n - 1);
  const int hi = std::clamp(std::max(cursor, firstCursor), 0, n - 1);
  double psd = 0;
  for (int q = lo; q <= hi; ++q) {
    const double h = w[q] - base;
    // Only pixels above the base add area, so only they have a half to give back at the
    // ends; halving a negative end term would add area that was never counted.
    if (!(h > 0)) continue;
    double a = Step(lambda, q) * h;
    if (q == lo) a /= 2;
    // With both cursors on one pixel the remaining half is removed too, giving zero area.
    // Otherwise each end counts half: heights 4, 6, 4 at 1 nm steps over base 0 give 2 + 6 + 2 =
    // 10.
    if (q == hi) a -= (q == lo ? a : Step(lambda, q) * h / 2);
    psd += a;
  }
  return psd;
}

std::vector<PeakReadout> ListPeaks(std::span<const float> w, WavelengthTable lambda,
                                   double fraction) {
  std::vector<PeakReadout> out;
  const int n = static_cast<int>(std::min(w.size(), lambda.size()));
  if (n < 5) return out;
  // Both tables now cover the same pixels, so a found position can be looked up in lambda.
  w = w.first(n);
  const Threshold th = ComputeThreshold(w, 0, n - 1, fraction);
  SearchParams sp;
  sp.ZoomStart = 0;
  sp.ZoomEnd = n - 1;
  sp.T = th.T;
  int cursor = 0;
  // Each seek moves right or stays; staying ends the list.
  for (int guard = 0; guard < 4 * n; ++guard) {
    sp.Start = cursor;
    const int r = SearchPeak(w, sp, 2);
    if (r <= cursor) break;
    cursor = r;
    const PeakReadout rd = MeasurePeak(w, lambda, r, th, 0, n - 1);
    // Peaks too low for a width measurement are still listed, so check Measured before using the
    // width or area.
    if (rd.AboveThreshold) out.push_back(rd);
  }
  return out;
}

}  // namespace veridan::peaks
