// The shared frame of the application windows.
#include "gui/applications/application_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace veridan::gui {

CanvasWidget::CanvasWidget(ImageCanvas& canvas, QWidget* parent)
    : QWidget(parent), canvas_(canvas) {
  // Qt does not erase the background before painting, so the picture has to cover the whole
  // widget. resizeEvent ensures this by giving the canvas the widget's size.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(400, 300);
}

void CanvasWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, canvas_.Image());
}

void CanvasWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The canvas is resized before onResize runs, so a listener that redraws finds the new size.
  canvas_.Resize(width(), height(), devicePixelRatioF());
  if (onResize) onResize();
}

ApplicationWindow::ApplicationWindow(const QString& objectName, const QString& caption,
                                     QWidget* parent)
    : QDialog(parent) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  buttons_ = new QHBoxLayout;
  buttons_->setContentsMargins(6, 6, 6, 0);
  layout->addLayout(buttons_);
  area_ = new CanvasWidget(canvas_, this);
  // Stretch 1 gives the canvas the spare height; the button row and status line keep their own.
  layout->addWidget(area_, 1);
  status_ = new QLabel(this);
  status_->setObjectName("StatusBar1");
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setContentsMargins(6, 2, 6, 2);
  layout->addWidget(status_);
  resize(900, 640);
}

void ApplicationWindow::SetStatusText(const std::string& text) {
  status_->setText(QString::fromStdString(text));
}

void ApplicationWindow::CanvasChanged() {
  // update() only schedules a paint, so several changes in a row can end in one repaint.
  area_->update();
}

QString ApplicationWindow::StatusText() const {
  return status_->text();
}

QPushButton* ApplicationWindow::AddButton(const QString& caption, std::function<void()> handler) {
  auto* b = new QPushButton(caption, this);
  // Buttons in a dialog are auto-default otherwise, and Enter in an edit field would press one.
  b->setAutoDefault(false);
  connect(b, &QPushButton::clicked, this, [handler = std::move(handler)] { handler(); });
  buttons_->addWidget(b);
  return b;
}

// Searches all child buttons, not just the row, for the exact current caption. The first match
// wins, and null means none was found.
QPushButton* ApplicationWindow::Button(const QString& caption) const {
  for (auto* b : findChildren<QPushButton*>()) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

}  // namespace veridan::gui
