// A label that runs a function when clicked (the original windows' clickable captions).
#pragma once

#include <QLabel>
#include <QMouseEvent>
#include <functional>

namespace veridan::gui {

class ClickLabel : public QLabel {
 public:
  explicit ClickLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onClick) onClick();
    QLabel::mouseReleaseEvent(e);
  }
};

}  // namespace veridan::gui
