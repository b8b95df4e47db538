// The integrated readout, its scaling and labels, the photon weights and the wave ratio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "core/acquisition/processing.h"
#include "core/radiometry/radiometry.h"
#include "tests/unit/radiometry/radiometry_fixture.h"

namespace veridan::radiometry {
namespace {

using testing::RadiometryTest;

class ReadoutTest : public RadiometryTest {
 protected:
  void SetUp() override {
    st.MeasurementMode = state::ModeRadiometric;
    st.WorkSpectrum->fill(1.0f);
    // The spectrum stands for a calibrated one: the factors count as built.
    st.IcfLoaded.fill(true);
  }
};

// Without the channel's calibration file the readout says so instead of integrating counts;
// with the file present but its factors not built yet (after a time change) nothing is drawn
// until the next scan builds them.
TEST_F(ReadoutTest, NoNumberWithoutACalibration) {
  st.WorkSpectrum->fill(20000.0f);
  st.IcfLoaded.fill(false);
  rad.UpdateReadouts(ctx);
  ASSERT_EQ(canvas.texts.size(), 1u);
  EXPECT_EQ(canvas.texts[0].text, "Watts/m^2:     no calibration (KV1.icf) ");

  canvas.texts.clear();
  WriteIcf(1, 1.0e-4);
  rad.UpdateReadouts(ctx);
  EXPECT_TRUE(canvas.texts.empty());

  // A frozen display shows the measured (or saved) irradiance as it stands.
  st.DisplayFrozen = true;
  st.WorkSpectrum->fill(1.0f);
  rad.UpdateReadouts(ctx);
  ASSERT_EQ(canvas.texts.size(), 1u);
  EXPECT_EQ(canvas.texts[0].text, "Watts/m^2:     300.000 ");
}

// A missing calibration turns the mode back to Scope before the message, so the window
// repainting behind the message shows no watts.
TEST_F(ReadoutTest, ScopeIsInForceWhileTheMissingCalibrationIsReported) {
  st.IcfLoaded.fill(false);
  int modeDuringMessage = -1;
  dialogs
      .ExpectMessage(platform::MessageKind::Error,
                     "Radiometer Calibration file not found: \r" + (dir / "KV1.icf").string(),
                     platform::kOk, platform::DialogResult::Ok)
      .WhileShown([&] { modeDuringMessage = st.MeasurementMode; });
  EXPECT_FALSE(rad.LoadIrradianceCalibration(ctx, 1));
  EXPECT_EQ(modeDuringMessage, state::ModeScope);
}

TEST_F(ReadoutTest, FlatSpectrumIntegratesToThreeHundredAndIsDrawn) {
  rad.UpdateReadouts(ctx);
  EXPECT_NEAR(st.Radiometric.RadReadout, 300.0, 1e-3);
  ASSERT_EQ(canvas.texts.size(), 1u);
  EXPECT_EQ(canvas.texts[0].x, 65);
  EXPECT_EQ(canvas.texts[0].y, 30);
  EXPECT_EQ(canvas.texts[0].size, 18);
  EXPECT_EQ(canvas.texts[0].text, "Watts/m^2:     300.000 ");
}

// The scan cycle's processing builds the factors once and the readout follows every scan.
TEST_F(ReadoutTest, RadiometricProcessingFeedsTheReadout) {
  WriteIcf(1, 1.0e-4);
  st.IcfLoaded.fill(false);
  st.DarkSpectra[1].fill(1000.0f);
  for (int scan = 0; scan < 2; ++scan) {
    st.WorkSpectrum->fill(21000.0f);
    acq->processing.ProcessedThisTick = false;
    acquisition::ProcessSpectrum(*acq, *st.WorkSpectrum);
    EXPECT_NEAR((*st.WorkSpectrum)[1000], 2.0, 1e-5);  // 1e-4 x (21000 - 1000)
    EXPECT_NEAR(st.Radiometric.RadReadout, 600.0, 1e-2);
  }
  EXPECT_EQ(canvas.texts.back().text, "Watts/m^2:     600.000 ");
}

TEST_F(ReadoutTest, ScalingAndLabels) {
  struct Case {
    const char* name;
    bool mmole, lux;
    double luxScale;
    int uwatt;
    double area;
    bool srCal, fluxCal;
    double expected;  // the 400..700 integral of 1.0 is 300
    const char* label;
  } cases[] = {
      {"watts", false, false, 1, 1, 1.0, false, false, 300, "Watts/m^2:     "},
      {"radiance", false, false, 1, 1, 1.0, true, false, 300, "Watt/sr/m^2:    "},
      {"watt flux DX2", false, false, 1, 1, kDx2Area, false, false, 300 * 3.1669e-05,
       "Watt flux:  "},
      {"flux calibration", false, false, 1, 1, kFluxCalArea, false, true, 300, "Watt flux:  "},
      {"uW/cm2", false, false, 1, 100, 1.0, false, false, 300, "uWatts/cm^2:   "},
      {"uW with DX2", false, false, 1, 100, kDx2Area, false, false, 300 * 3.1669e-05 * 10000,
       "Rflux uWatts:  "},
      {"PAR", true, false, 1, 1, 1.0, false, false, 300, "PAR:   "},
      // Lux spans the photopic table, 360..830 nm, inside this 300..1120 nm channel: 470.
      {"lux", false, true, 1, 1, 1.0, false, false, 470, "LUX:    "},
      {"footcandles", false, true, 0.0929, 1, 1.0, false, false, 470, "Footcandles:  "},
      {"lumen flux", false, true, 1, 1, kDx1Area, false, false, 470 * 8.1073e-05, "Lumen flux:  "},
      {"candela", false, true, 1, 1, 1.0, true, false, 470, "Cd/m^2:   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st.MmoleMode = c.mmole;
    st.LuxMode = c.lux;
    st.LuxScale = c.luxScale;
    st.UwattScale = c.uwatt;
    st.Radiometric.FluxArea = c.area;
    st.Radiometric.WattSRCal = c.srCal;
    st.Radiometric.WattFluxCal = c.fluxCal;
    const auto v = ComputeReadout(st);
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v, c.expected, c.expected * 1e-4);
    EXPECT_EQ(ReadoutLabel(st), c.label);
  }
}

// CIE 1924 V(lambda) at 1 nm from the raw table (not the installation's photopic.dat).
std::map<int, double> RawPhotopic() {
  std::ifstream in(VERIDAN_REFERENCE_DATA_DIR "/cie_photopic_v_1nm.csv");
  std::map<int, double> v;
  std::string line;
  while (std::getline(in, line)) {
    int nm = 0;
    double value = 0;
    if (std::sscanf(line.c_str(), "%d,%lf", &nm, &value) == 2) v[nm] = value;
  }
  return v;
}

// LEDs at the ends of the visible: their lux is 683 x the trapezoid sum of E V over the whole
// photopic table, 360..830 nm, not only over 400..700.
TEST_F(ReadoutTest, LuxOfLedsBeyondFourHundredToSevenHundred) {
  const auto V = RawPhotopic();
  ASSERT_EQ(V.size(), 471u);
  InstallFile("photopic.dat");
  WriteIcf(1, 1.0e-4);  // W/m^2/nm per count
  st.LuxMode = true;
  st.DarkSpectra[1].fill(0.0f);
  for (double centre : {405.0, 690.0, 730.0}) {
    SCOPED_TRACE(centre);
    // 20 nm FWHM, 0.1 W/m^2/nm at the peak.
    auto E = [centre](double nm) {
      return 0.1 * std::exp(-4 * std::log(2.0) * std::pow((nm - centre) / 20, 2));
    };
    double lux = 0;
    for (const auto& [nm, v] : V) lux += (nm == 360 || nm == 830 ? 0.5 : 1.0) * 683 * E(nm) * v;
    st.IcfLoaded[1] = false;
    for (int i = 0; i <= kLastPixel; ++i)
      (*st.WorkSpectrum)[i] = static_cast<float>(E(Nm(1, i)) / 1.0e-4);
    acq->processing.ProcessedThisTick = false;
    acquisition::ProcessSpectrum(*acq, *st.WorkSpectrum);
    EXPECT_NEAR(st.Radiometric.RadReadout, lux, 0.003 * lux);
  }
}

TEST_F(ReadoutTest, NothingIsDrawnOutsideTheChannelOrForNegativeLight) {
  st.Radiometric.UserBandStartNm = 250;  // the channel starts at 300 nm
  rad.UpdateReadouts(ctx);
  EXPECT_TRUE(canvas.texts.empty());
  st.Radiometric.UserBandStartNm = 400;
  st.WorkSpectrum->fill(-1.0f);
  EXPECT_EQ(*ComputeReadout(st), 0.0);
  // Lux needs 400..700 whatever the watt range says.
  SetAxis(1, 420.0, 0.4);
  st.LuxMode = true;
  EXPECT_FALSE(ComputeReadout(st));
}

TEST_F(ReadoutTest, MultigraphAddsEachChannelClippedToItsOwnRange) {
  st.Multigraph = true;
  st.ChannelCount = 2;
  SetAxis(1, 300.0, 0.1601);  // 300 .. 628.2 nm
  SetAxis(2, 550.0, 0.4);     // 550 .. 1370 nm
  for (int ch = 1; ch <= 2; ++ch) st.ChannelSpectra[ch]->fill(static_cast<float>(ch));
  // Channel 1 covers 400..628: 228 nm x 1; channel 2 covers 550..700: 150 nm x 2.
  EXPECT_NEAR(*ComputeReadout(st), 228.0 + 300.0, 1e-3);
}

// Published McCree (1972) field means at 25 nm, 350..725 nm (the RQE curve of KVRQE.dat),
// and Mancinelli's phytochrome cross-sections at 730 nm: sigmaR 35.53, sigmaFR 1701.
TEST_F(ReadoutTest, PhotonWeightsAgainstThePublishedTables) {
  InstallFile("KVRQE.dat");
  SetAxis(1, 280.0, 0.5);  // pixel 30 at 295 nm: the band starts at 300 nm
  st.MmoleMode = true;
  st.WorkSpectrum->fill(0.0f);
  (*st.WorkSpectrum)[PixelOf(1, 730)] = 1.0f;  // a line at 730 nm only
  PhotonWeights(ctx, rad.s);
  EXPECT_EQ(st.Radiometric.YpfValue, 0.0f);  // no photosynthesis beyond 725 nm
  EXPECT_NEAR(st.Radiometric.PpeValue, 35.53 / (35.53 + 1701), 1e-4);

  (*st.WorkSpectrum)[PixelOf(1, 730)] = 0.0f;
  (*st.WorkSpectrum)[PixelOf(1, 600)] = 1.0f;
  PhotonWeights(ctx, rad.s);
  EXPECT_NEAR(st.Radiometric.YpfValue, 0.97 / 2, 1e-4);

  // A flat 1 umol/m2/s/nm: YPF is the area under the piecewise-linear RQE curve (the sum
  // at 0.5 nm counts each end a quarter more than the trapezoid).
  const double rqe[] = {0.02, 0.12, 0.42, 0.68, 0.70, 0.63, 0.65, 0.72,
                        0.82, 0.91, 0.97, 1.00, 0.90, 0.90, 0.48, 0.23};
  double area = 0;
  for (int k = 0; k + 1 < 16; ++k) area += 25 * (rqe[k] + rqe[k + 1]) / 2;
  st.WorkSpectrum->fill(1.0f);
  PhotonWeights(ctx, rad.s);
  EXPECT_NEAR(st.Radiometric.YpfValue, area + 0.25 * (0.02 + 0.23), 1e-3);

  // Through the readout: PAR 300 and the photon values set.
  rad.UpdateReadouts(ctx);
  EXPECT_NEAR(st.Radiometric.RadReadout, 300.0, 1e-3);
  EXPECT_GT(st.Radiometric.YpfValue, 0.0f);
  EXPECT_GT(st.Radiometric.PpeValue, 0.0f);
}

TEST_F(ReadoutTest, NoPhotonWeightsFromASpectrometerStartingAt360) {
  InstallFile("KVRQE.dat");
  SetAxis(1, 360.0, 0.4);
  st.MmoleMode = true;
  rad.UpdateReadouts(ctx);
  EXPECT_NEAR(st.Radiometric.RadReadout, 300.0, 1e-3);
  EXPECT_EQ(st.Radiometric.YpfValue, 0.0f);
  EXPECT_EQ(st.Radiometric.PpeValue, 0.0f);
}

TEST_F(ReadoutTest, WaveRatioWithZeroAtBUsesTheFloor) {
  st.MeasurementMode = state::ModeAbsorbance;
  SetAxis(1, 200.0, 0.4);
  st.WorkSpectrum->fill(2.0e-5f);
  const int b = PixelOf(1, 280);
  for (int i = b - 1; i <= b + 1; ++i) (*st.WorkSpectrum)[i] = 0;
  rad.WaveRatioReadout(ctx);
  ASSERT_EQ(canvas.texts.size(), 1u);
  EXPECT_EQ(canvas.texts[0].text, "Ratio:  0.2000 ");
  // Not drawn in the radiometric mode.
  st.MeasurementMode = state::ModeRadiometric;
  rad.WaveRatioReadout(ctx);
  EXPECT_EQ(canvas.texts.size(), 1u);
}

}  // namespace
}  // namespace veridan::radiometry
