/*
 * Builds the operator's two-button prompt for an episodic capture and colours it by the waiting
 * state. Clicks go straight to the capture object and do not close the dialog; that is left to
 * Close.
 */
#include "gui/episodic/operator_window.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace veridan::gui {

OperatorPromptWindow::OperatorPromptWindow(episodic::EpisodicCapture& capture, QWidget* parent)
    : QDialog(parent), capture_(capture) {
  setObjectName("Form9");
  setWindowTitle("Episodic capture prompt");
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  button1_ = new QPushButton("Save Next Sample", this);
  button1_->setObjectName("Button1");
  button2_ = new QPushButton("Exit ", this);
  button2_->setObjectName("Button2");
  layout->addWidget(button1_);
  layout->addWidget(button2_);
  connect(button1_, &QPushButton::clicked, this, [this] { capture_.Button1Click(); });
  connect(button2_, &QPushButton::clicked, this, [this] { capture_.Button2Click(); });
  resize(360, 90);
}

void OperatorPromptWindow::SetWaiting(bool waiting) {
  waiting_ = waiting;
  QPalette p = palette();
  // Green means waiting and red means not waiting; the rest of the palette is kept.
  p.setColor(QPalette::Window, waiting ? QColor(0, 160, 0) : QColor(200, 0, 0));
  setPalette(p);
}

}  // namespace veridan::gui
