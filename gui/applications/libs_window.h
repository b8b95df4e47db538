// The LIBS identification window ("Spectral ID") and its set-up window ("Spectral Library
// Setup"), bound to the core handlers of core/applications/libs.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QCheckBox;
class QTableWidget;

namespace veridan::gui {

class SpectralIdBinding;

class LibsWindow : public QDialog {
 public:
  LibsWindow(SpectralIdBinding& binding, QWidget* parent);
  // Activation; false when the window must not be shown (message given).
  bool Activate();
  // Closing: threshold restored, modes off.
  void Closing();

 private:
  void ShowResult();
  SpectralIdBinding& b_;
  QLabel* result_;
  bool activated_ = false;
};

class LibsSetupWindow : public QDialog {
 public:
  LibsSetupWindow(SpectralIdBinding& binding, QWidget* parent);
  void Exit1Click();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void FillGrid();
  bool SelectedLine(int& row, int& line) const;
  SpectralIdBinding& b_;
  QTableWidget* grid_;
  QLineEdit* tolerance_;
  QLineEdit* threshold_;
  QLineEdit* project_;
  QCheckBox* editing_;
  QCheckBox *plural_, *closest_, *height_, *mask_;
  bool exited_ = false;
  bool filling_ = false;
};

}  // namespace veridan::gui
