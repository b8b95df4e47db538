// The help text viewer: shows one help file of the install folder in a fixed-pitch memo.
#pragma once

#include <QDialog>
#include <filesystem>

class QPlainTextEdit;
class QPushButton;

namespace veridan::gui {

class HelpViewer : public QDialog {
  Q_OBJECT
 public:
  HelpViewer(QWidget* parent = nullptr);
  // Loads `helpFile` ("\General.hlp" form) from `installDir`; false (after a beep) when the
  // file cannot be opened.
  bool Load(const std::filesystem::path& installDir, const std::string& helpFile);
  QString Text() const;

 private:
  void PrintText();
  QPlainTextEdit* memo_;
};

// "Veridan Help ... " + the file name without its leading backslash and extension.
QString HelpCaption(const std::string& helpFile);

}  // namespace veridan::gui
