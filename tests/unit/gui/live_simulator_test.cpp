// Start-up to the first live trace on the simulated spectrometer, then dark, reference and
// absorbance of the simulated sample through the window's own commands.
#include <QAction>
#include <QMenu>
#include <QTest>
#include <cmath>
#include <cstdlib>

#include "core/instrument/wavelength.h"
#include "gui/graph_widget.h"
#include "sim/scene.h"
#include "sim/simulator.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

class LiveSimulator : public GuiFixture {
 protected:
  void SetUp() override {
    setenv("KVD_SIM", "halogen", 1);
    setenv("KVD_SIM_NOISE", "0", 1);
    GuiFixture::SetUp();
  }
  // Lets `n` more scans through the cycle.
  bool Scans(int n) {
    auto& st = window->State();
    const int target = st.ScanCount + n;
    return RunUntil([&] { return st.ScanCount >= target; }, 10000);
  }
};

TEST_F(LiveSimulator, StartsLiveAndMeasuresAbsorbance) {
  Open(nullptr);  // the real device library, which picks the simulator from KVD_SIM
  auto& st = window->State();
  ASSERT_TRUE(st.DeviceReady);
  ASSERT_TRUE(sim::IsActive());
  ASSERT_NE(window->SimulatorMenu(), nullptr);
  auto* light = window->SimulatorMenu()->findChild<QAction*>("SimLight");
  ASSERT_NE(light, nullptr);
  light->trigger();  // the menu showed the lamp on; the click switches it off
  EXPECT_FALSE(sim::LightOn());
  light->trigger();
  EXPECT_TRUE(sim::LightOn());
  ASSERT_TRUE(RunUntil([&] { return window->GraphView().g.TraceCount[1] > 0; }, 10000));
  EXPECT_FALSE(window->StatusText().isEmpty());

  // Dark with the lamp off, reference with the lamp on and no sample.
  sim::SetLight(false);
  ASSERT_TRUE(Scans(3));
  window->Handler("Dark1Click")();
  ASSERT_TRUE(RunUntil([&] { return !st.DarkCapturePending; }, 10000));
  sim::SetLight(true);
  ASSERT_TRUE(Scans(3));
  window->Handler("Reference1Click")();
  ASSERT_TRUE(RunUntil([&] { return !st.ReferenceCapturePending; }, 10000));

  sim::SetSampleIn(true);
  window->Handler("Abs1Click")();
  EXPECT_EQ(st.MeasurementMode, state::ModeAbsorbance);
  ASSERT_TRUE(Scans(4));
  // The simulated sample: optical density 1 plus a dye band of 0.5 at 520 nm.
  const int px = instrument::WavelengthPixel(st, 1, 520.0f);
  ASSERT_GT(px, 50);
  ASSERT_LT(px, 2000);
  EXPECT_NEAR((*st.WorkSpectrum)[px], sim::SampleAbsorbance(520.0), 0.15);
  // The simulated unit keeps a gain level in its EEPROM, shown as "g" + level.
  const QString expected = QString(" ABSOR-g%1>  Wave:").arg(st.Gain.GainLevel[1]);
  EXPECT_TRUE(window->StatusText().startsWith(st.Gain.GainLevel[1] > 0 ? expected : " ABSOR->"))
      << window->StatusText().toStdString();

  if (const char* dir = std::getenv("VERIDAN_SCREENSHOT_DIR")) {
    window->grab().save(QString(dir) + "/veridan-absorbance.png");
  }
  sim::SetSampleIn(false);
}

TEST_F(LiveSimulator, TheMenuShowsEachUnitsModel) {
  sim::Deactivate();  // a unit left by an earlier test would be kept as it is
  setenv("KVD_SIM_MODEL", "nir", 1);
  Open(nullptr);
  unsetenv("KVD_SIM_MODEL");
  ASSERT_TRUE(window->State().DeviceReady);
  ASSERT_NE(window->SimulatorMenu(), nullptr);
  emit window->SimulatorMenu()->aboutToShow();
  auto* models = window->SimulatorMenu()->findChild<QMenu*>("SimModels");
  ASSERT_NE(models, nullptr);
  ASSERT_EQ(models->actions().size(), 1);
  EXPECT_EQ(models->actions()[0]->text(), "Unit 1: nir");
  // The unit's EEPROM made the program treat it as the InGaAs array it is.
  EXPECT_EQ(window->State().ChannelDetectorType[1], 5);
  EXPECT_EQ(window->State().InGaAsNumPix, 512);
}

}  // namespace
}  // namespace veridan::testing
