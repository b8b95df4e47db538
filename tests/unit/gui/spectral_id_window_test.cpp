// The peak tool, LIBS identification and library search windows opened from the command
// table on the offscreen platform.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <fstream>

#include "gui/applications/library_search_window.h"
#include "gui/applications/libs_window.h"
#include "gui/applications/log_viewer_window.h"
#include "gui/applications/spectral_id_binding.h"
#include "gui/peak_tool_window.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

class SpectralIdWindowTest : public GuiFixture {
 protected:
  FakeDevice device;
  // Runs `inside` once the next modal window is up, then closes it.
  void WhenModal(std::function<void(QWidget*)> inside) {
    QTimer::singleShot(0, [inside] {
      QWidget* w = nullptr;
      RunUntil([&w] { return (w = QApplication::activeModalWidget()) != nullptr; }, 5000);
      if (!w) return;
      inside(w);
      w->close();
    });
  }
};

TEST_F(SpectralIdWindowTest, PeakToolShowsTheReadoutOfTheLivePeak) {
  Open(&device);
  auto& st = window->Acq().st;
  // A Gaussian peak in the live spectrum.
  Spectrum s{};
  for (int p = 0; p < kSpectrumLength; ++p) {
    s[p] = 100.0f + 20000.0f * static_cast<float>(std::exp(-0.5 * std::pow((p - 800) / 6.0, 2)));
  }
  *st.WorkSpectrum = s;
  st.CursorPixel = 1500;
  QString peak;
  WhenModal([&peak](QWidget* w) {
    ASSERT_EQ(w->objectName(), "Form13");
    EXPECT_EQ(w->windowTitle(), " Peak Tool");
    peak = w->findChild<QLabel*>("Label7")->text();
  });
  window->Handler("ToolButton21Click")();
  const float nm = window->GraphView().CurrentWavelengths()[800];
  EXPECT_EQ(peak, QString::number(nm, 'f', 2));
  EXPECT_EQ(st.CursorPixel, 800);
  EXPECT_FALSE(window->GraphView().g.Peak.ContinuousPeak);
  EXPECT_TRUE(window->ToolButton("ToolButton21")->isEnabled());
  // The menu toggles follow the state.
  window->Action("Continuous1")->trigger();
  EXPECT_TRUE(window->Action("Continuous1")->isChecked());
  window->Action("Autofindpeak1")->trigger();
  EXPECT_FALSE(window->Action("Autofindpeak1")->isChecked());
}

TEST_F(SpectralIdWindowTest, LibsWindowAndItsSetupOpenFromTheMenu) {
  Open(&device);
  ASSERT_TRUE(window->Action("ID1")->isVisible());
  ASSERT_TRUE(window->Action("SpectralID1")->isEnabled());
  bool setupSeen = false;
  WhenModal([&setupSeen, this](QWidget* w) {
    ASSERT_EQ(w->objectName(), "Form10");
    EXPECT_TRUE(window->Acq().st.SpectralIdMode);
    EXPECT_DOUBLE_EQ(window->GraphView().g.Peak.PeakThresholdFraction, 0.10);
    WhenModal([&setupSeen](QWidget* s) {
      EXPECT_EQ(s->windowTitle(), "Spectral Library Setup");
      setupSeen = true;
    });
    w->findChild<QPushButton*>("SetupButton")->click();
  });
  window->Action("SpectralID1")->trigger();
  EXPECT_TRUE(setupSeen);
  EXPECT_FALSE(window->Acq().st.SpectralIdMode);
  // Closing gives the peak tool its own threshold back; the set-up's exit wrote its levels.
  EXPECT_DOUBLE_EQ(window->GraphView().g.Peak.PeakThresholdFraction, 0.025);
  EXPECT_EQ(window->SpectralId().Libs().Table->size(), 99u);
  std::ifstream ini(install_ / "kv.ini");
  const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("basep=0.10"), std::string::npos);
  EXPECT_NE(text.find("search=0.07"), std::string::npos);
}

// The unit's pixels lie 0.36 nm and more apart: the default 0.07 nm tolerance is below half of
// that, and the window says so above its result.
TEST_F(SpectralIdWindowTest, LibsWindowWarnsOfAToleranceBelowHalfAPixel) {
  Open(&device);
  QString shown;
  WhenModal([&shown](QWidget* w) {
    w->findChild<QPushButton*>("AnalyzeButton")->click();
    shown = w->findChild<QLabel*>("ResultText")->text();
  });
  window->Action("SpectralID1")->trigger();
  EXPECT_TRUE(shown.startsWith("Tolerance 0.070 nm is below half the pixel spacing ("))
      << shown.toStdString();
}

TEST_F(SpectralIdWindowTest, ReviewLogOfBothWindowsShowsTheSpectralIdLog) {
  Open(&device);
  {
    std::ofstream log(window->DataDir() / "SpecIData.log", std::ios::binary);
    log << "12/29/26 10:00:00 [steel1    ] 3 elements st=0.07\r\nFe 371.994\r\n";
  }
  for (const bool raman : {false, true}) {
    window->Acq().st.RamanLaserNm = raman ? 785 : 0;
    std::vector<std::string> shown;
    bool enabled = false;
    WhenModal([&](QWidget* w) {
      auto* review = w->findChild<QPushButton*>("ReviewLogButton");
      ASSERT_NE(review, nullptr);
      enabled = review->isEnabled();
      EXPECT_NE(review->toolTip(), "Not available yet");
      WhenModal([&](QWidget* viewer) {
        ASSERT_EQ(viewer, window->Form5());
        for (int i = 0; i < window->Form5()->List()->count(); ++i) {
          shown.push_back(window->Form5()->List()->item(i)->text().toStdString());
        }
      });
      review->click();
    });
    window->Action("SpectralID1")->trigger();
    EXPECT_TRUE(enabled) << raman;
    ASSERT_EQ(shown.size(), 2u) << raman;
    EXPECT_EQ(shown[0], "12/29/26 10:00:00 [steel1    ] 3 elements st=0.07");
    EXPECT_EQ(shown[1], "Fe 371.994");
  }
}

TEST_F(SpectralIdWindowTest, LibrarySearchWindowSearchesTheLibraryFolder) {
  Open(&device);
  window->Acq().st.RamanLaserNm = 785;
  // A library holding the live spectrum itself.
  std::filesystem::create_directories(window->DataDir() / "Raman");
  {
    std::ofstream out(window->DataDir() / "Raman" / "flat.LIB");
    out << "\"flat\"\r\n";
    for (int p = 0; p < 2051; ++p) out << 400 + p * 0.3 << " " << 20000 + (p % 7) << "\r\n";
  }
  QString hit1;
  WhenModal([&hit1](QWidget* w) {
    ASSERT_EQ(w->objectName(), "Form16");
    auto* s = static_cast<gui::LibrarySearchWindow*>(w);
    s->AnalyzeClick();
    hit1 = w->findChild<QLabel*>("Hit1")->text();
  });
  window->Action("SpectralID1")->trigger();
  EXPECT_EQ(hit1, "No matches found in Library");  // a flat live spectrum matches nothing
  EXPECT_TRUE(window->SpectralId().LibrarySearchOpened());
  EXPECT_TRUE(window->Acq().st.SpectralIdMode);  // stays on for the run
}

}  // namespace
}  // namespace veridan::testing
