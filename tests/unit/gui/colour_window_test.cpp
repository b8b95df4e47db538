// The colour windows in the running program: opened through the command table, fed by the
// scan cycle, and the log viewer reached from them.
#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "gui/applications/colour_windows.h"
#include "gui/applications/log_viewer_window.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

class ColourWindowTest : public GuiFixture {
 protected:
  FakeDevice device;
};

TEST_F(ColourWindowTest, CielabWindowOpensFromTheMenuAndMeasuresEachScan) {
  Open(&device);
  auto& st = window->State();
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    st.DarkSpectra[ch].fill(0.0f);
    st.ReferenceSpectra[ch].fill(40000.0f);  // the 20000-count sample is 50 % of it
  }
  window->Handler("Trm1Click")();
  ASSERT_EQ(st.MeasurementMode, state::ModeTransmission);
  EXPECT_TRUE(window->Action("CIELABColorMonitor1")->isEnabled());
  EXPECT_TRUE(window->ToolButton("ToolButtonColor")->isEnabled());

  bool sawWindow = false;
  QString status, logCaption, firstLine, pdf;
  bool printed = false;
  int illuminantRow = -1;
  QTimer::singleShot(0, [&] {
    auto* form = window->Form4();
    ASSERT_NE(form, nullptr);
    sawWindow = form->isVisible() && form->windowTitle() == "CIELAB SpectroColorimeter";
    illuminantRow = form->IlluminantList()->currentRow();
    RunUntil([&] { return form->StatusText().startsWith(" CIELAB L*="); }, 5000);
    status = form->StatusText();
    // "Data Log" shows the colour log; it is empty so far.
    QTimer::singleShot(0, [&] {
      auto* viewer = window->Form5();
      if (viewer) {
        logCaption = viewer->windowTitle();
        firstLine = viewer->List()->count() == 1 ? viewer->List()->item(0)->text() : QString();
        printed = viewer->PrintClick();
        pdf = viewer->PrintedFile();
        viewer->accept();
      }
    });
    form->Button("Data Log")->click();
    form->accept();
  });
  window->Action("CIELABColorMonitor1")->trigger();

  EXPECT_TRUE(sawWindow);
  EXPECT_EQ(illuminantRow, 5);  // D65
  // 50 % flat transmission: L* = 116 * 0.5^0.3333 - 16, a neutral grey.
  const float L = window->Applications().colour.cielab.Result.L;
  EXPECT_NEAR(L, 116 * std::pow(0.5, 0.3333) - 16, 0.2) << status.toStdString();
  EXPECT_TRUE(status.startsWith(" CIELAB L*= 76.")) << status.toStdString();
  EXPECT_EQ(logCaption, "ColorData.log file");
  EXPECT_EQ(firstLine, "*** ColorData.log file is empty ***");
  EXPECT_TRUE(printed);
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    // Without a printer the window goes to a PDF file in the data folder.
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << pdf.toStdString();
    EXPECT_TRUE(f.read(4) == "%PDF");
    EXPECT_TRUE(pdf.endsWith("ColorData.log file.pdf"));
  }
  EXPECT_FALSE(st.ActiveApplications.Colour);
}

TEST_F(ColourWindowTest, ScopeModeExplainsWhichModesWork) {
  Open(&device);
  window->Handler("Sco1Click")();
  window->ToolButton("ToolButtonColor")->click();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().rfind("Color measurement requires proper mode:", 0), 0u);
  EXPECT_EQ(window->Form4(), nullptr);
}

}  // namespace
}  // namespace veridan::testing

namespace veridan::testing {
namespace {

class LightWindowTest : public GuiFixture {
 protected:
  FakeDevice device;
};

// The light window opens in radiometric mode and draws a scan's chromaticity on its diagram.
TEST_F(LightWindowTest, OpensInRadiometricModeAndDrawsTheChromaticity) {
  Open(&device);
  auto& st = window->State();
  window->Timer1().stop();  // the scan is driven by hand here
  st.MeasurementMode = state::ModeRadiometric;
  QString title, status;
  bool drawn = false;
  QTimer::singleShot(0, [&] {
    auto* form = window->Form8();
    ASSERT_NE(form, nullptr);
    title = form->windowTitle();
    st.WorkSpectrum->fill(0.01f);
    window->Applications().DoColorLight();
    status = form->StatusText();
    const QImage& picture = form->Picture().Image();
    // The white Planckian locus and the yellow marker line are on the black background.
    int white = 0;
    for (int y = 0; y < picture.height(); y += 2) {
      for (int x = 0; x < picture.width(); x += 2)
        white += picture.pixel(x, y) == qRgb(255, 255, 255);
    }
    drawn = white > 20;
    form->accept();
  });
  window->Action("CIELABColorMonitor1")->trigger();
  EXPECT_EQ(title, "1931 CIE Chromaticity Diagram");
  // The reading is the radiometer's integrated readout: 0.01 W/m^2/nm over its default range of
  // 400..700 nm is 3 W/m^2.
  EXPECT_TRUE(status.startsWith("x=0.333 y=0.333 watts/m^2=3.0000")) << status.toStdString();
  EXPECT_TRUE(drawn);
  EXPECT_FALSE(window->Applications().colour.light.DominantReady);  // cleared on close
}

}  // namespace
}  // namespace veridan::testing
