// The chemometric analyzer window, and its binding to the main window: the toolbox loader,
// the device calls of the model settings and the main window's commands it runs.
#pragma once

#include <QCheckBox>
#include <memory>

#include "core/applications/chem/engine_instrument.h"
#include "core/applications/chemometrics/analyzer.h"
#include "gui/applications/application_window.h"

class QLabel;
class QComboBox;

namespace veridan::gui {

class ClickLabel;
class MainWindow;

// Shows the state of the core's AnalyzerApplication and passes clicks to its handlers. While
// visible it is also the core's view, registered in showEvent and withdrawn in hideEvent.
class AnalyzerWindow : public ApplicationWindow {
  Q_OBJECT
 public:
  AnalyzerWindow(applications::chemometrics::AnalyzerApplication& app, QWidget* parent);
  // Also refreshes the controls, so a canvas change reported by the core updates captions and
  // labels too.
  void CanvasChanged() override;
  // Shows the core's window state: colour, captions, labels, which controls are offered.
  void Refresh();
  // Set by AnalyzerBinding before each show; HideModeless hides the window only when it is true.
  bool modeless = false;
  // The T2 and Q of the shown prediction.
  QString FitText() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void done(int r) override;

 private:
  QPushButton* Bind(const QString& caption,
                    void (*handler)(applications::chemometrics::AnalyzerApplication&));
  applications::chemometrics::AnalyzerApplication& app_;
  QPushButton* run_ = nullptr;
  ClickLabel* label2_ = nullptr;
  // Indexed 1 to 6 like the core's labels; slot 0 stays null and must not be used.
  QLabel* outputs_[7] = {};
  QLabel* staticText1_ = nullptr;
  QLabel* staticText2_ = nullptr;
  QLabel* fit_ = nullptr;
  ClickLabel* image1_ = nullptr;
  QLabel* image2_ = nullptr;
  // Path of the strain picture last handled, with "|wide" added for the wide placement. It starts
  // empty, which equals the key for no picture, so nothing is loaded until one is set.
  QString strainPictureShown_;
  QCheckBox* extracts_ = nullptr;
  QCheckBox* lcData_ = nullptr;
  QComboBox* strains_ = nullptr;
};

// One object implements both core interfaces: device calls go to engine_, commands to the main
// window's named handlers, and window calls to the lazily created AnalyzerWindow.
class AnalyzerBinding : public applications::chemometrics::AnalyzerInstrument,
                        public applications::chemometrics::AnalyzerWindows {
 public:
  explicit AnalyzerBinding(MainWindow& w);
  ~AnalyzerBinding() override;
  // Applications > "ChemoMetric &Analyzer".
  void Open();

  void SetXTiming(int level) override { engine_.SetTimingLevel(level); }
  void Rate(int ms) override { engine_.Rate(ms); }
  void Update(int a, int s, int t) override { engine_.Update(a, s, t); }
  void SetScanTimerInterval(int ms) override { engine_.SetScanTimerInterval(ms); }
  void SetDerivativeChecks(int order) override;
  void SetAverageChecked(bool on) override;
  void RepaintMainAndStatus() override;
  void ReferenceCommand() override { Run("Reference1Click"); }
  void SnapshotCommand() override { Run("sNapshot1Click"); }
  void SaveCommand() override { Run("Sample1Click"); }
  std::string OpenCommand(const std::string& ext, int filterIndex) override;
  bool ReadSpectrum(const std::filesystem::path& file) override;
  void WriteSpectrum(const std::filesystem::path& file) override;
  void QuietSnapshotCommand() override;
  void SetMenuEnabled(bool enabled) override;
  void ShowAnalyzerModal() override;
  void ShowModeless() override;
  void HideModeless() override;

 private:
  // Runs a main window handler by its name, then updates the command state.
  void Run(const char* handler);
  AnalyzerWindow& Window();
  MainWindow& w_;
  // Belongs to the main window's applications; the constructor stores pointers to this object and
  // to loader_ in it.
  applications::chemometrics::AnalyzerApplication& app_;
  applications::chem::EngineInstrument engine_;
  applications::chemometrics::DlopenToolboxLoader loader_;
  // Null until Window() is first called; owned by the main window through Qt's parent link.
  AnalyzerWindow* window_ = nullptr;
};

}  // namespace veridan::gui
