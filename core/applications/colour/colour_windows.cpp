// The colour windows' handlers and diagrams.
#include "core/applications/colour/colour_windows.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "core/applications/common/log_writer.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"

namespace veridan::applications::colour {

namespace fs = std::filesystem;
using graph::Canvas;
using graph::Colour;
using graph::MakeColour;

namespace {

// Runs two modal colour windows, one for CIELAB values of a sample and one for the chromaticity of
// a light source. The opener checks the wavelength range and picks the window from the displayed
// mode. While a window is up, DoColorCielab or DoColorLight works tick by tick: it reloads the
// tables if a redraw is pending, computes from the current channel, stores the result and draws
// it. Click handlers mostly change settings and set ColorRedrawPending, leaving the work to the
// next tick. The save handlers log the stored result, not a fresh measurement.
constexpr const char* kStandardFilter = "CIELAB Color Standard (*.CCS)";

// The file's presence alone is the switch; its contents are not read here. It relaxes the opener's
// range check and moves the first summed table row to 3 for CIELAB and 19 for light.
bool Kv400Present(const state::Context& ctx) {
  std::error_code ec;
  return fs::exists(platform::ResolveFile(ctx.installDir, "KV400color.txt"), ec);
}

// In multi-graph operation the current channel must reach over the whole visible range.
bool MultigraphRangeOk(const state::InstrumentState& st) {
  // Outside multi-graph operation the opener has already checked the current channel. In
  // multi-graph operation it looked at channel 0 alone, so the ticks test the current one here; a
  // channel running from 410 to 790 nm fails, and the tick ends without a message and keeps the
  // last result.
  if (!st.Multigraph) return true;
  const int ch = st.CurrentChannel;
  return !(instrument::PixelWavelength(st, ch, 15) > 400 ||
           instrument::PixelWavelength(st, ch, kLastPixel) < 780);
}

// Takes the record by value so that it can stamp the channel at the moment of saving. A failed
// write becomes a dialog, and the window carries on.
void AppendOrReport(ColourApplications& apps, const std::string& logName, const std::string& line,
                    LogRecord record) {
  record.channel = apps.ctx.state.CurrentChannel;
  try {
    AppendLogLine(apps.host.DataFolder() / logName, line, record);
  } catch (const std::exception& e) {
    apps.ctx.dialogs.ShowError(e.what());
  }
}

std::string StandardNameForLog(const state::Context& ctx, const std::string& file) {
  const fs::path p(file);
  std::error_code ec;
  const fs::path rel = fs::relative(p, ctx.installDir, ec);
  // With /opt/app as install folder, /opt/app/std/white.CCS is logged as std/white.CCS. A file
  // under /home would give a path starting with "..", which says nothing without the install
  // folder, so it falls through.
  if (!ec && !rel.empty() && *rel.begin() != "..") return rel.string();
  return p.string();  // outside the install folder: the full path says where it is
}

// Also serves as its own eraser: in Xor mode a second call at the same point restores the pixels.
// The shape must therefore depend on nothing but x and y.
void DrawCross(Canvas& c, int x, int y) {
  c.Line(x - 3, y, x + 4, y);
  c.Line(x, y - 3, x, y + 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Opener

void CIELABColorMonitor1Click(ColourApplications& apps, int displayedMode) {
  auto& ctx = apps.ctx;
  auto& st = ctx.state;
  const int ch = st.Multigraph ? 0 : st.CurrentChannel;
  const float w15 = instrument::PixelWavelength(st, ch, 15);
  const float wEnd = instrument::PixelWavelength(st, ch, kLastPixel);
  // The limits are looser than the 380-780 in the message: without the KV400 file, 383 to 760 nm
  // passes and 390 to 760 nm does not. With the file, just the start is tested, and it may reach
  // 400.
  const bool bad = Kv400Present(ctx) ? w15 > 400 : (w15 > 385 || wEnd < 750);
  if (bad) {
    ctx.dialogs.ShowError("Spectro wavelength range 380-780nm\rrequired for colorimeter operation");
    return;
  }
  if (displayedMode == state::ModeRadiometric) {
    st.MmoleMode = false;
    ctx.Repaint();
    // Makes the first tick read the tables and paint the scales, whatever an earlier session left
    // behind.
    apps.ColorRedrawPending = true;
    // The modal call returns when its window closes, so the flag has to be set before it and
    // cleared after it. The tick functions clear the same flag early when a table cannot be used.
    st.ActiveApplications.Colour = true;
    if (apps.windows) apps.windows->ShowLightModal();
    st.ActiveApplications.Colour = false;
  } else if (displayedMode == state::ModeTransmission) {
    apps.ColorRedrawPending = true;
    st.ActiveApplications.Colour = true;
    if (apps.windows) apps.windows->ShowCielabModal();
    st.ActiveApplications.Colour = false;
  } else {
    ctx.dialogs.ShowInformation(
        "Color measurement requires proper mode:\r\rView -> Transmission for CIELAB colors\r"
        "        .....(also works for Reflectance)\rView -> Radiometer->Lumens for xy "
        "chromaticity\r        .....(requires calibrated SpectroRadiometer)");
  }
}

// ---------------------------------------------------------------------------------------
// CIELAB

int CielabActivate(ColourApplications& apps) {
  apps.shared.LogViewer.LogKind = 0;
  // IlluminantIndex counts from 1 and the box from 0: illuminant 6 is entry 5. IlluminantChange
  // does the reverse.
  return apps.cielab.IlluminantIndex - 1;
}

void IlluminantChange(ColourApplications& apps, int selection) {
  // A box with nothing selected reports a negative index; the illuminant in use then stays.
  if (selection < 0) return;
  apps.cielab.IlluminantIndex = selection + 1;
  apps.ColorRedrawPending = true;
}

void DoColorCielab(ColourApplications& apps) {
  auto& ctx = apps.ctx;
  auto& st = ctx.state;
  auto& c = apps.cielab;
  if (!MultigraphRangeOk(st)) return;
  // Remembered before the tables are read, because a successful read sets TableRead and the
  // drawing below still has to know that a full repaint is due.
  const bool redraw = apps.ColorRedrawPending || !c.TableRead;
  if (redraw) {
    c.Tiles = ReadTileCorrection(platform::ResolveFile(ctx.installDir, "FieldTile.DAT"),
                                 platform::ResolveFile(ctx.installDir, "NistTile.DAT"));
    // An index outside the list falls back to 6 before it is used to pick the illuminant in the
    // table file.
    if (c.IlluminantIndex < 1 || c.IlluminantIndex > kIlluminantCount) c.IlluminantIndex = 6;
    std::string error;
    const auto status = ReadColorimetryTable(platform::ResolveFile(ctx.installDir, "KVCIELAB.DAT"),
                                             c.IlluminantIndex, c.Table, error);
    // Cleared until the new table has passed both checks, so that a failed read also forces a
    // reload on the next tick that runs.
    c.TableRead = false;
    // A table problem stops the feed: the message would otherwise come back every tick.
    if (status == TableStatus::Missing) {
      st.ActiveApplications.Colour = false;
      ctx.dialogs.ShowError("Problem opening KVCIELAB.DAT");
      return;
    }
    // A table can parse and still hold no data; a wavelength of 0 in either of the first two rows
    // gives that away.
    if (status == TableStatus::Malformed || c.Table.wavelength[0] == 0 ||
        c.Table.wavelength[1] == 0) {
      st.ActiveApplications.Colour = false;
      ctx.dialogs.ShowError("KVCIELAB.DAT problem");
      return;
    }
    c.TableRead = true;
    c.StartRow = Kv400Present(ctx) ? 3 : 0;
  }
  const int ch = st.CurrentChannel;
  const auto R = SampleReflectance(
      c.Table, c.StartRow,
      [&st, ch](double nm) {
        return instrument::ValueAtWavelength(st, ch, static_cast<float>(nm));
      },
      c.Tiles);
  c.Result = ComputeCielab(c.Table, c.StartRow, R);
  std::optional<float> de;
  // Without a standard, de stays empty, which keeps the DE* field out of the text; c.DeltaE then
  // still holds an old value and must not be shown.
  if (c.StandardLoaded) {
    c.DeltaE = DeltaE(c.Result, c.StandardL, c.StandardA, c.StandardB);
    de = c.DeltaE;
  }
  c.ColorResultText = CielabResultText(c.Result, de);
  if (apps.cielabView) {
    apps.cielabView->SetStatusText(c.ColorResultText);
    DrawCielab(apps, apps.cielabView->Canvas(), redraw || apps.ColorRedrawPending);
    apps.cielabView->CanvasChanged();
  }
  // Reached by a completed tick alone. The early returns above leave the request standing, so the
  // repaint is not lost.
  apps.ColorRedrawPending = false;
}

namespace {

struct CielabGeometry {
  int w = 0, h = 0, left = 0, top = 0, right = 0, bottom = 0;
};

// Derives the diagram from canvas and font size. For an 800 x 600 canvas and a 16-pixel font, s =
// 150, left = top = 16 + 75 = 91, right = 455 and bottom = 412 * 1.1, rounded to 453, so the field
// is nearly square.
CielabGeometry CielabBox(Canvas& cv) {
  CielabGeometry g;
  const auto ext = cv.TextExtent("H");
  g.w = ext.width;
  g.h = ext.height;
  const int s = std::min(cv.Width() / 4, cv.Height() / 4);
  g.left = g.h + s / 2;
  g.top = g.h + s / 2;
  g.right = 5 * g.left;
  g.bottom = static_cast<int>(std::lround(((5 * g.top * 29) / 32) * 1.1));
  return g;
}

void LabelText(Canvas& cv, int x, int y, const std::string& text, Colour background,
               Colour foreground) {
  cv.SetBrush(background, true);
  cv.SetFont(graph::Font{0, false, foreground});
  cv.Text(x, y, text);
}

}  // namespace

// Paints in two layers: axes, labels and headings on a redraw, the L* bar and the cross on each
// call. The geometry comes from the canvas each time, so a new canvas size needs a redraw before
// the cross can be erased at its old place.
void DrawCielab(ColourApplications& apps, Canvas& cv, bool redraw) {
  auto& c = apps.cielab;
  const auto g = CielabBox(cv);
  const int hw = (g.right - g.left) / 2, hh = (g.bottom - g.top) / 2;
  const int cx = g.left + hw, cy = g.top + hh;
  // The bar stands one left margin beyond the diagram: with left = 91 and right = 455 it runs from
  // 551 to 586.
  const int barLeft = g.left + g.right + 5, barRight = g.left + g.right + g.left / 2 - 5;
  if (redraw) {
    cv.FillRect(0, 0, cv.Width(), cv.Height(), graph::kBlack);
    const Colour ring[] = {MakeColour(128, 0, 128), MakeColour(0, 0, 255),
                           MakeColour(0, 128, 128), MakeColour(0, 128, 0),
                           MakeColour(0, 255, 0),   MakeColour(255, 255, 0),
                           MakeColour(255, 0, 255), MakeColour(255, 0, 0),
                           MakeColour(128, 0, 0),   graph::kGray};
    for (Colour col : ring) {
      cv.SetPen(col, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
      cv.SetHatchBrush(col, graph::Hatch::Cross);
      cv.Ellipse(g.left, g.top, g.right, g.bottom);
    }
    cv.SetPen(graph::kWhite, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
    cv.Line(g.left, cy, g.right, cy);
    cv.Line(cx, g.top, cx, g.bottom);
    const int labelW = cv.TextExtent(" -a* ").width;
    LabelText(cv, g.left - labelW - 2, cy - g.h / 2, " -a* ", MakeColour(0, 255, 0), graph::kBlack);
    LabelText(cv, g.right + 2, cy - g.h / 2, " +a* ", MakeColour(255, 0, 0), graph::kBlack);
    LabelText(cv, cx - labelW / 2, g.bottom + 2, " -b* ", MakeColour(0, 0, 255), graph::kWhite);
    LabelText(cv, cx - labelW / 2, g.top - g.h - 2, " +b* ", MakeColour(255, 255, 0),
              graph::kBlack);
    // The hue angle of each half axis, counted from +a* towards +b* as the readout gives it.
    LabelText(cv, g.left - labelW - 2, cy + g.h, "180", graph::kBlack, MakeColour(0, 255, 0));
    LabelText(cv, g.right + 2, cy + g.h, "0", graph::kBlack, MakeColour(255, 0, 0));
    LabelText(cv, cx - labelW / 2, g.top - 2 * g.h - 2, "90", graph::kBlack,
              MakeColour(255, 255, 0));
    LabelText(cv, cx - labelW / 2, g.bottom + g.h + 2, "270", graph::kBlack,
              MakeColour(0, 255, 255));
    cv.FillRect(barLeft, g.top - 2 * g.h - 4, barRight, g.top - 4, graph::kWhite);
    LabelText(cv, barLeft, g.top - 2 * g.h - 4, "   L*  ", graph::kWhite, graph::kBlack);
    LabelText(cv, barLeft, g.top - g.h - 4, " Lightness ", graph::kWhite, graph::kBlack);
    if (c.StandardLoaded) {
      LabelText(cv, g.left + 22 * g.w, g.bottom + 6 * g.w, "Delta E* standard = " + c.StandardFile,
                graph::kBlack, graph::kWhite);
    }
    // The fill has wiped the old cross. Drawing it again in Xor mode would now leave a ghost
    // instead of erasing it.
    c.marker.shown = false;
  }
  // The L* bar.
  cv.FillRect(barLeft, g.top, barRight, g.bottom, graph::kBlack);
  // L* = 100 stops 10 pixels short of the full height: in a box 362 high it gives 352 pixels, and
  // L* = 50 gives 176.
  const double height =
      std::min(static_cast<double>(c.Result.L), 175.0) * (g.bottom - g.top - 10) / 100.0;
  if (height > 0) {
    cv.SetPen(graph::kWhite, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
    cv.SetHatchBrush(graph::kWhite, graph::Hatch::DiagCross);
    cv.Rectangle(barLeft, g.bottom - static_cast<int>(height), barRight, g.bottom);
  }
  // The a*b* cross: drawing the old one again erases it.
  cv.SetPen(graph::kWhite, 5, graph::PenStyle::Solid, graph::PenMode::Xor);
  if (c.marker.shown) DrawCross(cv, c.marker.x, c.marker.y);
  // The edges stand for -90 and +90. With hw = 182, a* = 45 moves the cross 91 pixels right of the
  // centre. The b* term is subtracted below because y grows downwards.
  int px = static_cast<int>(std::lround(hw / 90.0 * c.Result.a)) + g.left + hw;
  int py = g.top + hh - static_cast<int>(std::lround(hh / 90.0 * c.Result.b));
  // Colours beyond the scale stay visible at the edge. The clamp comes before the marker is
  // stored, so the next call erases the cross exactly where it was drawn.
  px = std::clamp(px, g.left, g.right);
  py = std::clamp(py, g.top, g.bottom);
  DrawCross(cv, px, py);
  c.marker = Marker{true, px, py};
  // Leaves Xor mode, so that later drawing on this canvas does not invert what is there.
  cv.SetPen(graph::kWhite, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
  if (c.StandardLoaded) {
    // A difference of exactly 3 does not warn. The standard's values themselves are not drawn
    // here, just its file name on a redraw.
    if (c.DeltaE > 3) {
      LabelText(cv, g.left, g.bottom + 6 * g.w,
                " Delta E*= " + common::FormatFixed(c.DeltaE, 2, 1) + "  ", MakeColour(255, 0, 0),
                graph::kWhite);
    } else {
      // Black on black: this blots out a warning left by an earlier tick, since the background is
      // not repainted between redraws.
      LabelText(cv, g.left, g.bottom + 6 * g.w, "xxxxxxxxxxxxxxxxxx", graph::kBlack, graph::kBlack);
    }
  }
}

void CielabSaveSample(ColourApplications& apps) {
  auto& c = apps.cielab;
  auto id = AskSampleId(apps.ctx.dialogs, apps.shared.SharedIds);
  // No sample id means the user backed out, and nothing is logged.
  if (!id) return;
  const std::string& text = c.ColorResultText;
  const auto chroma = text.find("chroma");
  std::string part;
  // Takes the piece from " L*=" up to "chroma", including DE* when a standard is loaded. Before
  // the first result the text is empty, and the length test keeps substr from throwing.
  if (text.size() > 7)
    part = text.substr(7, (chroma == std::string::npos ? text.size() : chroma) - 7);
  // x and y are formatted anew with two decimals, because the cut above drops the part of the
  // status text that holds them.
  std::string rest = part + " x=" + common::FormatFixed(c.Result.x, 3, 2) +
                     " y=" + common::FormatFixed(c.Result.y, 3, 2) + " <" +
                     kIlluminantNames[std::clamp(c.IlluminantIndex, 1, kIlluminantCount) - 1] +
                     "> ";
  const std::string standard = c.StandardLoaded ? StandardNameForLog(apps.ctx, c.StandardFile) : "";
  rest += standard;
  LogRecord record = CielabLogRecord(
      c.Result, c.StandardLoaded ? std::optional<float>(c.DeltaE) : std::nullopt,
      kIlluminantNames[std::clamp(c.IlluminantIndex, 1, kIlluminantCount) - 1], standard);
  record.sampleId = *id;
  AppendOrReport(apps, "ColorData.log", LogLine(apps.host.DateTimeText(), *id, rest), record);
}

void SaveStandardClick(ColourApplications& apps) {
  auto& ctx = apps.ctx;
  auto& c = apps.cielab;
  std::optional<fs::path> file;
  {
    // The inner block ends the hold as soon as the dialog returns, before the file is written.
    state::ScanBusyHold busy(ctx.state);
    file = ctx.dialogs.SaveFile("Save CIELAB standard to disk file...", ctx.installDir,
                                kStandardFilter);
  }
  if (!file) return;
  // "white" becomes "white.CCS", while a name typed with another extension keeps it.
  if (!file->has_extension()) file->replace_extension(".CCS");
  try {
    // The file is written before the standard in memory changes, so a failed write leaves the
    // standard in use as it was.
    common::WriteFileAtomic(
        *file, FormatStandardLine(c.Result.L, c.Result.a, c.Result.b, c.IlluminantIndex));
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
    return;
  }
  // The full float values are kept here while the file holds three decimals, so loading the same
  // file later can shift Delta E slightly.
  c.StandardL = c.Result.L;
  c.StandardA = c.Result.a;
  c.StandardB = c.Result.b;
  c.StandardFile = file->string();
  c.StandardLoaded = true;
  apps.ColorRedrawPending = true;
  apps.host.PlaySound("kvds.wav");
}

void LoadStandardClick(ColourApplications& apps) {
  auto& ctx = apps.ctx;
  auto& c = apps.cielab;
  std::optional<fs::path> file;
  {
    state::ScanBusyHold busy(ctx.state);
    file =
        ctx.dialogs.OpenFile("Load CIELAB standard from file...", ctx.installDir, kStandardFilter);
  }
  // Set before the cancel test because cancelling also changes the picture: it drops the current
  // standard, and its label has to go.
  apps.ColorRedrawPending = true;
  if (!file) {
    c.StandardLoaded = false;
    return;
  }
  std::optional<StandardValues> v;
  try {
    v = ParseStandardLine(common::ReadWholeFile(*file, 1u << 20));
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
    return;
  }
  // A file that is not a whole standard leaves the one in use untouched, values included.
  if (!v || v->illuminantIndex < 1 || v->illuminantIndex > kIlluminantCount) {
    ctx.dialogs.ShowError("Not a CIELAB standard file:\r" + file->string());
    return;
  }
  c.StandardL = v->L;
  c.StandardA = v->a;
  c.StandardB = v->b;
  c.StandardLoaded = true;
  c.StandardFile = file->string();
  // A colour difference means something under one illuminant, so the standard brings its own
  // along. The redraw requested above makes the next tick load the table for it. The range check
  // has made the narrowing to int harmless.
  c.IlluminantIndex = static_cast<int>(v->illuminantIndex);
}

void CielabDataLogClick(ColourApplications& apps) {
  // Relies on LogKind still being the 0 that CielabActivate set; the light window sets 2 before it
  // opens the viewer.
  apps.host.ShowLogViewer();
}

// ---------------------------------------------------------------------------------------
// Light colour

double IntegratedReading(const ChromaTable& table, int startRow, bool luxMode,
                         const std::function<double(double nm)>& valueAt) {
  // A plain sum over table rows with no step width in it, so the result depends on the table's
  // spacing. In lux mode a value of 0.001 at ybar = 1 adds 0.683; otherwise it adds 0.001.
  double sum = 0;
  for (int i = startRow; i < kChromaRows; ++i) {
    const double e = valueAt(table.wavelength[i]);
    sum += luxMode ? 683.0 * e * table.ybar[i] : e;
  }
  return sum;
}

// A missing or malformed locus table is noted without a message, because the window works without
// it. DoColorLight speaks up if the temperature display is on all the same.
void LightCreate(ColourApplications& apps) {
  auto& l = apps.light;
  std::string error;
  l.CctAvailable = ReadCctTable(platform::ResolveFile(apps.ctx.installDir, "KVCCT.DAT"), l.Locus,
                                error) == TableStatus::Ok;
}

namespace {
// Hands the message back instead of showing it: LightActivate drops it, and the next tick reads
// the table again and reports. StartRow is set here too, so it is valid once this returns true.
bool ReadChroma(ColourApplications& apps, std::string& message) {
  auto& l = apps.light;
  std::string error;
  const auto status =
      ReadChromaTable(platform::ResolveFile(apps.ctx.installDir, "KVCIE.DAT"), l.Chroma, error);
  l.ChromaRead = false;
  if (status == TableStatus::Missing) {
    message = "Problem opening KVCIE.DAT";
    return false;
  }
  if (status == TableStatus::Malformed || l.Chroma.wavelength[0] == 0 ||
      l.Chroma.wavelength[1] == 0) {
    message = "KVCIE.DAT problem";
    return false;
  }
  l.ChromaRead = true;
  l.StartRow = Kv400Present(apps.ctx) ? 19 : 0;
  return true;
}
}  // namespace

void LightActivate(ColourApplications& apps) {
  auto& l = apps.light;
  apps.shared.LogViewer.LogKind = 0;
  std::string message;
  // Built from the observer table directly: the spectral colours do not depend on the
  // channel's pixel spacing. A table problem is reported by the first tick.
  if (l.ChromaRead || ReadChroma(apps, message)) {
    l.Dominant = BuildDominantTable(l.Chroma, l.StartRow);
    l.DominantReady = true;
  }
}

// Until LightActivate builds the table again, ticks pass a null pointer and go without the
// dominant wavelength table.
void LightClose(ColourApplications& apps) {
  apps.light.DominantReady = false;
}

void DoColorLight(ColourApplications& apps) {
  auto& ctx = apps.ctx;
  auto& st = ctx.state;
  auto& l = apps.light;
  if (!MultigraphRangeOk(st)) return;
  const bool redraw = apps.ColorRedrawPending || !l.ChromaRead;
  if (redraw) {
    std::string message;
    if (!ReadChroma(apps, message)) {
      st.ActiveApplications.Colour = false;
      ctx.dialogs.ShowError(message);
      return;
    }
    if (l.CctShown && !l.CctAvailable) {
      ctx.dialogs.ShowError("CCT load problem");
      // Switching the display off keeps the message from returning on the next tick. The redraw
      // request still stands, so that tick paints the window.
      l.CctShown = false;
      return;
    }
  }
  const int ch = st.CurrentChannel;
  auto valueAt = [&st, ch](double nm) {
    return static_cast<double>(instrument::ValueAtWavelength(st, ch, static_cast<float>(nm)));
  };
  // Order of preference: the fixed total of LightTestClick, then the attached reading, then the
  // sum over the table rows.
  const double total = l.TotalOverride ? *l.TotalOverride
                       : apps.reading
                           ? apps.reading->Total(ctx)
                           : IntegratedReading(l.Chroma, l.StartRow, st.LuxMode, valueAt);
  const bool withCct = l.CctShown && l.CctAvailable;
  // The purity of the last tick goes in and is replaced by the new one below. Null pointers leave
  // out the dominant wavelength and colour temperature tables.
  const LightColour c = EvaluateLightColour(l.Chroma, l.StartRow, total, valueAt,
                                            l.DominantReady ? &l.Dominant : nullptr,
                                            withCct ? &l.Locus : nullptr, l.Purity);
  // A spectrum that overflows or is not a number ends the tick and leaves the last result.
  if (!std::isfinite(total) || !std::isfinite(c.xyz.X) || !std::isfinite(c.xyz.Y) ||
      !std::isfinite(c.xyz.Z) || !std::isfinite(c.x) || !std::isfinite(c.y)) {
    return;
  }
  l.Xyz = c.xyz;
  l.x = c.x;
  l.y = c.y;
  l.Total = total;
  l.DominantNm = c.dominant;
  l.Purity = c.purity;
  // 0 stands for an undefined temperature in the stored state. The text inputs below take the
  // value whenever one came back, so the two can differ.
  l.Cct = c.CctDefined() ? *c.cct : 0;
  l.Duv = c.duv;
  LightResultInputs in;
  in.x = c.x;
  in.y = c.y;
  in.X = c.xyz.X;
  in.Y = c.xyz.Y;
  in.Z = c.xyz.Z;
  in.total = total;
  in.dominant = c.dominant;
  in.purity = c.purity;
  in.noSignal = !c.chromaticity;
  if (withCct && c.cct) {
    in.cct = *c.cct;
    in.duv = c.duv;
  }
  in.label = LightReadingLabel{st.LuxMode, st.UwattScale, st.Radiometric.FluxArea != 1.0};
  l.ResultText = LightResultText(in);
  // Kept so that LightSaveSample logs the same numbers the text was built from.
  l.Inputs = in;
  if (apps.lightView) {
    apps.lightView->SetStatusText(l.ResultText);
    DrawLight(apps, apps.lightView->Canvas(), redraw || apps.ColorRedrawPending);
    apps.lightView->CanvasChanged();
  }
  apps.ColorRedrawPending = false;
}

namespace {

// Maps chromaticity 0..1 to pixels, with y turned upwards. For left = 116, right = 580, top = 84
// and bottom = 546, the point (0.5, 0.5) lands at (348, 315). Values outside 0..1 land outside the
// box, so DrawLight clamps its mark.
struct Box {
  int h = 0, left = 0, top = 0, right = 0, bottom = 0;
  int X(double x) const { return left + static_cast<int>(std::lround(x * (right - left))); }
  int Y(double y) const { return bottom - static_cast<int>(std::lround(y * (bottom - top))); }
};

// Like CielabBox, but based on a third of the canvas and moved up by two text heights, which
// leaves room below for the scale and the axis letter.
Box LightBox(Canvas& cv) {
  Box b;
  b.h = cv.TextExtent("H").height;
  const int s = std::min(cv.Width() / 3, cv.Height() / 3);
  const int left = b.h + s / 2, top = b.h + s / 2;
  b.left = left;
  b.right = 5 * left;
  b.top = top - 2 * b.h;
  b.bottom = static_cast<int>(std::lround(((5 * top * 29) / 32) * 1.1)) - 2 * b.h;
  return b;
}

// A rough display colour of a spectral line, for the locus outline.
Colour SpectralColour(double nm) {
  // Linear ramps that meet at the band limits, so the outline shows no colour jumps: at 490 nm
  // both sides give full green and blue. 545 nm gives r = 0.5 and g = 1, or (128, 255, 0). Below
  // 380 nm red would exceed 1, which the clamp below catches.
  double r = 0, g = 0, b = 0;
  if (nm < 440) {
    r = (440 - nm) / 60;
    b = 1;
  } else if (nm < 490) {
    g = (nm - 440) / 50;
    b = 1;
  } else if (nm < 510) {
    g = 1;
    b = (510 - nm) / 20;
  } else if (nm < 580) {
    r = (nm - 510) / 70;
    g = 1;
  } else if (nm < 645) {
    r = 1;
    g = (645 - nm) / 65;
  } else {
    r = 1;
  }
  auto c = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return MakeColour(c(r), c(g), c(b));
}

// Shares of the row sum: 0.3, 0.6 and 0.1 give x = 0.3 and y = 0.6. A row with no response gives
// (0, 0) instead of a division by 0.
void Chromaticity(const ChromaTable& t, int row, double& x, double& y) {
  const double s = t.xbar[row] + t.ybar[row] + t.zbar[row];
  x = s > 0 ? t.xbar[row] / s : 0;
  y = s > 0 ? t.ybar[row] / s : 0;
}

}  // namespace

void DrawLight(ColourApplications& apps, Canvas& cv, bool redraw) {
  auto& l = apps.light;
  const Box b = LightBox(cv);
  if (redraw) {
    const Colour back = l.DarkBackground ? graph::kBlack : graph::kWhite;
    const Colour text = l.DarkBackground ? graph::kWhite : graph::kBlack;
    cv.FillRect(0, 0, cv.Width(), cv.Height(), back);
    const Colour hatches[] = {MakeColour(0, 0, 128), MakeColour(0, 128, 128), MakeColour(0, 128, 0),
                              MakeColour(128, 0, 128), graph::kGray};
    for (Colour col : hatches) {
      cv.SetPen(col, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
      cv.SetHatchBrush(col, graph::Hatch::Cross);
      cv.Rectangle(b.left, b.top, b.right, b.bottom);
    }
    cv.SetBrush(back, false);
    cv.SetPen(text, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
    cv.Rectangle(b.left, b.top, b.right + 1, b.bottom + 1);
    cv.SetPen(graph::kGray, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
    for (int i = 1; i < 10; ++i) {
      cv.Line(b.X(i / 10.0), b.top, b.X(i / 10.0), b.bottom);
      cv.Line(b.left, b.Y(i / 10.0), b.right, b.Y(i / 10.0));
    }
    cv.SetBrush(back, false);
    cv.SetFont(graph::Font{0, false, text});
    for (int i = 1; i < 10; ++i) {
      // The middle of each axis is where the letters x and y are placed.
      if (i == 5) continue;
      const std::string label = "." + std::to_string(i);
      cv.Text(b.X(i / 10.0) - 4, b.bottom + 2, label);
      cv.Text(b.left - 3 * b.h / 2, b.Y(i / 10.0) - b.h / 2, label);
    }
    cv.Text(b.left - b.h, b.bottom + 2, "0");
    cv.Text(b.right - 2, b.bottom + 2, "1");
    cv.Text(b.left - 3 * b.h / 2, b.top - b.h / 2, "1");
    cv.Text((b.left + b.right) / 2, b.bottom + b.h + 2, "x");
    cv.Text(b.left - 2 * b.h - 6, (b.top + b.bottom) / 2, "y");
    if (l.ChromaRead) {
      // The spectral locus 380..700 nm, coloured by wavelength, and the line of purples.
      int firstRow = -1, lastRow = -1;
      for (int row = 0; row < kChromaRows; ++row) {
        const double nm = l.Chroma.wavelength[row];
        if (nm < 380 || nm > 700) continue;
        if (firstRow < 0) firstRow = row;
        // A segment joins this row to the last one accepted and takes the colour of its far end.
        // The first accepted row has no partner yet.
        if (lastRow >= 0) {
          double x0, y0, x1, y1;
          Chromaticity(l.Chroma, lastRow, x0, y0);
          Chromaticity(l.Chroma, row, x1, y1);
          cv.SetPen(SpectralColour(nm), 2, graph::PenStyle::Solid, graph::PenMode::Copy);
          cv.Line(b.X(x0), b.Y(y0), b.X(x1), b.Y(y1));
        }
        lastRow = row;
      }
      // Two different rows are needed; the line closes the outline from its violet to its red end.
      if (firstRow >= 0 && lastRow > firstRow) {
        double x0, y0, x1, y1;
        Chromaticity(l.Chroma, firstRow, x0, y0);
        Chromaticity(l.Chroma, lastRow, x1, y1);
        cv.SetPen(MakeColour(255, 0, 0), 1, graph::PenStyle::Solid, graph::PenMode::Copy);
        cv.Line(b.X(x0), b.Y(y0), b.X(x1), b.Y(y1));
      }
      const int labels[] = {470, 480, 490, 500, 510, 520, 530, 540, 560, 580, 600, 620, 650};
      for (int nm : labels) {
        for (int row = 0; row < kChromaRows; ++row) {
          // Matches on the rounded wavelength, and the first match wins. A wavelength the table
          // does not hold gets no label.
          if (std::lround(l.Chroma.wavelength[row]) != nm) continue;
          double x, y;
          Chromaticity(l.Chroma, row, x, y);
          // On the left flank the label goes outside the curve: with a 16-pixel font it starts 36
          // pixels to the left, elsewhere 6 to the right.
          const int dx = x < 0.2 ? -4 * b.h / 2 - 4 : 6;
          cv.SetFont(graph::Font{0, false, SpectralColour(nm)});
          cv.Text(b.X(x) + dx, b.Y(y) - b.h / 2, std::to_string(nm));
          break;
        }
      }
      for (int row = 0; row < kChromaRows; ++row) {
        if (std::lround(l.Chroma.wavelength[row]) != 700) continue;
        double x, y;
        Chromaticity(l.Chroma, row, x, y);
        cv.SetFont(graph::Font{0, false, SpectralColour(700)});
        cv.Text(b.X(x) + 6, b.Y(y) + b.h / 2, "660-760");
      }
    }
    // The loop reads up to index 10500, hence at least 10501 entries; steps of 500 give 22 points.
    if (l.CctShown && l.CctAvailable && l.Locus.x.size() >= 10501) {
      std::vector<graph::Point> pts;
      for (int row = 0; row <= 10500; row += 500) {
        pts.push_back(graph::Point{b.X(l.Locus.x[row]), b.Y(l.Locus.y[row])});
      }
      cv.SetPen(graph::kWhite, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
      cv.Polyline(pts.data(), static_cast<int>(pts.size()));
    }
    // As in DrawCielab: the repaint removed the mark, so there is nothing left to erase.
    l.marker.shown = false;
  }
  const int wx = b.X(kWhiteX), wy = b.Y(kWhiteY);
  // Draws the cross and a line to the white point in Xor mode, so the same call erases both. The
  // white point is taken from the current box, so a changed canvas size needs a redraw first.
  auto drawMark = [&](int x, int y) {
    cv.SetPen(graph::kWhite, 5, graph::PenStyle::Solid, graph::PenMode::Xor);
    DrawCross(cv, x, y);
    cv.SetPen(MakeColour(255, 255, 0), 1, graph::PenStyle::Solid, graph::PenMode::Xor);
    cv.Line(wx, wy, x, y);
  };
  if (l.marker.shown) drawMark(l.marker.x, l.marker.y);
  const int px = std::clamp(b.X(l.x), b.left, b.right);
  const int py = std::clamp(b.Y(l.y), b.top, b.bottom);
  drawMark(px, py);
  l.marker = Marker{true, px, py};
  cv.SetPen(graph::kWhite, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
}

// Logs the result of the last completed tick; one that ended early on a value that is not finite
// has not changed it.
void LightSaveSample(ColourApplications& apps) {
  auto id = AskSampleId(apps.ctx.dialogs, apps.shared.SharedIds);
  if (!id) return;
  LogRecord record = LightLogRecord(apps.light.Inputs);
  record.sampleId = *id;
  AppendOrReport(apps, "LightData.log",
                 LogLine(apps.host.DateTimeText(), *id, " " + apps.light.ResultText), record);
}

void LightDataLogClick(ColourApplications& apps) {
  apps.shared.LogViewer.LogKind = 2;
  apps.host.ShowLogViewer();
}

void CctClick(ColourApplications& apps) {
  // Without a locus table the display cannot be switched on; the redraw below is requested either
  // way.
  if (apps.light.CctAvailable) apps.light.CctShown = !apps.light.CctShown;
  apps.ColorRedrawPending = true;
}

bool LightTestAvailable(const ColourApplications& apps) {
  std::error_code ec;
  return fs::exists(platform::ResolveFile(apps.ctx.installDir, "testkvcie.txt"), ec);
}

// Steps a single bright pixel from 460 to 660 nm through the normal tick, to show the mark
// travelling along the locus. It overwrites the work spectrum and does nothing if there is none.
void LightTestClick(ColourApplications& apps) {
  auto& st = apps.ctx.state;
  if (!st.WorkSpectrum) return;
  state::ScanBusyHold busy(st);
  // A fixed total keeps the attached reading and the integration out of the test.
  apps.light.TotalOverride = 1.0;
  for (int nm = 460; nm <= 660; nm += 5) {
    st.WorkSpectrum->fill(0.0001f);
    const int pixel = instrument::WavelengthPixel(st, 1, static_cast<float>(nm));
    if (pixel >= 0 && pixel <= kLastPixel) (*st.WorkSpectrum)[pixel] = 3.0f;
    DoColorLight(apps);
    // The run halts for a message at 460, 470 and so on up to 660; the steps between, such as 465,
    // are drawn without a stop.
    if (nm % 10 == 0) {
      apps.ctx.dialogs.Message(platform::MessageKind::Confirmation, "", "w =" + std::to_string(nm),
                               platform::kOk);
    }
  }
  // Without this, later ticks would go on showing a total of 1.
  apps.light.TotalOverride.reset();
}

void ColorClick(ColourApplications& apps) {
  apps.light.DarkBackground = !apps.light.DarkBackground;
  // The background is painted on a redraw alone, so the new setting needs one to show.
  apps.ColorRedrawPending = true;
}

}  // namespace veridan::applications::colour
