// Toolbar pictures drawn with QPainter.
#include "gui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace veridan::gui {

namespace {

// Draws toolbar pictures with painter calls on a transparent 24 x 24 pixmap and wraps the result
// in an icon. MakeIcon picks the drawing by the enum value, and the helpers hold the shapes that
// more than one picture uses. Helpers paint through the caller's painter and leave their pen,
// brush or font set on it, so a case sets what it needs before it draws. Coordinates are pixels of
// that square, with y growing downwards.
void Letter(QPainter& p, const QRect& r, const QString& text, const QColor& colour, int size) {
  QFont f = p.font();
  f.setPixelSize(size);
  f.setBold(true);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(r, Qt::AlignCenter, text);
}

// The right form is the left one mirrored about x = 12: the tip moves from 4 to 20, the base from
// 13 to 11 and the bar from 21 to 3. A point changed on one side needs its counterpart, 24 - x, on
// the other.
void Arrow(QPainter& p, bool left) {
  QPolygon tri;
  if (left) {
    tri << QPoint(4, 12) << QPoint(13, 4) << QPoint(13, 20);
  } else {
    tri << QPoint(20, 12) << QPoint(11, 4) << QPoint(11, 20);
  }
  p.setBrush(QColor(0, 128, 0));
  p.setPen(Qt::NoPen);
  p.drawPolygon(tri);
  // The triangle was filled without an outline; the bar is a line, which needs a pen again.
  p.setPen(QPen(QColor(0, 128, 0), 2));
  p.drawLine(left ? 21 : 3, 3, left ? 21 : 3, 21);
}

void Magnifier(QPainter& p, bool plus) {
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::white);
  p.drawEllipse(QPoint(10, 10), 7, 7);
  // The handle starts on the rim: on the diagonal a circle of radius 7 around (10, 10) ends at
  // about 10 + 4.95, close to 15.
  p.drawLine(15, 15, 21, 21);
  p.drawLine(6, 10, 14, 10);
  if (plus) p.drawLine(10, 6, 10, 14);
}

}  // namespace

QIcon MakeIcon(Icon icon) {
  QPixmap pm(24, 24);
  // A new pixmap holds undefined pixels, so it is cleared first; transparency lets the button's
  // own background show around the drawing.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRect all(0, 0, 24, 24);
  switch (icon) {
    case Icon::Open:
      p.setPen(QPen(QColor(120, 90, 0), 1));
      p.setBrush(QColor(240, 200, 80));
      p.drawRect(2, 7, 18, 13);
      p.drawPolygon(QPolygon({QPoint(2, 7), QPoint(8, 4), QPoint(12, 7)}));
      break;
    case Icon::Save:
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(40, 70, 160));
      p.drawRect(3, 3, 18, 18);
      p.setBrush(Qt::white);
      p.drawRect(6, 3, 12, 7);
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(7, 14, 10, 7);
      break;
    case Icon::Print:
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(Qt::white);
      // Later shapes cover earlier ones: the body, from y = 9, hides the foot of the upper sheet,
      // and the lower sheet, from y = 15, lies over the body.
      p.drawRect(7, 2, 10, 8);
      p.setBrush(QColor(160, 160, 160));
      p.drawRect(2, 9, 20, 9);
      p.setBrush(Qt::white);
      p.drawRect(7, 15, 10, 7);
      break;
    case Icon::Snapshot:
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(90, 90, 90));
      p.drawRect(2, 7, 20, 13);
      p.drawRect(8, 4, 8, 3);
      p.setBrush(QColor(180, 220, 255));
      p.drawEllipse(QPoint(12, 13), 5, 5);
      break;
    case Icon::Run:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 150, 0));
      p.drawPolygon(QPolygon({QPoint(6, 3), QPoint(20, 12), QPoint(6, 21)}));
      break;
    case Icon::Dark:
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(Qt::black);
      p.drawRect(3, 3, 18, 18);
      Letter(p, all, "D", Qt::white, 14);
      break;
    case Icon::Reference:
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(255, 255, 200));
      p.drawRect(3, 3, 18, 18);
      Letter(p, all, "R", Qt::black, 14);
      break;
    case Icon::CursorLeft:
      Arrow(p, true);
      break;
    case Icon::CursorRight:
      Arrow(p, false);
      break;
    case Icon::Zoom:
      Magnifier(p, true);
      break;
    case Icon::Unzoom:
      Magnifier(p, false);
      break;
    case Icon::Autoscale:
      p.setPen(QPen(QColor(0, 0, 160), 2));
      p.drawLine(12, 3, 12, 21);
      p.drawLine(12, 3, 8, 8);
      p.drawLine(12, 3, 16, 8);
      p.drawLine(12, 21, 8, 16);
      p.drawLine(12, 21, 16, 16);
      Letter(p, QRect(13, 8, 11, 10), "A", QColor(0, 0, 160), 9);
      break;
    case Icon::Area: {
      QPainterPath path(QPointF(2, 21));
      for (int x = 2; x <= 22; ++x) {
        // A bell curve centred on x = 12: there the exponent is 0 and y = 21 - 16 = 5, while at x
        // = 2 it is -100 / 12 and y stays at almost 21.
        path.lineTo(x, 21 - 16 * std::exp(-((x - 12.0) * (x - 12.0)) / 12.0));
      }
      // Ends on the base line, so the edge that closes the fill runs level along y = 21.
      path.lineTo(22, 21);
      p.setPen(QPen(Qt::blue, 1));
      p.setBrush(QColor(150, 180, 255));
      p.drawPath(path);
      break;
    }
    case Icon::Baseline:
      p.setPen(QPen(Qt::black, 1));
      p.drawLine(2, 18, 22, 18);
      p.setPen(QPen(Qt::red, 2));
      p.drawLine(12, 4, 12, 14);
      p.drawLine(12, 14, 9, 11);
      p.drawLine(12, 14, 15, 11);
      break;
    case Icon::Integration:
      p.setPen(QPen(Qt::black, 2));
      p.setBrush(Qt::white);
      p.drawEllipse(QPoint(12, 12), 9, 9);
      p.drawLine(12, 12, 12, 6);
      p.drawLine(12, 12, 16, 14);
      break;
    case Icon::Solar:
      p.setPen(QPen(QColor(230, 140, 0), 2));
      p.setBrush(QColor(255, 210, 0));
      p.drawEllipse(QPoint(12, 12), 5, 5);
      // Eight rays 45 degrees apart, from radius 7 to radius 10 around the disc's centre; k = 0
      // gives the line from (19, 12) to (22, 12).
      for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4;
        p.drawLine(QPointF(12 + 7 * std::cos(a), 12 + 7 * std::sin(a)),
                   QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a)));
      }
      break;
    case Icon::Colour:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(230, 40, 40));
      p.drawEllipse(QPoint(9, 9), 6, 6);
      p.setBrush(QColor(40, 180, 40));
      p.drawEllipse(QPoint(15, 9), 6, 6);
      p.setBrush(QColor(40, 80, 230));
      p.drawEllipse(QPoint(12, 15), 6, 6);
      break;
    case Icon::Chemistry:
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(120, 220, 160));
      p.drawPolygon(QPolygon({QPoint(9, 3), QPoint(15, 3), QPoint(15, 9), QPoint(21, 21),
                              QPoint(3, 21), QPoint(9, 9)}));
      break;
    // Gives a blank, fully transparent icon of the usual size, not a null one.
    case Icon::None:
      break;
  }
  // Ends painting before the icon takes the pixmap, which should have no active painter when it is
  // shared.
  p.end();
  return QIcon(pm);
}

}  // namespace veridan::gui
