// The Canvas port drawn on an off-screen QImage that the graph widget shows.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <memory>

#include "core/graph/canvas.h"

namespace veridan::gui {

QColor ToQColor(graph::Colour c);
graph::Colour FromQColor(const QColor& c);

class ImageCanvas : public graph::Canvas {
 public:
  explicit ImageCanvas(QFont baseFont = QFont());
  ~ImageCanvas() override;

  // Resizes the picture (its contents are lost; a full repaint follows).
  void Resize(int width, int height);
  // Ends drawing so the picture can be shown or copied.
  const QImage& Image();
  const QFont& BaseFont() const { return baseFont_; }

  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  void SetPen(graph::Colour colour, int width, graph::PenStyle style,
              graph::PenMode mode) override;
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

  QImage image_;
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
