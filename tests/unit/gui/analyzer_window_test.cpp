// The chemometric analyzer in the running program on the simulated spectrometer: mixture
// standards measured with the acquire command train a model with `pls train`; the model is
// installed in the toolbox folder, the analyzer window takes the white reference, runs an
// unknown until the reading settles, logs it to CMData.log and shows the log.
#include "gui/applications/analyzer_window.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <sstream>

#include "cli/acquire.h"
#include "cli/pls.h"
#include "core/applications/chemometrics/analyzer.h"
#include "gui/applications/log_viewer_window.h"
#include "sim/scene.h"
#include "sim/simulator.h"
#include "tests/support/simulator_clock.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

namespace fs = std::filesystem;
namespace cm = applications::chemometrics;
using Mix = sim::MixtureConcentrations;

// The instrument settings of the standards and of the model (KVModel.ini) alike.
constexpr const char* kSettings =
    "[Setup]\r\nXTrate=0\r\nDataSampleFreq=100\r\nScansToAvg=2\r\nPixSmoothing=0\r\nTempComp=1\r\n";

std::string SceneOf(const Mix& c) {
  std::ostringstream s;
  s << "mixture:" << c[0] << "," << c[1] << "," << c[2];
  return s.str();
}

class AnalyzerWindowTest : public GuiFixture {
 protected:
  FakeDevice device_;     // outlives the window, which TearDown closes
  SimulatorClock clock_;  // the standards are measured on the simulator's time
  void TearDown() override {
    sim::Deactivate();
    ::unsetenv("KVD_SIM");
    ::unsetenv("KVD_SIM_NOISE");
    GuiFixture::TearDown();
  }

  // A standard measured as the analyzer measures: white reference with the cell out, the
  // mixture in, absorbance, and no dark (the analyzer's Run clears the darks).
  std::string Standard(const fs::path& dir, const std::string& name, const Mix& c) {
    cli::AcquireOptions o;
    o.installDir = dir.string();
    o.clock = &clock_;
    o.simScene = SceneOf(c);
    o.simNoNoise = true;
    o.integrationMs = 100;
    o.average = 2;
    o.boxcar = 0;
    o.captureReference = true;
    o.sampleIn = true;
    o.mode = "absorbance";
    o.scans = 2;
    o.output = (dir / (name + ".ABS")).string();
    std::ostringstream out, log;
    EXPECT_EQ(cli::RunAcquire(o, out, log), 0) << log.str();
    sim::Deactivate();
    return o.output;
  }

  // veridan-cli pls train on eight standards, written where the analyzer looks for its model.
  void InstallModel() {
    const fs::path dir = root_ / "standards";
    fs::create_directories(dir);
    std::ofstream(dir / "kv.ini", std::ios::binary) << kSettings;
    const Mix standards[] = {{5, 10, 10},  {20, 10, 30}, {5, 30, 20}, {20, 30, 10},
                             {12, 20, 40}, {2, 25, 5},   {15, 5, 25}, {8, 15, 35}};
    cli::PlsOptions train;
    std::ofstream values(dir / "values.csv", std::ios::binary);
    values << "file,A500,B585,C670\n";
    int i = 0;
    for (const auto& c : standards) {
      train.spectra.push_back(Standard(dir, "std" + std::to_string(++i), c));
      values << "std" << i << ".ABS," << c[0] << "," << c[1] << "," << c[2] << "\n";
    }
    values.close();
    train.values = (dir / "values.csv").string();
    train.components = 3;
    train.range = "420:750";
    train.step = 2;
    fs::create_directories(cm::EvriFolder());
    train.output = cm::ModelFile().string();
    std::ostringstream out, log;
    ASSERT_EQ(cli::RunPlsTrain(train, out, log), 0) << log.str();
    std::ofstream(cm::ModelSettingsFile(), std::ios::binary)
        << kSettings << "CMRname=mixture\r\nPersist=1\r\nVFdisp=0\r\n";
  }

  bool Scans(int n) {
    auto& st = window->State();
    const int target = st.ScanCount + n;
    return RunUntil([&] { return st.ScanCount >= target; }, 20000);
  }
};

TEST_F(AnalyzerWindowTest, WhiteReferenceRunSettleSaveAndReview) {
  InstallModel();
  const Mix unknown{13, 22, 17};
  ::setenv("KVD_SIM", SceneOf(unknown).c_str(), 1);
  ::setenv("KVD_SIM_NOISE", "0", 1);
  Open(nullptr);  // the device library, which picks the simulator from KVD_SIM
  auto& st = window->State();
  ASSERT_TRUE(st.DeviceReady);
  ASSERT_TRUE(window->Action("ChemometricPredictor1")->isEnabled());
  auto& app = window->Applications().analyzer;

  // The white reference is taken by the scan cycle while its prompt is open.
  dialogs.whileShown = [&](const std::string& text) {
    if (text != "Place WHITE REF in center of light fixture ") return;
    RunUntil([&] { return !st.ReferenceCapturePending; }, 20000);
    Scans(2);
  };
  bool ran = false;
  std::vector<std::string> logShown;
  QTimer::singleShot(0, [&] {
    auto* form = window->findChild<gui::AnalyzerWindow*>();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(app.PredictionEnabled) << (dialogs.messages.empty() ? "" : dialogs.messages.back());
    EXPECT_EQ(app.ComponentCount, 3);
    EXPECT_EQ(form->findChild<QLabel*>("Label3")->text(), "A500");
    EXPECT_EQ(form->findChild<QLabel*>("Label5")->text(), "C670");
    EXPECT_EQ(app.window.label2, "> save white ref or Run");
    EXPECT_EQ(st.MeasurementMode, state::ModeAbsorbance);

    sim::SetSampleIn(false);
    form->Button("Save white ref")->click();
    EXPECT_EQ(
        std::count(dialogs.messages.begin(), dialogs.messages.end(), "Problem saving Reference"),
        0);
    EXPECT_EQ(app.window.colour, cm::kYellow);

    sim::SetSampleIn(true);
    ASSERT_TRUE(Scans(3));
    form->Button("Run")->click();
    EXPECT_EQ(form->Button("Wait 1"), form->findChild<QPushButton*>("Button5"));
    ASSERT_TRUE(Scans(4));
    // The operator waits out the stabilizer (25 s per level).
    app.RunMark -= 26000;
    ASSERT_TRUE(RunUntil([&] { return app.DisplayHeld; }, 20000));
    EXPECT_EQ(app.window.colour, cm::kLime);
    EXPECT_EQ(app.window.button5, "Run");
    // The concentrations the simulator was given. The analyzer reads without a dark, as the
    // standards were read, so the model has learnt the same baseline; what is left is the
    // small bend the baseline puts into Beer's law.
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(app.ShownPredictions[j], unknown[j - 1], 0.5) << j;
    }
    const float q = app.ShownPredictions[5];
    EXPECT_LT(q, static_cast<float>(app.VfailLevel));
    EXPECT_TRUE(form->FitText().startsWith("T2 ")) << form->FitText().toStdString();
    EXPECT_TRUE(form->FitText().contains("   Q ")) << form->FitText().toStdString();
    ASSERT_TRUE(
        RunUntil([&] { return app.window.label2 == "> Save data - Remove sample"; }, 20000));

    form->Button("Save data")->click();
    EXPECT_FALSE(app.DisplayHeld);
    QTimer::singleShot(0, [&] {
      auto* viewer = window->Form5();
      ASSERT_NE(viewer, nullptr);
      for (int i = 0; i < viewer->List()->count(); ++i) {
        logShown.push_back(viewer->List()->item(i)->text().toStdString());
      }
      viewer->reject();
    });
    form->Button("View data")->click();
    form->reject();
    ran = true;
  });
  window->Action("ChemometricPredictor1")->trigger();
  ASSERT_TRUE(ran);

  // The log record: "% " + label + value (fixed 5.2) + two blanks per output, then T2 and Q.
  std::ifstream in(window->DataDir() / "CMData.log", std::ios::binary);
  ASSERT_TRUE(in);
  std::string header, values, fit;
  std::getline(in, header);
  std::getline(in, values);
  std::getline(in, fit);
  EXPECT_EQ(header.rfind("> sample", 0), 0u) << header;
  const char* labels[3] = {"A500", "B585", "C670"};
  for (int j = 0; j < 3; ++j) {
    const auto at = values.find(std::string(" ") + labels[j] + " ");
    ASSERT_NE(at, std::string::npos) << values;
    EXPECT_NEAR(std::stod(values.substr(at + 6)), unknown[j], 0.5) << values;
  }
  EXPECT_EQ(fit.rfind("# T2:", 0), 0u) << fit;
  // The viewer shows what was logged.
  bool seen = false;
  for (const auto& line : logShown) seen = seen || line.find("A500") != std::string::npos;
  EXPECT_TRUE(seen);
}

// The OEM edition: branded titles, the analyzer shown by the start-up route, the strain box
// with the shipped pictures, and the picture click that starts the instrument calibration.
TEST_F(AnalyzerWindowTest, OemEditionStrainTagsAndCalibrationClick) {
  fs::create_directories(cm::EvriFolder());
  std::ofstream(cm::ModelSettingsFile(), std::ios::binary) << "[Setup]\r\nOEMname=QXS\r\n";
  Open(&device_);
  EXPECT_EQ(window->windowTitle(), "Verdalyte Analyzer");
  gui::AnalyzerWindow* form = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] {
        form = window->findChild<gui::AnalyzerWindow*>();
        return form && form->isVisible();
      },
      10000));
  EXPECT_EQ(form->windowTitle(), "Verdalyte ChemoMetric Analyzer");
  auto* box = form->findChild<QComboBox*>("ComboBox1");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->count(), static_cast<int>(cm::BuiltInStrains().size()));

  // The shipped picture, put in the edition's folder: in Image2 on the full-width window, in
  // Image1 on a narrower one.
  auto* image1 = form->findChild<QLabel*>("Image1");
  auto* image2 = form->findChild<QLabel*>("Image2");
  EXPECT_TRUE(image1->isVisible());  // the edition's picture
  EXPECT_FALSE(image1->pixmap().isNull());
  box->setCurrentIndex(box->findText("Cedar"));
  emit box->textActivated("Cedar");
  EXPECT_FALSE(image2->pixmap().isNull());
  const qint64 designKey = image1->pixmap().cacheKey();
  form->resize(1000, form->height());
  emit box->textActivated("Cedar");
  EXPECT_FALSE(image1->pixmap().isNull());
  EXPECT_NE(image1->pixmap().cacheKey(), designKey);

  box->setEditText("Zephyr+");
  emit box->textActivated("Zephyr+");
  EXPECT_GE(box->findText("Zephyr"), 0);
  std::ifstream list(root_ / "Verdalyte" / "KVstrain.txt", std::ios::binary);
  std::stringstream saved;
  saved << list.rdbuf();
  EXPECT_NE(saved.str().find("Zephyr\r\n"), std::string::npos) << saved.str();

  EXPECT_TRUE(image1->isVisible());
  QTest::mouseClick(image1, Qt::LeftButton);
  EXPECT_EQ(std::count(dialogs.messages.begin(), dialogs.messages.end(),
                       "CAL file missing: KVverCAL.icd"),
            1);
  form->close();
}

}  // namespace
}  // namespace veridan::testing
