// The colour windows' handlers: the opener, the per-scan computations of the CIELAB and the
// light-colour windows, their diagrams, standards and sample logs. State lives in
// ColourApplications for the whole run; the Qt windows only bind controls to these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/applications/colour/cielab.h"
#include "core/applications/colour/light.h"
#include "core/applications/common/application_host.h"
#include "core/state/context.h"

namespace veridan::applications::colour {

// Shows the two windows modally (the GUI) or not at all (headless).
class ColourWindows {
 public:
  virtual ~ColourWindows() = default;
  virtual void ShowCielabModal() = 0;
  virtual void ShowLightModal() = 0;
};

// The integrated radiometric reading (lux or watts) the light window shows and gates on.
class RadiometricReading {
 public:
  virtual ~RadiometricReading() = default;
  virtual double Total(state::Context& ctx) = 0;
};

struct Marker {
  bool shown = false;
  int x = 0, y = 0;
};

struct CielabState {
  ColorimetryTable Table;
  bool TableRead = false;
  TileCorrection Tiles;
  int StartRow = 0;
  int IlluminantIndex = 6;
  CielabResult Result;
  float StandardL = 0, StandardA = 0, StandardB = 0;
  std::string StandardFile;
  bool StandardLoaded = false;
  float DeltaE = 0;
  std::string ColorResultText;
  Marker marker;
};

struct LightState {
  ChromaTable Chroma;
  bool ChromaRead = false;
  int StartRow = 0;
  CctTable Locus;  // the Planckian locus rows
  bool CctAvailable = false;
  bool CctShown = true;
  std::vector<DominantRow> Dominant;
  bool DominantReady = false;
  LightXyz Xyz;
  double x = kWhiteX, y = kWhiteY, Total = 0;
  float DominantNm = 0, Purity = 0;
  int Cct = 0;                // 0 while the CCT is not defined (|Duv| above kDuvLimit)
  std::optional<double> Duv;  // of the last tick, with the CCT shown
  bool DarkBackground = true;
  std::string ResultText;
  LightResultInputs Inputs;  // what ResultText says, for the log's fields
  Marker marker;
  std::optional<double> TotalOverride;  // the developer sweep pins the reading to 1
};

struct ColourApplications {
  ColourApplications(state::Context& context, ApplicationHost& applicationHost,
                     SharedApplicationState& sharedState)
      : ctx(context), host(applicationHost), shared(sharedState) {}
  state::Context& ctx;
  ApplicationHost& host;
  SharedApplicationState& shared;
  bool ColorRedrawPending = false;
  CielabState cielab;
  LightState light;
  ApplicationView* cielabView = nullptr;  // set while the window is open
  ApplicationView* lightView = nullptr;
  ColourWindows* windows = nullptr;
  RadiometricReading* reading = nullptr;  // null: the spectrum integrated over the table
};

// ---- Opener ----
// `displayedMode`: the measurement mode, or the frozen spectrum's mode while frozen.
void CIELABColorMonitor1Click(ColourApplications& apps, int displayedMode);

// ---- CIELAB window ----
void DoColorCielab(ColourApplications& apps);
// Activation: LogKind 0; returns the illuminant list's selection (index - 1).
int CielabActivate(ColourApplications& apps);
void IlluminantChange(ColourApplications& apps, int selection);
void CielabSaveSample(ColourApplications& apps);
void SaveStandardClick(ColourApplications& apps);
void LoadStandardClick(ColourApplications& apps);
void CielabDataLogClick(ColourApplications& apps);
void DrawCielab(ColourApplications& apps, graph::Canvas& canvas, bool redraw);

// ---- Light-colour window ----
// Creation: reads the Planckian table (CCT unavailable when that fails).
void LightCreate(ColourApplications& apps);
// Activation: LogKind 0 and the dominant-wavelength table.
void LightActivate(ColourApplications& apps);
void LightClose(ColourApplications& apps);
void DoColorLight(ColourApplications& apps);
void LightSaveSample(ColourApplications& apps);
void LightDataLogClick(ColourApplications& apps);
void CctClick(ColourApplications& apps);
void ColorClick(ColourApplications& apps);
// The developer sweep, offered when "testkvcie.txt" is in the install folder.
bool LightTestAvailable(const ColourApplications& apps);
void LightTestClick(ColourApplications& apps);
void DrawLight(ColourApplications& apps, graph::Canvas& canvas, bool redraw);

// The light reading without a radiometric readout: the spectrum integrated over the table's
// rows (1 nm each), weighted by 683 lm/W · ȳ in lux mode.
double IntegratedReading(const ChromaTable& table, int startRow, bool luxMode,
                         const std::function<double(double nm)>& valueAt);

}  // namespace veridan::applications::colour
