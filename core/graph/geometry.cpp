// Pure geometry of the spectrum graph.
#include "core/graph/geometry.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"

namespace veridan::graph {

// Chosen so the last zoomed pixel lands on clientWidth - 1: with 800, 40 and a zoom of 1518 the
// scale is 759 / 1518 = 0.5. A window narrower than the margin gives a negative scale, which the
// mouse functions below reject.
double PlotScaleX(int clientWidth, int plotLeft, int zoomWidth) {
  if (zoomWidth == 0) return 0.0;
  return static_cast<double>(clientWidth - plotLeft - 1) / zoomWidth;
}

int ScreenX(int pixel, int zoomStart, double scaleX, int plotLeft) {
  return plotLeft + static_cast<int>(std::floor((pixel - zoomStart) * scaleX));
}

// Height is measured up from the plot's lower edge, so y = 600 - 60 - 100 = 440 for v = 1000 at
// 0.1 per unit in a 600 high window with a 60 margin. The upper limit is the window's top, so
// values above full scale can enter the top margin.
int ScreenY(double v, double yBottom, double scaleY, int clientHeight, int plotBottom) {
  const double top = clientHeight - plotBottom;
  double h = (v - yBottom) * scaleY;
  // NaN from a broken division lands on the bottom edge rather than anywhere.
  if (!(h > 0.0)) h = 0.0;
  if (h > top) h = top;
  return clientHeight - plotBottom - static_cast<int>(std::floor(h));
}

double TickStep(double spanNm) {
  // The limits are exclusive: a span of exactly 60 nm takes the 10 nm step.
  if (spanNm < 3) return 0.5;
  if (spanNm < 12) return 1;
  if (spanNm < 60) return 5;
  if (spanNm < 120) return 10;
  if (spanNm < 240) return 20;
  if (spanNm < 275) return 25;
  if (spanNm < 600) return 50;
  return 100;
}

double FirstTick(double startNm, double step) {
  // Written as a negation so that a NaN step is caught too and cannot reach the loop.
  if (!(step > 0)) return 100;
  // Counting steps keeps the walk free of accumulated rounding.
  for (long k = 0;; ++k) {
    const double t = 100 + k * step;
    if (t > 2000) return 100;
    // The interval is open below and closed above, so a start on a tick keeps it: with step 50,
    // 350 gives 350 and 351 gives 400. Starts at or below 100 match no interval and get 100 once
    // the walk passes 2000.
    if (startNm > t && startNm <= t + step) return t + step;
  }
}

int TickX(double pixel, double scaleX, int plotLeft, int zoomStart) {
  // One screen pixel to the right of ScreenX for the same detector pixel.
  return static_cast<int>(std::floor(pixel * scaleX + plotLeft + 1 - scaleX * zoomStart));
}

int YLabelDecimals(double fullScale) {
  if (fullScale >= 4) return 0;
  if (fullScale >= 1) return 1;
  if (fullScale >= 0.01) return 2;
  return 3;
}

int YTickDecimals(const std::vector<double>& values, int minimum) {
  // A label counts as shown when its rounding moves it by at most half a percent of the tick
  // spacing: 0.8 for 0.75 is a fifth of a spacing off, 49151 for 49151.25 nothing a reader sees.
  double spacing = 0;
  for (std::size_t k = 1; k < values.size(); ++k) {
    const double d = std::fabs(values[k] - values[k - 1]);
    if (std::isfinite(d) && d > 0 && (spacing == 0 || d < spacing)) spacing = d;
  }
  int decimals = std::max(minimum, 0);
  if (spacing == 0) return decimals;
  const double tolerance = 0.005 * spacing;
  for (const double v : values) {
    if (!std::isfinite(v)) continue;
    // `decimals` carries over from value to value, so the most demanding tick decides. For 1,
    // 0.75, 0.5, 0.25, 0 and a minimum of 1 the tolerance is 0.00125; 0.75 would read 0.8, so the
    // result is 2.
    while (decimals < minimum + 3) {
      const double scale = std::pow(10.0, decimals);
      if (std::fabs(std::round(v * scale) / scale - v) <= tolerance) break;
      ++decimals;
    }
  }
  return decimals;
}

int YLabelWidth(double fullScale) {
  return YLabelDecimals(fullScale) == 3 ? 4 : 3;
}

std::string XTickLabel(double value, double step) {
  return common::FormatFixed(value, 3, step > 0.5 ? 0 : 1);
}

double RamanShift(double laserNm, double nm) {
  if (!(laserNm > 1) || nm == 0) return 0.0;
  return 1.0e7 / laserNm - 1.0e7 / nm;
}

long RamanTickLabel(double shift) {
  const long whole = std::lround(shift);
  long rem = whole % 10;
  long base = whole - rem;
  // The remainder takes the sign of the dividend: -17 splits into -10 and -7 and yields -20, while
  // -14 yields -10.
  if (rem < 0) {  // negative shifts round the same way by magnitude
    rem = -rem;
    return rem >= 5 ? base - 10 : base;
  }
  return rem >= 5 ? base + 10 : base;
}

int YTickY(int i, int topMargin, int clientHeight, int plotBottom) {
  // Multiplying before dividing makes level 4 land exactly on the plot's lower edge.
  return topMargin + i * (clientHeight - plotBottom - topMargin) / 4;
}

ZoomRange ZoomFromDrag(int zoomStart, int startX, int endX, int plotLeft, double scaleX) {
  ZoomRange r;
  // A window too small to have a plot area cannot be zoomed.
  if (!(scaleX > 0)) return {zoomStart, zoomStart};
  r.start = zoomStart + static_cast<int>(std::floor((startX - plotLeft) / scaleX));
  r.end = zoomStart + static_cast<int>(std::floor((endX - plotLeft) / scaleX));
  // A drag from right to left is swapped before the limits, so each limit meets its own end.
  if (r.end < r.start) std::swap(r.start, r.end);
  r.end = std::min(r.end, 2050);
  r.start = std::max(r.start, 0);
  return r;
}

int PixelAtX(int x, int zoomStart, int plotLeft, double scaleX) {
  if (!(scaleX > 0)) return zoomStart;
  return zoomStart + static_cast<int>(std::floor((x - plotLeft) / scaleX));
}

int CursorXAtX(int x, int plotLeft, double scaleX) {
  if (!(scaleX > 0)) return plotLeft;
  // Going to whole detector pixels and back gives the snap: with scale 3 and margin 40, x = 48 is
  // 2 steps in and returns 46.
  const double steps = std::floor((x - plotLeft) / scaleX);
  return plotLeft + static_cast<int>(std::floor(steps * scaleX));
}

YCaption YCaptionFor(const YCaptionInput& in) {
  YCaption c;
  switch (in.mode) {
    case 1:
      c.letters = {"C", "O", "U", "N", "T", "S"};
      break;
    case 2:
      c.letters = {"A", "B", "S", "O", "R", "B"};
      break;
    case 3:
      c.letters = {"T", "R", "A", "N", "S", "%"};
      break;
    case 5:
      // Lux wins over mmole, and watts are the fallback when neither is set.
      if (in.luxMode) {
        if (in.wattSRCal) {
          c.letters = {"C", "A", "N", "D", "E", "L", "A"};
        } else if (in.luxScale != 1) {
          c.letters = {" ", " ", "f", "c", " ", " "};
        } else {
          c.letters = {" ", "L", "U", "M", "E", "N"};
        }
        if (in.fluxArea1) c.suffix = {"/", "M", "^", "2"};
      } else if (in.mmoleMode) {
        c.letters = {"u", "M", "O", "L", "E", "S"};
        c.suffix = {"/", "M", "^", "2"};
      } else {
        c.letters = {in.uwattScale != 1 ? "u" : " "};
        if (in.wattSRCal) {
          for (const char* s : {" ", "W", "/", "S", "R"}) c.letters.emplace_back(s);
        } else {
          for (const char* s : {"W", "A", "T", "T", "S"}) c.letters.emplace_back(s);
        }
        if (in.fluxArea1) {
          if (in.uwattScale == 1) {
            c.suffix = {"/", "M", "^", "2"};
          } else {
            c.suffix = {"/", "C", "M", "^", "2"};
          }
        }
      }
      break;
    default:
      break;
  }
  return c;
}

std::string XCaption(bool timeSeries, double timeSpanMs, double ramanLaserNm) {
  // Time series wins over a Raman axis. The limit of 60000 ms is the one DrawTimeSeriesTicks uses
  // for its labels, so the two must change together.
  if (timeSeries) {
    return std::string("S p e c t r a l   T i m e   S e r i e s   i n  ") +
           (timeSpanMs > 60000 ? "M i n u t e s" : "S e c o n d s");
  }
  if (ramanLaserNm > 1) return "R a m a n   S h i f t  [c m - 1]";
  return "W a v e l e n g t h   i n   N a n o m e t e r s";
}

}  // namespace veridan::graph
