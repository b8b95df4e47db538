// The measurement log viewer: one application log as a list, print and clear.
#pragma once

#include <QDialog>
#include <filesystem>

#include "core/applications/common/log_viewer.h"
#include "core/platform/user_dialogs.h"

class QListWidget;
class QPrinter;

namespace veridan::gui {

class LogViewerWindow : public QDialog {
  Q_OBJECT
 public:
  LogViewerWindow(platform::UserDialogs& dialogs, applications::LogViewerState& viewer,
                  std::filesystem::path dataDir, QWidget* parent);
  QListWidget* List() const { return list_; }
  // Prints the window's image; to a PDF file in the data folder when no printer is set up.
  bool PrintClick();
  QString PrintedFile() const { return printedFile_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  platform::UserDialogs& dialogs_;
  applications::LogViewerState& viewer_;
  std::filesystem::path dataDir_;
  QListWidget* list_ = nullptr;
  QString printedFile_;
};

}  // namespace veridan::gui
