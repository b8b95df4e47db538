// The Canvas port drawn on an off-screen QImage.
#include "gui/image_canvas.h"

#include <QString>
#include <cmath>
#include <vector>

namespace veridan::gui {

// Implements the drawing port over QPainter with two targets: an off-screen image, whose painter
// P() opens on first use, or a painter lent between BeginExternal and EndExternal. Drawing calls
// mark the area they touch and draw through P(); the window then collects that area with TakeDirty
// and the picture with Image, which closes the painter. Pen, brush and font live in members
// because the image's painter comes and goes, and a new one has to be set up from them.
QColor ToQColor(graph::Colour c) {
  return QColor(graph::RedOf(c), graph::GreenOf(c), graph::BlueOf(c));
}

graph::Colour FromQColor(const QColor& c) {
  return graph::MakeColour(c.red(), c.green(), c.blue());
}

// Starts with a 1 x 1 image instead of a null one, on which no painter could open if something
// drew before the first Resize.
ImageCanvas::ImageCanvas(QFont baseFont)
    : image_(1, 1, QImage::Format_RGB32), baseFont_(baseFont), font_(baseFont) {
  image_.fill(Qt::white);
  pen_ = QPen(Qt::black, 1);
  pen_.setCosmetic(true);
}

ImageCanvas::~ImageCanvas() {
  painter_.reset();
}

void ImageCanvas::Resize(int width, int height, qreal devicePixelRatio) {
  // The painter has to end before the image it paints on is replaced.
  painter_.reset();
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  // Rounds up so that a fractional ratio still covers the last logical pixel: 101 at a ratio of
  // 1.5 is 151.5, stored as 152.
  image_ = QImage(static_cast<int>(std::ceil(width_ * dpr)),
                  static_cast<int>(std::ceil(height_ * dpr)), QImage::Format_RGB32);
  image_.setDevicePixelRatio(dpr);
  image_.fill(Qt::white);
  dirty_ = QRect(0, 0, width_, height_);
}

QRect ImageCanvas::TakeDirty() {
  const QRect r = dirty_;
  dirty_ = QRect();
  return r;
}

// Adds to the pending area, which grows until TakeDirty empties it. With a pen of width 4 the pad
// is 5, so a line from (10, 20) to (30, 20) marks x 5 to 35 and y 15 to 25. Drawing on an external
// painter leaves the image alone and marks nothing.
void ImageCanvas::Touch(int x1, int y1, int x2, int y2) {
  if (external_) return;
  const int pad = std::max(2, pen_.width() + 1);
  dirty_ |= QRect(QPoint(std::min(x1, x2) - pad, std::min(y1, y2) - pad),
                  QPoint(std::max(x1, x2) + pad, std::max(y1, y2) + pad));
}

void ImageCanvas::BeginExternal(QPainter& painter, int width, int height) {
  // While an external painter is set, pen and font changes reach only that one. Dropping the
  // image's painter here makes P() build a new one after EndExternal, with the settings current by
  // then. The lent painter is not owned and must stay alive until EndExternal.
  painter_.reset();
  external_ = &painter;
  externalWidth_ = std::max(width, 1);
  externalHeight_ = std::max(height, 1);
  external_->setRenderHint(QPainter::Antialiasing, true);
  external_->setRenderHint(QPainter::TextAntialiasing, true);
  external_->setFont(DrawingFont());
  ApplyPen();
}

void ImageCanvas::EndExternal() {
  external_ = nullptr;
}

int ImageCanvas::MinimumPointSize() const {
  // A base font of 10 points gives a floor of 9; one of 8 points, or one sized in pixels (point
  // size -1), gives 8.
  return std::max(8, baseFont_.pointSize() - 1);
}

QFont ImageCanvas::DrawingFont() const {
  if (!external_) return font_;
  QFont f = font_;
  const qreal points = font_.pointSizeF() > 0 ? font_.pointSizeF() : 9.0;
  // Converts points with the image's resolution, not the printer's: 9 points at 96 dots per inch
  // are 9 * 96 / 72 = 12 pixels. A font without a point size counts as 9 points.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(points * image_.logicalDpiY() / 72.0))));
  return f;
}

// The reference is to the live picture, so later drawing or a Resize shows through it.
const QImage& ImageCanvas::Image() {
  painter_.reset();
  return image_;
}

QPainter& ImageCanvas::P() {
  if (external_) return *external_;
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, true);
    painter_->setFont(font_);
    ApplyPen();
  }
  return *painter_;
}

void ImageCanvas::ApplyPen() {
  if (external_) {
    // Paper has no raster operations; on its white both inverting modes show a colour that
    // depends only on the pen, and hairlines at printer resolution would vanish.
    QPen pen = pen_;
    pen.setCosmetic(false);
    pen.setWidthF(std::max<qreal>(pen_.widthF(), 1.0));
    // Works out what XOR with white paper would give: a pen of (255, 0, 0) prints as (0, 255,
    // 255). NotXor on white gives the pen's own colour, so it needs no change.
    if (mode_ == graph::PenMode::Xor) {
      pen.setColor(
          QColor(255 - pen_.color().red(), 255 - pen_.color().green(), 255 - pen_.color().blue()));
    }
    external_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    external_->setPen(pen);
    return;
  }
  // With no painter open the members are enough; P() calls this again when it opens one.
  if (!painter_) return;
  painter_->setPen(pen_);
  switch (mode_) {
    case graph::PenMode::Copy:
      painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    // Both raster modes undo themselves: drawing the same line a second time brings the old pixels
    // back.
    case graph::PenMode::NotXor:
      painter_->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
      break;
    case graph::PenMode::Xor:
      painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      break;
  }
}

void ImageCanvas::SetPen(graph::Colour colour, int width, graph::PenStyle style,
                         graph::PenMode mode) {
  pen_ =
      QPen(ToQColor(colour), width <= 1 ? 0 : width,
           style == graph::PenStyle::Dot ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen_.setCosmetic(true);
  mode_ = mode;
  ApplyPen();
}

void ImageCanvas::SetBrush(graph::Colour colour, bool solid) {
  brushColour_ = ToQColor(colour);
  brushSolid_ = solid;
  // Each brush setter switches the other kind off, so solid and hatched are not both on; Ellipse
  // and Rectangle test them in different orders and rely on that.
  hatch_ = Qt::NoBrush;
}

void ImageCanvas::SetHatchBrush(graph::Colour colour, graph::Hatch hatch) {
  brushColour_ = ToQColor(colour);
  brushSolid_ = false;
  hatch_ = hatch == graph::Hatch::Cross ? Qt::CrossPattern : Qt::DiagCrossPattern;
}

void ImageCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Touch(x1, y1, x2, y2);
  auto& p = P();
  p.setBrush(hatch_ == Qt::NoBrush ? (brushSolid_ ? QBrush(brushColour_) : QBrush(Qt::NoBrush))
                                   : QBrush(brushColour_, hatch_));
  p.drawEllipse(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                      QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1)));
  p.setBrush(Qt::NoBrush);
}

void ImageCanvas::SetFont(const graph::Font& font) {
  // Starts from the base font so nothing of the previous font carries over. A size of 0 or less
  // keeps the base size; with a base of 10 points a request for 6 is raised to 9.
  font_ = baseFont_;
  if (font.pointSize > 0) font_.setPointSize(std::max(font.pointSize, MinimumPointSize()));
  font_.setBold(font.bold);
  fontColour_ = ToQColor(font.colour);
  if (external_) {
    external_->setFont(DrawingFont());
  } else if (painter_) {
    painter_->setFont(font_);
  }
}

void ImageCanvas::Line(int x1, int y1, int x2, int y2) {
  Touch(x1, y1, x2, y2);
  P().drawLine(x1, y1, x2, y2);
}

void ImageCanvas::Polyline(const graph::Point* points, int count) {
  // Leaves before points[0] is read, which an empty trace does not have.
  if (count <= 0) return;
  int minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (int i = 1; i < count; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  Touch(minX, minY, maxX, maxY);
  static_assert(sizeof(graph::Point) == sizeof(QPoint), "screen points share QPoint's layout");
  // Both are two ints in x, y order, so the stored trace is drawn without copying.
  P().drawPolyline(reinterpret_cast<const QPoint*>(points), count);
}

void ImageCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Touch(x1, y1, x2, y2);
  auto& p = P();
  // Sorts the corners, then takes 1 off the far ones because a QRect made from two points includes
  // both: 0 and 10 give a width of 10, not 11.
  const QRect r = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                        QPoint(std::max(x1, x2) - 1, std::max(y1, y2) - 1));
  if (brushSolid_ || hatch_ != Qt::NoBrush) {
    const auto mode = p.compositionMode();
    // The fill is painted plainly, since an inverting pen mode would mix it with the pixels below;
    // only the outline that follows uses the pen's mode.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (brushSolid_) {
      p.fillRect(r, brushColour_);
    } else {
      p.fillRect(r, QBrush(brushColour_, hatch_));
    }
    p.setCompositionMode(mode);
  }
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
}

void ImageCanvas::FillRect(int x1, int y1, int x2, int y2, graph::Colour colour) {
  Touch(x1, y1, x2, y2);
  auto& p = P();
  const auto mode = p.compositionMode();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Unlike Rectangle, takes the corners in the order given, so x1, y1 must be the upper left one.
  p.fillRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), ToQColor(colour));
  p.setCompositionMode(mode);
}

void ImageCanvas::Text(int x, int y, const std::string& text) {
  auto& p = P();
  const QString s = QString::fromStdString(text);
  const QFontMetrics fm = external_ ? QFontMetrics(DrawingFont()) : QFontMetrics(font_, &image_);
  Touch(x, y, x + fm.horizontalAdvance(s), y + fm.height());
  const auto mode = p.compositionMode();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (brushSolid_) p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), brushColour_);
  p.setPen(fontColour_);
  // Callers give the top of the text while drawText wants the baseline, hence the added ascent.
  p.drawText(x, y + fm.ascent(), s);
  p.setCompositionMode(mode);
  // The text colour replaced the drawing pen on the painter, so the stored pen is put back for the
  // next line.
  ApplyPen();
}

graph::TextSize ImageCanvas::TextExtent(const std::string& text) {
  const QFontMetrics fm = external_ ? QFontMetrics(DrawingFont()) : QFontMetrics(font_, &image_);
  return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

bool ImageCanvas::StretchImage(const std::filesystem::path& file, int x1, int y1, int x2, int y2) {
  QImage picture;
  // Loads before anything is marked or drawn, so a file that cannot be read leaves the picture as
  // it was.
  if (!picture.load(QString::fromStdString(file.string()))) return false;
  Touch(x1, y1, x2, y2);
  auto& p = P();
  const auto mode = p.compositionMode();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)), picture);
  p.setCompositionMode(mode);
  return true;
}

}  // namespace veridan::gui
