// Export grid defaults and checks; wavelengths are taken to 0.01 nm as the dialog shows them.
#include "export_grid.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "common/number_format.h"
#include "core/instrument/wavelength.h"

namespace veridan::files {

// Builds a channel's export grid from its calibrated pixel wavelengths, checks grids the user has
// edited and lists their points. The detector type gives a limit that serves twice: as the pixel
// whose wavelength becomes the end, and as the most steps the default increment may produce. Start
// and end must therefore be known before the increment. Separately, the last saved file name is
// split and renumbered for quick saves.
int ExportPointLimit(const state::InstrumentState& st, int channel) {
  const int type = st.ChannelDetectorType[channel];
  return type == 5 ? 512 : (type == 6 ? 1024 : 2050);
}

double ExportPixelWavelength(const state::InstrumentState& st, int channel, int pixel) {
  const auto text = instrument::PixelWavelengthText(st, channel, pixel);
  // Reading back the displayed text gives the same rounding as the screen. Text that is no number
  // becomes 0, which FormCreate takes as no calibration.
  return common::ParseFloat(text).value_or(0.0);
}

float DefaultExportStart(const state::InstrumentState& st, int channel) {
  const int type = st.ChannelDetectorType[channel];
  if (type == 5 || type == 6) return static_cast<float>(ExportPixelWavelength(st, channel, 0));
  // Rounds up: 349.27 plus 0.5 is 349.77 and gives 350. A whole wavelength lands on a tie, which
  // the default rounding mode sends to the even side, so 200 stays 200 and 201 becomes 202.
  return static_cast<float>(std::nearbyint(ExportPixelWavelength(st, channel, 10) + 0.5));
}

float DefaultExportEnd(const state::InstrumentState& st, int channel, int limit) {
  return static_cast<float>(std::trunc(ExportPixelWavelength(st, channel, limit)));
}

// From 200 to 1100 with a limit of 512, 1.75 still gives 514 steps, so the result is 2.0.
float DefaultExportIncrement(float start, float end, int limit) {
  float inc = 0.25f;
  // Bounded so that a reversed or absurd range cannot spin.
  for (int n = 0; n < 100000 && (end - start) / inc > limit; ++n) inc += 0.25f;
  return inc;
}

ExportGrid DefaultExportGrid(const state::InstrumentState& st, int channel) {
  const int limit = ExportPointLimit(st, channel);
  ExportGrid g;
  g.Start = DefaultExportStart(st, channel);
  g.End = DefaultExportEnd(st, channel, limit);
  g.Increment = DefaultExportIncrement(g.Start, g.End, limit);
  return g;
}

std::vector<float> ExportGridPoints(const ExportGrid& g, GridEnd end, std::size_t maxPoints) {
  std::vector<float> xs;
  float x = g.Start;
  const auto inside = [&](float v) { return end == GridEnd::Inclusive ? !(v > g.End) : v < g.End; };
  while (inside(x) && xs.size() < maxPoints) {
    xs.push_back(x);
    const float next = x + g.Increment;
    // Stops when the increment is zero, negative or too small to change a float, such as 0.00001
    // added to 1000.
    if (!(next > x)) break;
    x = next;
  }
  return xs;
}

std::vector<std::string> ValidateExportGrid(const state::InstrumentState& st, int channel,
                                            const ExportGrid& g) {
  // Bounds are whole nanometres: a last pixel at 1100.87 allows an end of 1100 but refuses 1100.5.
  const double first = std::trunc(ExportPixelWavelength(st, channel, 0));
  const double last = std::trunc(ExportPixelWavelength(st, channel, kLastPixel));
  std::vector<std::string> errors;
  if (g.Start < first) errors.emplace_back("Start Wavelength too small");
  if (g.Start > last) errors.emplace_back("Start Wavelength too large");
  if (g.End > last) errors.emplace_back("End Wavelength too large");
  if (g.End < first) errors.emplace_back("End Wavelength too small");
  // A zero or negative increment would make the grid endless: refuse it as too small.
  if (errors.empty() && (g.Increment <= 0 || (g.End - g.Start) / g.Increment > kLastPixel))
    errors.emplace_back("Increment too small");
  return errors;
}

QuickSaveName SplitQuickSaveName(const std::string& fileName) {
  const auto dot = fileName.find('.');
  QuickSaveName n;
  n.Base = fileName.substr(0, dot);
  n.Extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
  // "scan2024.ABS" gives the base "scan20"; the size test keeps one character, so "7.SSM" keeps
  // its 7.
  for (int i = 0; i < 2; ++i) {
    if (n.Base.size() > 1 && std::isdigit(static_cast<unsigned char>(n.Base.back())))
      n.Base.pop_back();
  }
  return n;
}

std::string ProposeQuickSaveName(const std::string& lastPath, int counter) {
  if (counter <= 0) return lastPath;
  // Only the file name is renumbered: a point in a folder name must not count.
  const std::filesystem::path p(lastPath);
  const auto n = SplitQuickSaveName(p.filename().string());
  return (p.parent_path() / (n.Base + std::to_string(counter) + n.Extension)).string();
}

}  // namespace veridan::files
