// The graph's client area widget.
#include "gui/graph_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include "core/graph/graph.h"

namespace veridan::gui {

// Shows the picture that the graph keeps on an off-screen canvas and passes mouse events to the
// graph in widget coordinates. When SyncCanvasSize returns true the canvas has just been resized,
// so paint and resize events make the graph draw again first. Until a graph is set, the mouse is
// ignored.
GraphWidget::GraphWidget(ImageCanvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves arrive only while a button is held down.
  setMouseTracking(false);
  setMinimumSize(320, 200);
}

bool GraphWidget::SyncCanvasSize() {
  const qreal dpr = devicePixelRatioF();
  if (canvas_.Width() == width() && canvas_.Height() == height() &&
      canvas_.DevicePixelRatio() == dpr) {
    return false;
  }
  canvas_.Resize(width(), height(), dpr);
  return true;
}

void GraphWidget::paintEvent(QPaintEvent*) {
  // A move to a screen of another pixel density shows up first as a paint.
  if (SyncCanvasSize() && graph_) graph_->DoPaint2();
  QPainter p(this);
  p.drawImage(0, 0, canvas_.Image());
}

void GraphWidget::resizeEvent(QResizeEvent*) {
  if (SyncCanvasSize() && graph_) graph_->DoPaint2();
  update();
}

void GraphWidget::mousePressEvent(QMouseEvent* e) {
  if (!graph_) return;
  const QPoint pos = e->position().toPoint();
  graph_->DoMouseDown(pos.x(), pos.y(), e->button() == Qt::LeftButton);
  update();
}

void GraphWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!graph_) return;
  const QPoint pos = e->position().toPoint();
  // A move has no button of its own, so the held buttons are tested instead.
  graph_->DoMouseMove(pos.x(), pos.y(), e->buttons() & Qt::LeftButton);
  update();
}

void GraphWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!graph_) return;
  const QPoint pos = e->position().toPoint();
  graph_->DoMouseUp(pos.x(), pos.y(), e->button() == Qt::LeftButton,
                    e->button() == Qt::RightButton);
  update();
}

}  // namespace veridan::gui
