// The drawing surface the graph renders on: pens, brushes, fonts, lines, text and images.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/state/instrument_state.h"

namespace veridan::graph {

// Colours keep the settings file's order: red in the low byte, blue in the high byte.
using Colour = std::uint32_t;
inline constexpr Colour kWhite = 0xFFFFFF;
inline constexpr Colour kBlack = 0x000000;
inline constexpr Colour kGray = 0x808080;
inline constexpr Colour kNavy = 0x800000;
inline constexpr Colour kGreen = 0x008000;
inline constexpr Colour kRed = 0x0000FF;
inline constexpr Colour kBlue = 0xFF0000;

constexpr int RedOf(Colour c) {
  return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(Colour c) {
  return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(Colour c) {
  return static_cast<int>((c >> 16) & 0xFF);
}
constexpr Colour MakeColour(int r, int g, int b) {
  return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Copy paints the pen colour; NotXor paints ~(pen ^ background), so on white it shows the
// pen colour and drawing the same line twice restores what was under it. Xor paints
// pen ^ background: the same erase-by-redrawing on dark backgrounds.
enum class PenMode { Copy, NotXor, Xor };
// Hatched brushes of the application diagrams.
enum class Hatch { Cross, DiagCross };
enum class PenStyle { Solid, Dot };

using Point = state::InstrumentState::ScreenPoint;

struct TextSize {
  int width = 0;
  int height = 0;
};

struct Font {
  int pointSize = 0;  // 0: the window's own font size
  bool bold = false;
  Colour colour = kBlack;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Size of the drawing area (the window's client area).
  virtual int Width() const = 0;
  virtual int Height() const = 0;

  virtual void SetPen(Colour colour, int width, PenStyle style, PenMode mode) = 0;
  // A solid brush fills rectangles and the background of text; a clear one leaves them open.
  virtual void SetBrush(Colour colour, bool solid) = 0;
  virtual void SetFont(const Font& font) = 0;

  virtual void Line(int x1, int y1, int x2, int y2) = 0;
  virtual void Polyline(const Point* points, int count) = 0;
  // Outline with the pen, interior with the brush; the right and bottom edges are exclusive.
  virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
  // Fills with `colour` regardless of pen and brush.
  virtual void FillRect(int x1, int y1, int x2, int y2, Colour colour) = 0;
  // Text with its top-left corner at (x, y), in the font's colour.
  virtual void Text(int x, int y, const std::string& text) = 0;
  virtual TextSize TextExtent(const std::string& text) = 0;
  // Draws a picture file stretched into the rectangle; false when it cannot be read.
  virtual bool StretchImage(const std::filesystem::path& file, int x1, int y1, int x2, int y2) = 0;

  // Application diagrams. The defaults keep canvases that never draw them simple: a hatch
  // brush falls back to a clear brush, an ellipse to its polygon.
  virtual void SetHatchBrush(Colour colour, Hatch hatch) {
    (void)hatch;
    SetBrush(colour, false);
  }
  virtual void Ellipse(int x1, int y1, int x2, int y2) {
    constexpr int kSteps = 48;
    Point pts[kSteps + 1];
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    const double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = 2.0 * 3.14159265358979323846 * i / kSteps;
      pts[i] = Point{static_cast<int>(std::lround(cx + rx * std::cos(t))),
                     static_cast<int>(std::lround(cy + ry * std::sin(t)))};
    }
    Polyline(pts, kSteps + 1);
  }
};

}  // namespace veridan::graph
