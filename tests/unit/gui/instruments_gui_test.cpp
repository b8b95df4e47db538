// The hardware set-up window through the Setup menu, and the main window live on the
// simulated MicroNIR.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <cmath>
#include <fstream>

#include "common/device_library_settings.h"
#include "common/ini_file.h"
#include "gui/hardware_setup_dialog.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

using instrument::SetupBox;

class InstrumentsGui : public GuiFixture {
 protected:
  void WriteSettings(const std::string& text) {
    std::ofstream(install_ / "kv.ini", std::ios::app) << text;
  }
};

TEST_F(InstrumentsGui, HardwareSetupFromTheMenuWritesTheFamily) {
  WriteSettings("[Setup]\r\nSpectroType=3\r\nSpectroVer=4\r\nSpectroBus=2\r\n");
  std::ofstream(install_ / "portio.ini") << "[Section0]\nIoPortAddress=632\n";
  FakeDevice device;
  Open(&device);
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<gui::HardwareSetupDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    EXPECT_EQ(dialog->windowTitle().toStdString(), instrument::kHardwareSetupCaption);
    EXPECT_TRUE(dialog->Box(SetupBox::Orca)->isChecked());
    EXPECT_FALSE(dialog->PortField()->isEnabled());
    dialog->Box(SetupBox::Fern)->click();
    // The rules ran: the other family's boxes are cleared and the port is still locked.
    EXPECT_TRUE(dialog->Box(SetupBox::Fern)->isChecked());
    EXPECT_FALSE(dialog->Box(SetupBox::Orca)->isChecked());
    EXPECT_FALSE(dialog->Box(SetupBox::Kd16)->isChecked());
    EXPECT_FALSE(dialog->Box(SetupBox::PbLink)->isChecked());
    EXPECT_FALSE(dialog->PortButton(0)->isEnabled());
    dialog->ChannelControl()->stepUp();
    dialog->TypeButton(5)->click();
    EXPECT_TRUE(dialog->TypeButton(5)->isChecked());
    EXPECT_FALSE(dialog->TypeButton(1)->isChecked());
    dialog->ExitButton()->click();
  });
  window->Handler("DriverportIRQ1Click")();
  EXPECT_TRUE(seen);
  const common::IniFile ini(install_ / "kv.ini");
  const auto lib = common::ReadDeviceLibrarySettings(ini);
  EXPECT_EQ(lib.SpectroBus, 3);
  EXPECT_EQ(lib.SpectroVer, 5);
  EXPECT_EQ(lib.DetectorType[2], 5);
  EXPECT_EQ(lib.InGaAsNumPix, 495);  // FERN-Line is not a 14/16-bit digitizer
  EXPECT_EQ(dialogs.messages.back(), instrument::kRestartNotice);
  window.reset();  // before the device it uses
}

// The simulated lamp of the MicroNIR, from its documented formula.
double ExpectedSignal(double nm) {
  const double band = (nm - 1250) / 350, water = (nm - 1450) / 30;
  return 20000.0 * std::exp(-band * band) * (1.0 - 0.4 * std::exp(-water * water));
}

TEST_F(InstrumentsGui, RunsOnTheSimulatedMicroNir) {
  setenv("KVD_SIM", "halogen", 1);
  WriteSettings("[Setup]\r\nMiniNIR=1\r\nSpectroType=3\r\nSpectroVer=4\r\nSpectroBus=2\r\n");
  Open(nullptr);
  auto& st = window->State();
  unsetenv("KVD_SIM");
  ASSERT_TRUE(st.MicroNir.Found);
  ASSERT_TRUE(RunUntil([&] { return !st.MicroNir.ConnectPending; }, 20000));
  EXPECT_EQ(st.MicroNir.Pixels, 768);
  EXPECT_EQ(st.Wavelength.Coefficients[1].C3, 908.0);
  const int before = st.ScanCount;
  ASSERT_TRUE(RunUntil([&] { return st.ScanCount >= before + 3; }, 20000));
  // Scope mode with no dark: the counts shown are ten times what the instrument sent.
  for (int px : {100, 342, 542}) {
    EXPECT_NEAR((*st.ChannelSpectra[1])[px], 10.0 * ExpectedSignal(908 + px),
                1e-3 * 10.0 * ExpectedSignal(908 + px))
        << px;
  }
  for (const auto& m : dialogs.messages) EXPECT_NE(m, "MicroNIR NOT found!");
}

TEST_F(InstrumentsGui, MicroNirWithoutAPortSaysSo) {
  WriteSettings("[Setup]\r\nMiniNIR=1\r\n[MicroNIR]\r\nPort=/nonexistent/ttyACM9\r\n");
  Open(nullptr);
  EXPECT_FALSE(window->State().MicroNir.Found);
  EXPECT_NE(std::find(dialogs.messages.begin(), dialogs.messages.end(), "MicroNIR NOT found!"),
            dialogs.messages.end());
}

}  // namespace
}  // namespace veridan::testing
