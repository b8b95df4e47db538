// The concentration window and the light monitor in the running program: reached from the
// command table, fed by the scan cycle.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <fstream>

#include "common/number_format.h"
#include "core/instrument/wavelength.h"
#include "gui/applications/chem_window.h"
#include "gui/applications/light_monitor_window.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

// Drives two application windows through the main window's menu actions. In each test the work
// inside the window is queued with a zero-delay timer before the action is triggered. The trigger
// returns only once that queued code has accepted the window, so results are copied to locals and
// checked afterwards. The light monitor test also writes a calibration file and waits for scans to
// reach the monitor.
class ChemLightMonitorWindowTest : public GuiFixture {
 protected:
  FakeDevice device{20000.0f};

  // 1e-4 W/m^2/nm per count on the window's own wavelength axis: 2 W/m^2/nm everywhere.
  void WriteIcf() {
    // The wavelengths come from the window's state, so Open must have run before this is called.
    const auto& st = window->State();
    std::ofstream out(install_ / "KV1.icf", std::ios::binary);
    out << "\" File: KV1.icf\r\n";
    // One row per pixel, with kLastPixel included.
    for (int i = 0; i <= kLastPixel; ++i) {
      out << common::FormatW6(instrument::PixelWavelength(st, 1, i)) << "  1.00000E-004\r\n";
    }
  }
};

TEST_F(ChemLightMonitorWindowTest, ConcentrationWindowOpensAndEditsAMethod) {
  Open(&device);
  auto& st = window->State();
  EXPECT_TRUE(window->Action("ChemDorMethods1")->isEnabled());
  EXPECT_TRUE(window->ToolButton("ToolButtonChem")->isEnabled());
  bool sawWindow = false;
  QString editCaption, sampleCaption;
  // The flags start at the failing value, so a queued callback that never ran makes the test fail.
  bool editorShown = false, activeWhileOpen = false;
  QTimer::singleShot(0, [&] {
    auto* form = window->Form6();
    ASSERT_NE(form, nullptr);
    sawWindow = form->isVisible() && form->windowTitle() == "ChemDor Concentration Predictor";
    activeWhileOpen = st.ActiveApplications.Chem;
    form->Button("Edit Method")->click();
    // Button looks a button up by its caption. A null result turns into an empty string, which
    // fails the comparison after the window has closed.
    editCaption = form->Button("Save Method") ? "Save Method" : "";
    sampleCaption = form->Button("Read Spectro") ? "Read Spectro" : "";
    editorShown = form->Field("Edit6")->isVisible();
    // Leave edit mode without points: nothing to fit, nothing asked.
    form->Button("Save Method")->click();
    form->accept();
  });
  // This runs the window's event loop, in which the callback queued above fires.
  window->Action("ChemDorMethods1")->trigger();
  EXPECT_TRUE(sawWindow);
  EXPECT_TRUE(activeWhileOpen);
  EXPECT_EQ(editCaption, "Save Method");
  EXPECT_EQ(sampleCaption, "Read Spectro");
  EXPECT_TRUE(editorShown);
  EXPECT_FALSE(st.ActiveApplications.Chem);
}

TEST_F(ChemLightMonitorWindowTest, LightMonitorOpensInSolarModeAndSwitchesToUv) {
  Open(&device);
  auto& st = window->State();
  // The file is written after Open, which supplies the wavelengths, and before the switch to
  // radiometric mode.
  WriteIcf();
  window->Action("WattsperMeter21")->trigger();
  ASSERT_EQ(st.MeasurementMode, state::ModeRadiometric);
  EXPECT_TRUE(window->Action("UVabcIrradianceMonitor1")->isEnabled());
  EXPECT_TRUE(window->ToolButton("ToolButtonSolar")->isEnabled());
  QString solarTitle, uvTitle;
  // Each flag starts opposite to its expected value, so none passes unless the callback sets it.
  bool effectiveInSolar = true, effectiveInEurope = false, fed = false;
  QTimer::singleShot(0, [&] {
    auto* form = window->Form7();
    ASSERT_NE(form, nullptr);
    solarTitle = form->windowTitle();
    effectiveInSolar = form->EffectiveBox()->isVisible();
    // 2 W/m^2/nm over each 100 nm band.
    fed = RunUntil(
        [&] { return std::abs(window->Applications().lightMonitor.values.pos[1] - 200) < 0.5; },
        5000);
    // Selecting another row changes the title and shows the effective box while the window stays
    // open.
    form->ModeList()->setCurrentRow(2);
    uvTitle = form->windowTitle();
    effectiveInEurope = form->EffectiveBox()->isVisible();
    form->accept();
  });
  window->Action("UVabcIrradianceMonitor1")->trigger();
  EXPECT_EQ(solarTitle, "Solar Match Monitor");
  EXPECT_FALSE(effectiveInSolar);
  EXPECT_TRUE(fed);
  EXPECT_EQ(uvTitle, "UV Light Monitor");
  EXPECT_TRUE(effectiveInEurope);
  EXPECT_FALSE(st.ActiveApplications.LightMonitor);
}

}  // namespace
}  // namespace veridan::testing
