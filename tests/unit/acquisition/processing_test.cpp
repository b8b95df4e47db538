// Processing arithmetic per mode against hand values, smoothing against independent
// references, derivatives, drift forms and the option commands.
#include "core/acquisition/processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/instrument/settings.h"
#include "core/instrument/wavelength.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::acquisition {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using testing::EngineFixture;

class ProcessingTest : public ::testing::Test, public EngineFixture {
 protected:
  // The work spectrum is both input and output of processing, so a test must refill it before
  // another run. The dark and reference rows below belong to channel 1.
  Spectrum& P() { return *st.WorkSpectrum; }
  Spectrum& D() { return st.DarkSpectra[1]; }
  Spectrum& R() { return st.ReferenceSpectra[1]; }
  // Clears the once-per-tick guard first; without that a second call within a test would leave the
  // spectrum unprocessed.
  void Run() {
    acq.processing.ProcessedThisTick = false;
    ProcessSpectrum(acq, P());
  }
};

TEST_F(ProcessingTest, ScopeAddsRunningDarkBaselineWeightedByPowersOfTwo) {
  st.MeasurementMode = state::ModeScope;
  P().fill(1000);
  D().fill(0);
  D()[2049] = 4;  // weight 1/4
  D()[2050] = 8;  // weight 1/2
  Run();
  // Baseline 4/4 + 8/2 = 5; every pixel is baseline + counts - dark.
  EXPECT_FLOAT_EQ(P()[0], 1005);
  EXPECT_FLOAT_EQ(P()[100], 1005);
  // The baseline of 5 is added here too, and then the pixel's own dark is taken off: 5 + 1000 - 4
  // = 1001, and 5 + 1000 - 8 = 997 for the next pixel.
  EXPECT_FLOAT_EQ(P()[2049], 1001);
  EXPECT_FLOAT_EQ(P()[2050], 997);

  // With the baseline off, plain counts minus dark remain, so pixel 2050 gives 1000 - 8 = 992.
  st.AverageDarkBaseline = false;
  P().fill(1000);
  Run();
  EXPECT_FLOAT_EQ(P()[100], 1000);
  EXPECT_FLOAT_EQ(P()[2050], 992);
}

// The weights 1/2, 1/4, 1/8 and so on add up to practically 1 over the whole spectrum, so a
// constant dark of 300 yields a baseline of 300 that cancels the subtraction.
TEST_F(ProcessingTest, ScopeBaselineOfConstantDarkIsThatConstantAndZeroDarkShowsRawCounts) {
  st.MeasurementMode = state::ModeScope;
  D().fill(300);
  for (int i = 0; i <= kLastPixel; ++i) P()[i] = static_cast<float>(i);
  Run();
  EXPECT_NEAR(P()[500], 500, 1e-3);  // 300 + 500 - 300

  D().fill(0);
  for (int i = 0; i <= kLastPixel; ++i) P()[i] = static_cast<float>(i);
  Run();
  for (int i : {0, 25, 1000, 2050}) EXPECT_FLOAT_EQ(P()[i], static_cast<float>(i));
}

// Absorbance is -log10((counts - dark) / (reference - dark)). Where the reference does not exceed
// the dark, the divisor is dropped and the logarithm is taken of the plain difference; a
// difference below zero then shows as 0.
TEST_F(ProcessingTest, AbsorbanceByHandIncludingFallbacks) {
  st.MeasurementMode = state::ModeAbsorbance;
  P().fill(500);
  D().fill(100);
  R().fill(900);
  R()[200] = 100;  // reference equals dark: plain difference 400
  R()[201] = 50;   // reference below dark: plain difference 400
  P()[202] = 90;
  R()[202] = 100;  // counts below dark and no reference: 0
  P()[203] = 100.5f;
  R()[203] = 100;  // difference 0.5: -log10(0.5)
  Run();
  EXPECT_NEAR(P()[1000], -std::log10(400.0 / 800.0), 1e-6);  // 0.30103
  EXPECT_NEAR(P()[200], -std::log10(400.0), 1e-5);
  EXPECT_NEAR(P()[201], -std::log10(400.0), 1e-5);
  EXPECT_FLOAT_EQ(P()[202], 0);
  EXPECT_NEAR(P()[203], std::log10(2.0), 1e-6);
  // The leading pixels 0 to 25 get a fixed 0.001 instead of a computed value, and pixel 26 is the
  // first real result.
  for (int i = 0; i <= 25; ++i) EXPECT_FLOAT_EQ(P()[i], 0.001f) << i;
  EXPECT_NEAR(P()[26], 0.30103, 1e-5);
}

TEST_F(ProcessingTest, SkipDependsOnDetectorType) {
  st.MeasurementMode = state::ModeAbsorbance;
  // Detector type 5 shortens the skipped stretch: pixel 3 is the last to hold the fixed 0.001,
  // where the default setup goes up to pixel 25.
  st.ChannelDetectorType[1] = 5;
  P().fill(500);
  D().fill(100);
  R().fill(900);
  Run();
  EXPECT_FLOAT_EQ(P()[3], 0.001f);
  EXPECT_NEAR(P()[4], 0.30103, 1e-5);
}

// The instrument calibration's correction: each pixel's absorbance times the stored ratio,
// only while the correction is on and only in absorbance.
TEST_F(ProcessingTest, AbsorbanceCorrectionMultipliesEachPixelByTheStoredRatio) {
  st.MeasurementMode = state::ModeAbsorbance;
  st.AuxSpectrum->fill(1.0f);
  (*st.AuxSpectrum)[500] = 1.25f;
  (*st.AuxSpectrum)[1500] = 0.8f;
  // All three rows are refilled for each measurement because processing overwrites the work
  // spectrum; otherwise the second run would start from absorbance values instead of counts.
  const auto measure = [&] {
    P().fill(150);
    D().fill(50);
    R().fill(1050);
    P()[1500] = 60;  // transmittance 0.01: absorbance 2
    Run();
  };
  st.AbsorbanceCorrectionOn = false;
  measure();
  EXPECT_NEAR(P()[500], 1.0, 1e-6);  // -log10(100 / 1000)
  EXPECT_NEAR(P()[1500], 2.0, 1e-6);
  st.AbsorbanceCorrectionOn = true;
  measure();
  EXPECT_NEAR(P()[500], 1.25, 1e-6);
  // The absorbance of 2 at this pixel times its ratio 0.8 gives 1.6, while pixel 1000 has the
  // ratio 1 and stays as it was.
  EXPECT_NEAR(P()[1500], 1.6, 1e-6);
  EXPECT_NEAR(P()[1000], 1.0, 1e-6);
  // Transmission is not corrected.
  st.MeasurementMode = state::ModeTransmission;
  measure();
  // 100 / 1000 * 100 = 10 although the correction is still on and pixel 500 still has the ratio
  // 1.25.
  EXPECT_NEAR(P()[500], 10.0, 1e-4);
}

TEST_F(ProcessingTest, TransmissionRaisesStoredReferenceByOneUntilItDiffers) {
  st.MeasurementMode = state::ModeTransmission;
  P().fill(500);
  D().fill(100);
  R().fill(600);
  // Reference equal to dark would make the divisor zero. Processing avoids this by changing the
  // stored reference row itself, so the raise outlives this spectrum.
  R()[300] = 100;
  Run();
  EXPECT_FLOAT_EQ(P()[1000], 80);    // 400 / 500 * 100
  EXPECT_FLOAT_EQ(R()[300], 101);    // the stored row changed
  EXPECT_FLOAT_EQ(P()[300], 40000);  // 400 / 1 * 100
  for (int i = 0; i <= 25; ++i) EXPECT_FLOAT_EQ(P()[i], 0.001f);
  P().fill(500);
  Run();
  EXPECT_FLOAT_EQ(R()[300], 101);  // differs now: not raised again
  // Putting the reference back to the dark value shows that the raise depends on the two being
  // equal at that moment, not on a first run.
  R()[300] = 100;
  P().fill(500);
  Run();
  EXPECT_FLOAT_EQ(R()[300], 101);
}

TEST_F(ProcessingTest, ReferenceModeShowsReferenceMinusDarkAndKeepsLeadingCounts) {
  st.MeasurementMode = state::ModeReference;
  P().fill(7);
  D().fill(100);
  R().fill(350);
  Run();
  EXPECT_FLOAT_EQ(P()[25], 250);
  EXPECT_FLOAT_EQ(P()[2050], 250);
  // The skip boundary differs by one from absorbance and transmission: pixel 25 is already
  // computed here, and pixels below it keep the counts of the work spectrum rather than a fixed
  // value.
  EXPECT_FLOAT_EQ(P()[24], 7);
}

// In radiometric mode the reference row serves as a factor per pixel: (1100 - 100) * 0.5 = 500.
// Negative results and the leading pixels 0 to 25 are shown as 0.
TEST_F(ProcessingTest, RadiometricConvertsZeroesAndBlinksOnSaturation) {
  testing::ReadyRadiometry radiometry;
  auto ports = Ports();
  ports.radiometry = &radiometry;
  // A separate engine is built on the fixture's ports with a ready radiometry in place; the run
  // lambda must therefore clear the guard of this engine, not that of acq.
  Acquisition engine(ctx, ports);
  st.MeasurementMode = state::ModeRadiometric;
  const auto run = [&] {
    engine.processing.ProcessedThisTick = false;
    ProcessSpectrum(engine, P());
  };
  P().fill(1100);
  D().fill(100);
  R().fill(0.5f);
  P()[500] = 50;  // below dark: negative, shown as 0
  run();
  EXPECT_FLOAT_EQ(P()[1000], 500);
  EXPECT_FLOAT_EQ(P()[500], 0);
  for (int i = 0; i <= 25; ++i) EXPECT_FLOAT_EQ(P()[i], 0);
  EXPECT_FALSE(engine.processing.SaturationBlink[1]);
  EXPECT_EQ(radiometry.readoutUpdates, 1);

  // Saturated scans alternate the blink flag; an unsaturated one clears it.
  for (bool expected : {true, false, true}) {
    // The conversion replaced the counts, so they are filled in again before one pixel is
    // saturated. The flag starts false, which makes the first saturated scan turn it on and the
    // second turn it off.
    P().fill(1100);
    P()[700] = 65535;
    run();
    EXPECT_EQ(engine.processing.SaturationBlink[1], expected);
  }
  P().fill(1100);
  run();
  EXPECT_FALSE(engine.processing.SaturationBlink[1]);

  // With temperature compensation the limit drops by pixel 12's counts (skip 25).
  st.TempCompensation = 1;
  P().fill(1100);
  P()[12] = 40;
  // 65500 stays under the uncompensated limit of 65535, so the flag can come on here just because
  // the limit was lowered.
  P()[700] = 65500;  // 65535 - 40 = 65495 <= 65500
  run();
  EXPECT_TRUE(engine.processing.SaturationBlink[1]);
}

TEST_F(ProcessingTest, RadiometricWithoutCalibrationReportsMissingFileAndFallsBackToScope) {
  st.MeasurementMode = state::ModeRadiometric;
  // The message appears while the spectrum is being processed, so the answer has to be scripted
  // before Run.
  dialogs.ExpectMessage(
      MessageKind::Error,
      "Radiometer Calibration file not found: \r" + (dir.path() / "KV1.icf").string(),
      platform::kOk, DialogResult::Ok);
  P().fill(1234);
  Run();
  EXPECT_EQ(st.MeasurementMode, state::ModeScope);
  EXPECT_FLOAT_EQ(P()[1000], 1234);  // the conversion was skipped
  // Pixel 0 also keeps its counts, which shows that the zeroing of the leading pixels was skipped
  // along with the conversion.
  EXPECT_FLOAT_EQ(P()[0], 1234);
}

TEST_F(ProcessingTest, RunsOncePerTick) {
  st.MeasurementMode = state::ModeScope;
  st.AverageDarkBaseline = false;
  D().fill(10);
  P().fill(100);
  Run();
  ProcessSpectrum(acq, P());  // guard still set
  // 100 - 10 = 90; had the second call been let through, the dark would be taken off twice and
  // leave 80.
  EXPECT_FLOAT_EQ(P()[1000], 90);
}

// Value at the window centre of a least-squares quadratic through (k, y[i+k]), k = -m..m,
// solved from the normal equations: the definition the smoothing table stands for.
double QuadraticFitCentre(const Spectrum& y, int i, int m) {
  // s[e] sums k^e and t[e] sums k^e * y over the window. The caller must keep i - m and i + m
  // inside the spectrum, and m must be at least 1, since m = 0 makes the determinant zero.
  double s[5] = {0}, t[3] = {0};
  for (int k = -m; k <= m; ++k) {
    double kp = 1;
    for (int e = 0; e < 5; ++e) {
      s[e] += kp;
      if (e < 3) t[e] += kp * y[i + k];
      kp *= k;
    }
  }
  // Symmetric window: odd moments vanish, the linear term decouples.
  // [s0 s2; s2 s4] [a0; a2] = [t0; t2]
  const double det = s[0] * s[4] - s[2] * s[2];
  // Cramer's rule for a0, which is the fitted value at k = 0. For m = 4 the sums are s0 = 9, s2 =
  // 60 and s4 = 708, so det is 2772 and the centre sample weighs 708 / 2772, about 0.255.
  return (t[0] * s[4] - t[2] * s[2]) / det;
}

TEST(SavitzkyGolayTest, MatchesLeastSquaresFitAndLeavesEdgesAlone) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(0, 1000);
  const int halves[5] = {0, 4, 6, 8, 10};
  for (int level = 1; level <= 5; ++level) {
    // Level 5 is expected to smooth with the same half-width of 10 as level 4.
    const int m = halves[std::min(level, 4)];
    Spectrum in;
    for (float& v : in) v = noise(rng);
    Spectrum out = in;
    SavitzkyGolay(out, level);
    // The edges are not symmetric: m + 1 pixels stay untouched at the start but m at the end. With
    // m = 4, pixels 0 to 4 and 2047 to 2050 are kept, and 5 to 2046 are smoothed.
    for (int i = 0; i <= m; ++i) EXPECT_EQ(out[i], in[i]) << "level " << level << " px " << i;
    for (int i = kLastPixel - m + 1; i <= kLastPixel; ++i) EXPECT_EQ(out[i], in[i]);
    for (int i = m + 1; i <= kLastPixel - m; ++i) {
      ASSERT_NEAR(out[i], QuadraticFitCentre(in, i, m), 2e-3) << "level " << level << " px " << i;
    }
  }
}

// A quadratic fit over a symmetric window also reproduces a cubic at its centre, because the odd
// term cancels between k and -k. Any wrong or lopsided weight would therefore show as a deviation.
TEST(SavitzkyGolayTest, PreservesCubicAndZeroLevelIsOff) {
  Spectrum in;
  for (int i = 0; i <= kLastPixel; ++i) {
    const double x = (i - 1000) / 100.0;
    in[i] = static_cast<float>(50 + 3 * x - 2 * x * x + 0.5 * x * x * x);
  }
  for (int level = 1; level <= 4; ++level) {
    Spectrum out = in;
    SavitzkyGolay(out, level);
    // The tolerance grows with the value, as float rounding does; the curve runs from about -680
    // at pixel 0 to about 440 at pixel 2050. The untouched edges pass trivially.
    for (int i = 0; i <= kLastPixel; ++i)
      ASSERT_NEAR(out[i], in[i], 2e-3 * std::fabs(in[i]) + 1e-3);
  }
  Spectrum out = in;
  SavitzkyGolay(out, 0);
  EXPECT_EQ(out, in);
}

TEST(BoxcarTest, MeansOfTheUnsmoothedCopyOverTheTableRanges) {
  struct Case {
    int level;
    bool ingaas;
    int first, last, h;
  };
  // h is the half-width, so level 1 averages 5 pixels and level 4 averages 33. The last smoothed
  // pixel plus h is 2049 in every row (2041 + 8, 2033 + 16), so pixel 2050 never enters a mean.
  const Case cases[] = {{1, false, 30, 2047, 2},  {2, false, 30, 2045, 4}, {3, false, 30, 2041, 8},
                        {4, false, 30, 2033, 16}, {4, true, 31, 2033, 16}, {1, true, 30, 2047, 2}};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(0, 100);
  for (const auto& c : cases) {
    Spectrum in;
    for (float& v : in) v = dist(rng);
    Spectrum out = in;
    BoxcarSmooth(out, c.level, c.ingaas);
    // Averages the saved input rather than the output: smoothing in place without a copy would mix
    // already smoothed neighbours into later pixels and fail here.
    const auto mean = [&](int j, int h) {
      double s = 0;
      for (int k = j - h; k <= j + h; ++k) s += in[k];
      return s / (2 * h + 1);
    };
    const int untouchedTop = (c.ingaas && c.level >= 3) ? 6 : 29;
    for (int i = 0; i <= untouchedTop; ++i) EXPECT_EQ(out[i], in[i]) << c.level;
    // From level 3 on, InGaAs data is also smoothed at the start, over pixels 7 to 30 with the
    // narrower half-width 4, so the lowest pixel read there is 3. Pixels 0 to 6 stay as they were.
    if (c.ingaas && c.level >= 3) {
      for (int i = 7; i <= 30; ++i) EXPECT_NEAR(out[i], mean(i, 4), 1e-3);
    }
    for (int i = c.first; i <= c.last; ++i) ASSERT_NEAR(out[i], mean(i, c.h), 1e-3) << c.level;
    for (int i = c.last + 1; i <= kLastPixel; ++i) EXPECT_EQ(out[i], in[i]);
  }
  // Level 5 lies outside the table and must do nothing; a single spike makes any averaging visible
  // because it would spread to its neighbours.
  Spectrum in{};
  in[100] = 5;
  Spectrum out = in;
  BoxcarSmooth(out, 5, false);
  EXPECT_EQ(out, in);
}

TEST_F(ProcessingTest, DerivativeDirections) {
  const int g = 10;
  st.DerivativeGap = g;
  // A line of slope 2 makes the expected values easy: a difference across n pixels is 2n. It is
  // redrawn before each type because the derivative overwrites the spectrum.
  const auto line = [&] {
    for (int i = 0; i <= kLastPixel; ++i) P()[i] = 2.0f * i;
  };
  // Left: later minus current, positive on a rising line.
  st.DerivativeType = 0;
  line();
  ApplyDerivative(acq, P());
  EXPECT_FLOAT_EQ(P()[0], 2 * g);
  EXPECT_FLOAT_EQ(P()[kLastPixel - g], 2 * g);
  // The last g pixels have no partner g places further on and keep their input.
  EXPECT_FLOAT_EQ(P()[kLastPixel], 2 * kLastPixel);  // kept
  // Right: earlier minus current, negative on the same line.
  st.DerivativeType = 2;
  line();
  ApplyDerivative(acq, P());
  EXPECT_FLOAT_EQ(P()[g], -2 * g);
  EXPECT_FLOAT_EQ(P()[kLastPixel], -2 * g);
  EXPECT_FLOAT_EQ(P()[g - 1], 2 * (g - 1));  // kept
  // Symmetric: half gap rounded up each side; leading gap zeroed.
  st.DerivativeType = 1;
  st.DerivativeGap = 5;  // h = 3
  line();
  ApplyDerivative(acq, P());
  // With h = 3 the difference spans six pixels, from i - 3 to i + 3, so slope 2 gives 12 rather
  // than the 10 that the gap of 5 suggests. The zeroed start covers pixels 0 to 5, the gap itself
  // and not h.
  EXPECT_FLOAT_EQ(P()[100], 12);
  EXPECT_FLOAT_EQ(P()[2047], 12);
  for (int i = 0; i <= 5; ++i) EXPECT_FLOAT_EQ(P()[i], 0);
  EXPECT_FLOAT_EQ(P()[2050], 4100);  // beyond 2050 - h: kept
}

TEST_F(ProcessingTest, SecondDerivativeOfParabolaIsConstantAndBadGapsBecomeFifteen) {
  // Processing is run in full here, not ApplyDerivative directly, because the replacement of a bad
  // gap is to be seen through the whole path.
  st.MeasurementMode = 0;  // no mode arithmetic: derivative only
  st.DerivativeOrder = 2;
  st.DerivativeType = 0;
  st.DerivativeGap = 0;  // becomes 15
  for (int i = 0; i <= kLastPixel; ++i) P()[i] = static_cast<float>(i) * i / 100.0f;
  Run();
  // ((i+2g)^2 - 2(i+g)^2 + i^2)/100 = 2 g^2 / 100
  EXPECT_NEAR(P()[500], 2.0 * 15 * 15 / 100, 1e-2);
  st.DerivativeGap = -4;  // would reach below pixel 0
  st.DerivativeOrder = 1;
  st.DerivativeType = 2;
  for (int i = 0; i <= kLastPixel; ++i) P()[i] = static_cast<float>(i);
  Run();
  // The gap of -4 was replaced by 15, so the right form takes pixel 85 minus pixel 100, which is
  // -15.
  EXPECT_FLOAT_EQ(P()[100], -15);
}

TEST_F(ProcessingTest, LogDisplayAfterProcessing) {
  st.MeasurementMode = state::ModeScope;
  st.AverageDarkBaseline = false;
  st.LogY = true;
  P().fill(1000);
  // Zero and negative counts have no logarithm; they are shown as -3, the logarithm of 0.001.
  P()[40] = 0;
  P()[41] = -5;
  Run();
  EXPECT_FLOAT_EQ(P()[100], 3);
  EXPECT_FLOAT_EQ(P()[40], -3);
  EXPECT_FLOAT_EQ(P()[41], -3);
}

TEST_F(ProcessingTest, DriftWavelengthFormAbsorbanceDeltaAndAbsolute) {
  st.DriftReference = 500;  // inside the default calibration's range
  // The pending flag makes the next correction record the value at the reference wavelength as
  // base. In delta mode later spectra are shifted by their change from it: 0.7 - 0.5 = 0.2 is
  // subtracted below.
  st.DriftCapturePending = true;
  acq.processing.DriftMode = true;
  P().fill(0.5f);
  DriftCorrect(acq, P(), 25, true);
  EXPECT_FLOAT_EQ(st.DriftBaseValue, 0.5f);
  EXPECT_FLOAT_EQ(P()[1000], 0.5f);
  P().fill(0.7f);  // the whole baseline drifted by 0.2
  DriftCorrect(acq, P(), 25, true);
  EXPECT_NEAR(P()[1000], 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(P()[24], 0.7f);  // below the skip: untouched

  // In absolute mode the base is 0, so the full value at the reference wavelength is subtracted
  // and a flat spectrum ends at zero.
  acq.processing.DriftMode = false;
  st.DriftCapturePending = true;
  P().fill(0.7f);
  DriftCorrect(acq, P(), 25, true);
  EXPECT_FLOAT_EQ(st.DriftBaseValue, 0);
  EXPECT_NEAR(P()[1000], 0, 1e-6);
}

TEST_F(ProcessingTest, DriftWavelengthFormTransmission) {
  st.DriftReference = 500;
  acq.processing.DriftMode = false;
  st.DriftCapturePending = true;
  P().fill(60);
  DriftCorrect(acq, P(), 25, false);
  // Transmission is divided instead of shifted: 60 / 60 * 100 = 100.
  EXPECT_FLOAT_EQ(P()[1000], 100);  // normalised to the value at 500 nm
  acq.processing.DriftMode = true;
  st.DriftCapturePending = true;
  P().fill(50);
  DriftCorrect(acq, P(), 25, false);  // no drift: divisor 0 becomes 1
  // The captured base equals the current value, so the change is 0. Dividing by the substitute 1
  // gives 50 * 100 / 1 = 5000.
  EXPECT_FLOAT_EQ(P()[1000], 5000);
}

TEST_F(ProcessingTest, DriftChannelForm) {
  st.ChannelCount = 2;
  st.Multigraph = true;
  // Equal coefficients give both channels the same wavelength at each pixel, so the lookup in
  // channel 2 falls on its own flat level and leaves 0.5 - 0.1 = 0.4.
  st.Wavelength.Coefficients[2] = st.Wavelength.Coefficients[1];
  st.ChannelSpectra[2]->fill(0.1f);
  st.DriftReference = 2;
  P().fill(0.5f);
  DriftCorrect(acq, P(), 25, true);
  EXPECT_NEAR(P()[1000], 0.4f, 1e-6);
  EXPECT_FLOAT_EQ(P()[10], 0.5f);

  st.ChannelSpectra[2]->fill(50);
  P().fill(80);
  DriftCorrect(acq, P(), 25, false);
  // 80 * 100 / 50 = 160, with channel 2 as the divisor.
  EXPECT_FLOAT_EQ(P()[1000], 160);

  // Outside channel 2's range the divisor is 1.
  st.Wavelength.Coefficients[2].C3 = 3000;
  // Channel 2 now starts far above the wavelengths of channel 1, so the lookups miss and the
  // result is 80 * 100 / 1 = 8000.
  P().fill(80);
  DriftCorrect(acq, P(), 25, false);
  EXPECT_FLOAT_EQ(P()[1000], 8000);

  // The drift channel itself is left alone.
  st.DriftReference = 1;
  P().fill(80);
  DriftCorrect(acq, P(), 25, false);
  EXPECT_FLOAT_EQ(P()[1000], 80);
}

// The cached per-pixel lookup must give what the wavelength lookup gives pixel by pixel.
TEST_F(ProcessingTest, ChannelDriftLookupMatchesWavelengthLookup) {
  struct Case {
    state::WavelengthCoefficients other;
    bool clamp, multigraph;
  };
  const Case cases[] = {
      {{0.359, 0.000155, 215, 0}, false, true},   // shifted: part out of range
      {{0.35, 0.00015, 190, 1e-9}, false, true},  // cubic term
      {{0.36, 0.000155, 205, 0}, true, true},     // clamped lookups
      {{0.359, 0.000155, 201, 0}, false, false},  // reads the live spectrum
  };
  st.ChannelCount = 2;
  for (const auto& c : cases) {
    for (bool absorbance : {true, false}) {
      st.Multigraph = c.multigraph;
      st.Wavelength.ClampWavelengthLookups = c.clamp;
      st.Wavelength.Coefficients[2] = c.other;
      st.DriftReference = 2;
      for (int i = 0; i <= kLastPixel; ++i) {
        (*st.ChannelSpectra[2])[i] = 40.0f + 0.01f * i;
        // Both spectra are ramps, so reading the wrong pixel would change the result; flat data
        // would hide an index error.
        P()[i] = 70.0f + 0.02f * i;
      }
      Spectrum expected = P();
      {
        // Reference: the lookup called for every pixel, reading what it reads.
        Spectrum& live = P();
        // The reference loop writes into the live spectrum itself. With Multigraph off the lookup
        // reads that same spectrum, so later pixels can see values already corrected, and the
        // expected result has to include this effect.
        const Spectrum before = live;
        for (int i = 25; i <= kLastPixel; ++i) {
          const float nm = instrument::PixelWavelength(st, 1, i);
          const float q = instrument::ValueAtWavelength(st, 2, nm);
          if (absorbance) {
            live[i] -= q;
          } else {
            // The out-of-range flag is shared state, so it is read after the lookup for this
            // pixel. The absorbance branch does not consult it and subtracts whatever the lookup
            // returned.
            live[i] =
                live[i] * 100.0f / ((st.Wavelength.WavelengthOutOfRange || q == 0) ? 1.0f : q);
          }
        }
        expected = live;
        // Restores the input, so that DriftCorrect starts from the same values as the reference
        // loop.
        live = before;
      }
      DriftCorrect(acq, P(), 25, absorbance);
      for (int i = 0; i <= kLastPixel; ++i) {
        ASSERT_FLOAT_EQ(P()[i], expected[i]) << i << " clamp " << c.clamp;
      }
    }
  }
}

TEST_F(ProcessingTest, BoxcarCommandAsksAgainClampsSendsAndWarns) {
  st.BoxcarLevel = 1;
  // All flags are set beforehand so that the command can be seen to clear them: a changed
  // smoothing level makes the loaded calibrations count as not loaded.
  st.IcfLoaded.fill(true);
  // Text that is not a number beeps and brings the question back, while a number out of range is
  // accepted and clamped, 7 to 4 here and -3 to 0 below.
  dialogs.ExpectInput("Pixel smoothing level 0-4 (0=None)", "1", "abc", "1")
      .ExpectBeep()
      .ExpectInput("Pixel smoothing level 0-4 (0=None)", "1", "7", "1")
      .ExpectMessage(MessageKind::Warning, instrument::kProcessingChangedWarning, platform::kOk,
                     DialogResult::Ok);
  BoxCar1Click(acq);
  EXPECT_EQ(st.BoxcarLevel, 4);
  EXPECT_EQ(device.Commands(), std::vector<std::string>{"Update(1,4,0)"});
  for (int ch = 0; ch <= kMaxChannels; ++ch) EXPECT_FALSE(st.IcfLoaded[ch]);

  st.WarningMessagesOn = false;
  dialogs.ExpectInput("Savitsky Golay level 0-4 (0=None)", "0", "-3", "0");
  SavitzkyGolay1Click(acq);
  EXPECT_EQ(st.SavGolLevel, 0);
}

TEST_F(ProcessingTest, DerivativeCommandsToggleAndSetRange) {
  st.YFullScale = 65535;
  N1stDerivative1Click(acq);
  EXPECT_EQ(st.DerivativeOrder, 1);
  EXPECT_EQ(st.YTop, 1);
  EXPECT_EQ(st.YBottom, -1);
  EXPECT_TRUE(st.YRangeSet && st.AutoScaleOn && st.AutoScaleRequest);
  // Choosing the other order switches straight from 1 to 2, with no need to turn the first
  // derivative off beforehand.
  N2ndDerivitive1Click(acq);
  EXPECT_EQ(st.DerivativeOrder, 2);
  N2ndDerivitive1Click(acq);  // the order already on switches off
  EXPECT_EQ(st.DerivativeOrder, 0);
  EXPECT_EQ(st.YTop, 65535);
  EXPECT_EQ(st.YBottom, 0);
  // The two display calls are logged once over all three clicks, not once per click.
  EXPECT_EQ(display.log, (std::vector<std::string>{"RecomputeYScale", "RunZoomCommand"}));
}

// An invalid answer leaves the earlier value in place: the gap 1 is below 2, so 15 remains, while
// the type 0 is valid and stored. The setup does not switch a derivative on, as the message says.
TEST_F(ProcessingTest, DerivativeSetupKeepsInvalidAnswers) {
  st.DerivativeGap = 15;
  st.DerivativeType = 2;
  dialogs.ExpectInput("Set Derivative Gap size (2..15)", "15", "1", "15")
      .ExpectInput("Set Dtype (0=left 1=symetric 2=right)", "2", "0", "2")
      .ExpectMessage(MessageKind::Information, "Gap = 15  Dtype = 0\r\rDerivative not enabled",
                     platform::kOk, DialogResult::Ok);
  Derivativesetup1Click(acq);
  EXPECT_EQ(st.DerivativeGap, 15);
  EXPECT_EQ(st.DerivativeType, 0);
}

TEST_F(ProcessingTest, LogCommandConvertsAtOnceAndBack) {
  st.MeasurementMode = 2;
  st.YMaxByMode[2] = 3;
  P().fill(100);
  P()[5] = 0;
  Log1Click(acq);
  EXPECT_TRUE(st.LogY);
  EXPECT_FLOAT_EQ(P()[10], 2);
  EXPECT_FLOAT_EQ(P()[5], -3);
  st.ScanBusy = true;
  Log1Click(acq);
  EXPECT_FALSE(st.LogY);
  EXPECT_NEAR(P()[10], 100, 1e-3);
  // The way back is not exact for values that had no logarithm: the original 0 became -3 and
  // returns as 10^-3 = 0.001.
  EXPECT_NEAR(P()[5], 0.001, 1e-7);
  EXPECT_EQ(st.YMaxByMode[2], 0);
  EXPECT_FALSE(st.ScanBusy);
}

TEST_F(ProcessingTest, WaveRatioRangeQuestion) {
  // Default calibration: pixel 15 ~ 205.4 nm, pixel 2050 ~ 1587 nm.
  dialogs.ExpectInput("Wavelength ratio A/B - Enter A", "260.0", "100", "260.0")
      .ExpectMessage(MessageKind::Error, "Out of range - try again ?",
                     platform::kYes | platform::kNo, DialogResult::Yes)
      .ExpectInput("Wavelength ratio A/B - Enter A", "260.0", "450", "260.0")
      .ExpectInput("Wavelength ratio A/B - Enter B", "280.0", "x", "280.0")
      .ExpectBeep()
      .ExpectMessage(MessageKind::Error, "Out of range - try again ?",
                     platform::kYes | platform::kNo, DialogResult::No);
  Wavelengthratio1Click(acq);
  // Answering No abandons the command and leaves the ratio off, even though A had already been
  // accepted.
  EXPECT_FALSE(acq.processing.WaveRatioOn);

  dialogs.ExpectInput("Wavelength ratio A/B - Enter A", "260.0", "450", "260.0")
      .ExpectInput("Wavelength ratio A/B - Enter B", "280.0", "650.5", "280.0");
  Wavelengthratio1Click(acq);
  EXPECT_TRUE(acq.processing.WaveRatioOn);
  EXPECT_FLOAT_EQ(acq.processing.WaveRatioB, 650.5f);
  // Nothing is scripted for this click because switching the ratio off asks no question.
  Wavelengthratio1Click(acq);
  EXPECT_FALSE(acq.processing.WaveRatioOn);
}

TEST_F(ProcessingTest, DriftCommandWavelengthAndChannelPaths) {
  const std::string caption = "Setup Drift Correct Reference";
  const std::string prompt = "nnn.n=wavelength  n=chan  0=disable";
  dialogs.ExpectInput(caption, prompt, "100", "0.0")
      .ExpectMessage(MessageKind::Warning, "Wavelength out of range", platform::kOk,
                     DialogResult::Ok)
      .ExpectInput(caption, prompt, "550.5", "0.0")
      .ExpectMessage(MessageKind::Confirmation,
                     "Select drift correct processing type...\r\rYes=Delta from a base "
                     "reference\r No=Absolute as a zero reference",
                     platform::kYes | platform::kNo, DialogResult::No);
  // 100 nm is rejected and the question returns; 550.5 is accepted as a wavelength. Answering No
  // selects the absolute form, and the base is left to be captured by a later spectrum.
  Driftcorrectreference1Click(acq);
  EXPECT_FLOAT_EQ(st.DriftReference, 550.5f);
  EXPECT_FALSE(acq.processing.DriftMode);
  EXPECT_TRUE(st.DriftCapturePending);

  dialogs.ExpectInput(caption, prompt, "2", "550.5")
      .ExpectMessage(MessageKind::Error, "Only 1 channel enabled", platform::kOk, DialogResult::Ok);
  Driftcorrectreference1Click(acq);
  // A refused channel also discards the wavelength set before, so drift correction is off
  // afterwards and the next prompt offers 0.0.
  EXPECT_EQ(st.DriftReference, 0);

  st.ChannelCount = 3;
  // An address of 0 marks a channel as not set up, so channel 3 is refused even though the channel
  // count is 3.
  st.ChannelAddress = {0, 1, 2, 0, 0, 0, 0, 0, 0};
  dialogs.ExpectInput(caption, prompt, "3", "0.0")
      .ExpectMessage(MessageKind::Error, "Spectrometer channel 3 not enabled", platform::kOk,
                     DialogResult::Ok);
  Driftcorrectreference1Click(acq);
  EXPECT_EQ(st.DriftReference, 0);

  st.ChannelAddress[3] = 3;
  st.Wavelength.Coefficients[3].C3 = 230;  // 30 nm from channel 2's 200
  dialogs.ExpectInput(caption, prompt, "2", "0.0")
      .ExpectMessage(MessageKind::Warning,
                     "Large wavelength separation for drift correct !\r\rDc=200  Ch3=230",
                     platform::kOk, DialogResult::Ok);
  Driftcorrectreference1Click(acq);
  // The large separation is a warning and not a refusal: channel 2 is still stored as the
  // reference. No capture is pending, since the channel form reads the other channel's spectrum
  // instead of a base value.
  EXPECT_EQ(st.DriftReference, 2);
  EXPECT_FALSE(st.DriftCapturePending);
}

}  // namespace
}  // namespace veridan::acquisition
