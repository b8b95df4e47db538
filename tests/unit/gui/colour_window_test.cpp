// The colour windows in the running program: opened through the command table, fed by the
// scan cycle, and the log viewer reached from them.
#include <QAction>
#include <QListWidget>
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
  QString status, logCaption;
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
