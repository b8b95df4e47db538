// The main window's client area: shows the graph's off-screen picture and passes the mouse on.
#pragma once

#include <QWidget>
#include <functional>

#include "gui/image_canvas.h"

namespace veridan::graph {
class Graph;
}

namespace veridan::gui {

class GraphWidget : public QWidget {
  Q_OBJECT
 public:
  GraphWidget(ImageCanvas& canvas, QWidget* parent = nullptr);
  void SetGraph(graph::Graph* graph) { graph_ = graph; }
  // Keeps the picture the size of the widget; true when it changed.
  bool SyncCanvasSize();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ImageCanvas& canvas_;
  graph::Graph* graph_ = nullptr;
};

}  // namespace veridan::gui
