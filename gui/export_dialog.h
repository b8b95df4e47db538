// The "File save EXPORT parameters ..." dialog (TKVSPCSampForm): the window over the core's
// ExportDialogLogic.
#pragma once

#include <QDialog>

#include "core/files/export_dialog_logic.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace veridan::gui {

class ExportDialog : public QDialog {
  Q_OBJECT
 public:
  ExportDialog(files::ExportDialogLogic& logic, platform::UserDialogs& dialogs,
               QWidget* parent = nullptr);

  // FormActivate for the current channel and the controls filled from it.
  void Activate();
  // Activate, then modal; true when closed with OK after the checks passed.
  bool Run();

  QLineEdit* MEStart() const { return meStart_; }
  QLineEdit* MEIncrement() const { return meIncrement_; }
  QLineEdit* MEEnd() const { return meEnd_; }
  QPushButton* Button(int n) const { return buttons_[n]; }  // 1..4
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QLabel* Label1() const { return label1_; }
  QLabel* Label2() const { return label2_; }

  void done(int result) override;

 private:
  void Show();
  void CommitEdits();

  files::ExportDialogLogic& logic_;
  platform::UserDialogs& dialogs_;
  QLineEdit* meStart_;
  QLineEdit* meIncrement_;
  QLineEdit* meEnd_;
  QPushButton* buttons_[5] = {};
  QPushButton* ok_;
  QPushButton* cancel_;
  QLabel* label1_;
  QLabel* label2_;
};

// Shows the dialog for the current channel; true on OK.
bool RunExportDialog(QWidget* parent, files::ExportDialogLogic& logic,
                     platform::UserDialogs& dialogs);

}  // namespace veridan::gui
