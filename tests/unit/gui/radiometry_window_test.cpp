// The radiometer menu in the window: units, readout, flux-area check marks, status pieces.
#include <gtest/gtest.h>

#include <QAction>
#include <fstream>

#include "common/number_format.h"
#include "core/instrument/wavelength.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

class RadiometryWindowTest : public GuiFixture {
 protected:
  // Outlives the window, which closes it at exit.
  FakeDevice device{20000.0f};

  // 1e-4 W/m^2/nm per count on the window's own wavelength axis.
  void WriteIcf() {
    const auto& st = window->State();
    std::ofstream out(install_ / "KV1.icf", std::ios::binary);
    out << "\" File: KV1.icf\r\n";
    for (int i = 0; i <= kLastPixel; ++i) {
      out << common::FormatW6(instrument::PixelWavelength(st, 1, i)) << "  1.00000E-004\r\n";
    }
  }
};

TEST_F(RadiometryWindowTest, PhotonUnitsShowTheReadoutAndThePhotonValues) {
  Open(&device);
  auto& st = window->State();
  ASSERT_TRUE(st.DeviceReady);
  WriteIcf();
  for (const char* name : {"WattsperMeter21", "uMolesperMeter2perSec1", "DX21", "OtherArea",
                           "IrradianceCalibration1", "SetupandLoadCalibrationfile1", "Irr1",
                           "Lumen1", "SetupRangeforWattPSD1", "SetupICFcompensationforAperture1"}) {
    EXPECT_TRUE(window->Action(name)->isEnabled()) << name;
  }
  window->Action("uMolesperMeter2perSec1")->trigger();
  EXPECT_EQ(st.MeasurementMode, state::ModeRadiometric);
  ASSERT_TRUE(RunUntil([&] { return window->Label1Text().contains("YPF:"); }, 5000));
  EXPECT_TRUE(window->Label1Text().contains("PPE:"));
  // No dark: 2 W/m^2/nm everywhere; in photons 2 x nm / (h c N_A) (0.0083594 umol/J per nm
  // from the SI constants), integrated over 400..700.
  const double perNm = 1e-3 / (6.62607015e-34 * 299792458.0 * 6.02214076e23);
  EXPECT_NEAR(st.Radiometric.RadReadout, 2 * perNm * (700.0 * 700 - 400.0 * 400) / 2, 0.3);

  window->Action("DX21")->trigger();
  dialogs.answers["Flux area in Square Meter"].push_back("0.001");
  window->Action("OtherArea")->trigger();
  EXPECT_FALSE(window->Action("DX21")->isChecked());
  EXPECT_TRUE(window->Action("OtherArea")->isChecked());
  EXPECT_EQ(st.Radiometric.FluxArea, 0.001);
  ASSERT_TRUE(RunUntil([&] { return window->StatusText().contains(" UDA"); }, 5000));

  EXPECT_FALSE(window->Action("IrradianceICFfiles1")->isChecked());
  window->Action("IrradianceICFfiles1")->trigger();
  EXPECT_TRUE(window->Action("IrradianceICFfiles1")->isChecked());
  EXPECT_TRUE(st.Radiometric.IcfSmoothing);
}

}  // namespace
}  // namespace veridan::testing
