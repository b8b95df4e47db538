// What every application window has: a modal dialog with a diagram drawn through the Canvas
// port on an off-screen picture, a status line and a row of buttons bound to core handlers.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>

#include "core/applications/common/application_host.h"
#include "gui/image_canvas.h"

class QLabel;
class QHBoxLayout;
class QPushButton;

namespace veridan::gui {

// Shows the canvas picture; a new size resizes the picture and reports it.
class CanvasWidget : public QWidget {
  Q_OBJECT
 public:
  CanvasWidget(ImageCanvas& canvas, QWidget* parent = nullptr);
  std::function<void()> onResize;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ImageCanvas& canvas_;
};

class ApplicationWindow : public QDialog, public applications::ApplicationView {
  Q_OBJECT
 public:
  ApplicationWindow(const QString& objectName, const QString& caption, QWidget* parent);

  graph::Canvas& Canvas() override { return canvas_; }
  void SetStatusText(const std::string& text) override;
  void CanvasChanged() override;
  QString StatusText() const;
  ImageCanvas& Picture() { return canvas_; }
  QPushButton* Button(const QString& caption) const;

 protected:
  // Adds a button to the row; the handler runs on click.
  QPushButton* AddButton(const QString& caption, std::function<void()> handler);
  QHBoxLayout* ButtonRow() { return buttons_; }

  ImageCanvas canvas_;
  CanvasWidget* area_ = nullptr;
  QLabel* status_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
};

}  // namespace veridan::gui
