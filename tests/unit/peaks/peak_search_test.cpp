// Peak search and measurement against analytic peaks and hand-worked small spectra.
#include "core/peaks/peak_search.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace veridan::peaks {
namespace {

constexpr int kN = 2051;
using Row = std::vector<float>;

Row LinearAxis(double start, double step) {
  Row l(kN);
  for (int p = 0; p < kN; ++p) l[p] = static_cast<float>(start + step * p);
  return l;
}

TEST(PeakMeasure, GaussianMatchesAnalyticCentroidWidthAndArea) {
  struct Case {
    double centre, sigma, height, step;
  };
  const Case cases[] = {
      {612.345, 3.0, 1000.0, 0.3}, {455.01, 1.5, 20000.0, 0.12}, {800.77, 6.0, 50.0, 0.45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.centre);
    const Row lambda = LinearAxis(300.0, c.step);
    Row w(kN);
    for (int p = 0; p < kN; ++p) {
      const double d = (lambda[p] - c.centre) / c.sigma;
      w[p] = static_cast<float>(c.height * std::exp(-0.5 * d * d));
    }
    const Threshold th = ComputeThreshold(w, 0, 2050, 0.025);
    SearchParams sp;
    sp.Start = 2040;
    sp.T = th.T;
    const int r = SearchPeak(w, sp, 1);
    EXPECT_NEAR(lambda[r], c.centre, c.step);
    const PeakReadout rd = MeasurePeak(w, lambda, r, th, 0, 2050);
    ASSERT_TRUE(rd.Measured);
    EXPECT_NEAR(rd.Centroid, c.centre, 0.01);
    const double fwhm = 2.0 * std::sqrt(2.0 * std::log(2.0)) * c.sigma;  // 2.3548 sigma
    EXPECT_NEAR(rd.FwhmNm, fwhm, 0.01 * fwhm);
    const double area = c.height * c.sigma * std::sqrt(2.0 * M_PI);
    EXPECT_NEAR(rd.Psd, area, 0.005 * area);
    EXPECT_NEAR(rd.Base, 0.0, 1e-3 * c.height);
  }
}

TEST(PeakMeasure, BaselineIsTheHigherFootAndAreaStandsAboveIt) {
  // Triangle 10,20,30,20,10 on a step background of 4 (left) and 6 (right), unit pixels.
  Row w(kN, 0.0f);
  const float tri[] = {4, 10, 20, 30, 20, 10, 6};
  for (int k = 0; k < 7; ++k) w[1000 + k] = tri[k];
  for (int p = 900; p < 1000; ++p) w[p] = 4;
  for (int p = 1007; p < 1100; ++p) w[p] = 6;
  const Row lambda = LinearAxis(0.0, 1.0);
  const Threshold th = ComputeThreshold(w, 0, 2050, 0.025);
  EXPECT_DOUBLE_EQ(th.Min, 4.0);
  const PeakReadout rd = MeasurePeak(w, lambda, 1003, th, 0, 2050);
  ASSERT_TRUE(rd.Measured);
  EXPECT_EQ(rd.LeftFoot, 1000);
  EXPECT_EQ(rd.RightFoot, 1006);
  EXPECT_DOUBLE_EQ(rd.Base, 6.0);
  // Above 6: 4,14,24,14,4 (feet contribute nothing) -> 60; PSD with unit steps the same.
  EXPECT_DOUBLE_EQ(rd.Area, 60.0);
  EXPECT_DOUBLE_EQ(rd.Psd, 60.0);
  EXPECT_DOUBLE_EQ(rd.Centroid, 1003.0);
}

TEST(PeakSearch, SharpPeakAndPlateauAndEdges) {
  // Threshold: smallest positive value plus 2.5 % of the span.
  Row w(kN, 0.0f);
  w[999] = 100;
  w[1000] = 500;
  w[1001] = 1000;
  w[1002] = 500;
  w[1003] = 100;
  const Threshold th = ComputeThreshold(w, 0, 2050, 0.025);
  EXPECT_DOUBLE_EQ(th.T, 100 + 900 * 0.025);
  SearchParams sp;
  sp.T = th.T;
  sp.Start = 1500;
  EXPECT_EQ(SearchPeak(w, sp, 1), 1001);
  sp.Start = 500;
  EXPECT_EQ(SearchPeak(w, sp, 2), 1001);
  // A button seek from the peak itself leaves it; with nothing further left it clamps to
  // pixel 2, which lies on the flat zero run 2..998 and so moves to that run's middle.
  sp.Start = 1001;
  EXPECT_EQ(SearchPeak(w, sp, 1), (2 + 998) / 2);
  // Auto find off: the cursor stays.
  sp.AutoFind = false;
  sp.Start = 1500;
  EXPECT_EQ(SearchPeak(w, sp, 1), 1500);

  // Five equal top pixels: the middle one.
  Row flat(kN, 1.0f);
  const float shape[] = {10, 50, 90, 90, 90, 90, 90, 50, 10};
  for (int k = 0; k < 9; ++k) flat[700 + k] = shape[k];
  SearchParams fp;
  fp.T = ComputeThreshold(flat, 0, 2050, 0.025).T;
  fp.Start = 900;
  EXPECT_EQ(SearchPeak(flat, fp, 1), 704);
  fp.Start = 600;
  EXPECT_EQ(SearchPeak(flat, fp, 2), 704);
}

TEST(PeakSearch, EndsAndHopelessSpectraStayInsideTheZoom) {
  // Rising to the very last pixel, cursor at 2050: no read past the end (the span is exact,
  // sanitizers catch a stray read) and the result lies in the zoom.
  Row rise(kN);
  for (int p = 0; p < kN; ++p) rise[p] = static_cast<float>(p);
  for (bool continuous : {false, true}) {
    for (bool continuing : {false, true}) {
      for (int dir : {1, 2}) {
        SearchParams sp;
        sp.T = ComputeThreshold(rise, 0, 2050, 0.025).T;
        sp.Start = 2050;
        sp.Continuous = continuous;
        sp.Continuing = continuing;
        const int r = SearchPeak(std::span<const float>(rise.data(), kN), sp, dir);
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 2050);
      }
    }
  }
  // All zero with continuous search: terminates at the clamped pixel.
  Row zero(kN, 0.0f);
  SearchParams zp;
  zp.T = ComputeThreshold(zero, 100, 1900, 0.025).T;
  zp.ZoomStart = 100;
  zp.ZoomEnd = 1900;
  zp.Start = 1000;
  zp.Continuous = true;
  zp.Continuing = true;
  const int r = SearchPeak(zero, zp, 1);
  EXPECT_TRUE(r == 102 || r == 1898) << r;
}

TEST(DualCursor, FlatLineAndBaseChoice) {
  const Row lambda = LinearAxis(500.0, 0.5);
  Row w(kN, 8.0f);
  // Flat line of 8 between pixels 200 and 600 (either order), base 0: 8 x 200 nm.
  for (auto [a, b] : {std::pair{200, 600}, std::pair{600, 200}}) {
    const auto res = DualCursorBase(w, lambda, a, b);
    EXPECT_DOUBLE_EQ(res.WidthNm, 200.0);
    EXPECT_DOUBLE_EQ(res.Base, 8.0);
    EXPECT_NEAR(DualCursorArea(w, lambda, a, b, 0.0), 1600.0, 1e-9);
    EXPECT_DOUBLE_EQ(DualCursorArea(w, lambda, a, b, res.Base), 0.0);
  }
  // An end below the base adds nothing: ramp from 0 (pixel 0) to 10 (pixel 10), base 10.
  Row ramp(kN, 0.0f);
  for (int p = 0; p <= 10; ++p) ramp[p] = static_cast<float>(p);
  EXPECT_DOUBLE_EQ(DualCursorArea(ramp, lambda, 0, 10, 10.0), 0.0);
  // Base 0: trapezoid of the ramp = 0.5 nm * 10 * 10 / 2.
  EXPECT_NEAR(DualCursorArea(ramp, lambda, 0, 10, 0.0), 25.0, 1e-9);
}

}  // namespace
}  // namespace veridan::peaks
