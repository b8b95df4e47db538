// The Canvas port drawn on an off-screen QImage that the graph widget shows.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <memory>

#include "core/graph/canvas.h"

namespace veridan::gui {

QColor ToQColor(graph::Colour c);
graph::Colour FromQColor(const QColor& c);

class ImageCanvas : public graph::Canvas {
 public:
  explicit ImageCanvas(QFont baseFont = QFont());
  ~ImageCanvas() override;

  // Resizes the picture to width x height logical pixels, stored at the screen's device pixel
  // ratio so text and traces stay sharp on high-density screens (contents are lost; a full
  // repaint follows).
  void Resize(int width, int height, qreal devicePixelRatio = 1.0);
  qreal DevicePixelRatio() const { return image_.devicePixelRatio(); }
  // Until EndExternal, draws through `painter` (a printer's) instead of the picture, on a
  // logical area of width x height whose fonts keep their on-screen pixel sizes, so the same
  // drawing code lays the page out as it lays out the window, in vectors at the device's
  // resolution.
  void BeginExternal(QPainter& painter, int width, int height);
  void EndExternal();
  // The part of the picture drawn on since the last call (logical pixels), so the window
  // copies only what changed to the screen.
  QRect TakeDirty();
  // Ends drawing so the picture can be shown or copied.
  const QImage& Image();
  const QFont& BaseFont() const { return baseFont_; }

  int Width() const override { return external_ ? externalWidth_ : width_; }
  int Height() const override { return external_ ? externalHeight_ : height_; }
  void SetPen(graph::Colour colour, int width, graph::PenStyle style, graph::PenMode mode) override;
  void SetBrush(graph::Colour colour, bool solid) override;
  void SetFont(const graph::Font& font) override;
  void Line(int x1, int y1, int x2, int y2) override;
  void Polyline(const graph::Point* points, int count) override;
  void Rectangle(int x1, int y1, int x2, int y2) override;
  void FillRect(int x1, int y1, int x2, int y2, graph::Colour colour) override;
  void Text(int x, int y, const std::string& text) override;
  graph::TextSize TextExtent(const std::string& text) override;
  bool StretchImage(const std::filesystem::path& file, int x1, int y1, int x2, int y2) override;
  void SetHatchBrush(graph::Colour colour, graph::Hatch hatch) override;
  void Ellipse(int x1, int y1, int x2, int y2) override;

 private:
  QPainter& P();
  void ApplyPen();
  // Point sizes below this read poorly on a 1.0 screen; captions are raised to it.
  int MinimumPointSize() const;
  // The font as drawn: on the picture in points, on an external device in the picture's pixels.
  QFont DrawingFont() const;

  // Marks a logical rectangle as changed (widened by the pen, which may straddle it).
  void Touch(int x1, int y1, int x2, int y2);

  QImage image_;
  QRect dirty_;
  int width_ = 1;
  int height_ = 1;
  QPainter* external_ = nullptr;
  int externalWidth_ = 0;
  int externalHeight_ = 0;
  std::unique_ptr<QPainter> painter_;
  QFont baseFont_;
  QFont font_;
  QColor fontColour_ = Qt::black;
  QPen pen_;
  graph::PenMode mode_ = graph::PenMode::Copy;
  Qt::BrushStyle hatch_ = Qt::NoBrush;
  QColor brushColour_ = Qt::white;
  bool brushSolid_ = false;
};

}  // namespace veridan::gui
