// The operator's window of an episodic capture: "Save Next Sample" and "Exit ".
#pragma once

#include <QDialog>

#include "core/episodic/capture.h"

class QPushButton;

namespace veridan::gui {

class OperatorPromptWindow : public QDialog, public episodic::OperatorWindow {
  Q_OBJECT
 public:
  OperatorPromptWindow(episodic::EpisodicCapture& capture, QWidget* parent);
  // Blocks in a nested event loop until the dialog is closed, so button clicks are handled while
  // the caller waits.
  void ShowModal() override { exec(); }
  void SetWaiting(bool waiting) override;
  void Close() override {
    // A hidden prompt is left alone; for a visible one, accept ends the loop started by ShowModal.
    if (isVisible()) accept();
  }
  QPushButton* Button1() const { return button1_; }
  QPushButton* Button2() const { return button2_; }
  bool Waiting() const { return waiting_; }

 private:
  episodic::EpisodicCapture& capture_;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  bool waiting_ = false;
};

}  // namespace veridan::gui
