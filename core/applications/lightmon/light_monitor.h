// The light monitor window's handlers: the openers, activation with its range check, the
// per-scan computation and drawing, the mode list, and the sample logs. State lives in
// LightMonitorApplication for the whole run; the Qt window only binds controls to these.
#pragma once

#include <string>

#include "core/applications/common/application_host.h"
#include "core/applications/lightmon/monitor.h"
#include "core/state/context.h"

namespace veridan::applications::lightmon {

// What the openers need of the main window: the units menu's watt choices and the modal window.
class LightMonitorCommands {
 public:
  virtual ~LightMonitorCommands() = default;
  virtual void ChooseWatts() = 0;       // "W/m^2", switching to the radiometric mode
  virtual void ChooseMicroWatts() = 0;  // "uW/cm^2", likewise
  virtual void ShowLightMonitorModal() = 0;
};

struct LightMonitorApplication {
  LightMonitorApplication(state::Context& context, ApplicationHost& applicationHost,
                          SharedApplicationState& sharedState)
      : ctx(context), host(applicationHost), shared(sharedState) {}
  state::Context& ctx;
  ApplicationHost& host;
  SharedApplicationState& shared;
  SampleIdCounter ids;  // this window's own pair
  MonitorSettings settings;
  MonitorValues values;
  NmTable table;
  bool created = false;
  bool activated = false;  // at least once in this run: the scan feeds it from then on
  // The values stand for a calibrated irradiance spectrum; without one nothing is rated.
  bool rated = false;
  int rangeStart = 0, rangeEnd = 0;
  ApplicationView* view = nullptr;
  LightMonitorCommands* commands = nullptr;
};

// Applications > "Light Monitor (UV+Solar)": the unit question outside the radiometric mode.
void UVabcIrradianceMonitor1Click(LightMonitorApplication& app);
// Toolbar/menu "Solar/UV": watts, then the window.
void Solar1Click(LightMonitorApplication& app);
// The window shown modally with the feed flag set (also from the reference command in the
// radiometric mode).
void ShowLightMonitor(LightMonitorApplication& app);

// Creation: the UVc lower limit from the marker files of the install folder.
void LightMonitorCreate(LightMonitorApplication& app);
// Activation: range, warning, Solar mode.
void LightMonitorActivate(LightMonitorApplication& app);
void SetMonitorMode(LightMonitorApplication& app, MonitorMode mode);
void SetEffective(LightMonitorApplication& app, bool effective);

// True when the current channel's spectrum is irradiance: the radiometric mode with the
// channel's calibration built or present (KV<n>.icf).
bool IrradianceCalibrated(const LightMonitorApplication& app);
// The text shown instead of values without a calibration.
std::string UncalibratedText(int channel);

void DoUVM(LightMonitorApplication& app);
void DrawMonitor(LightMonitorApplication& app, graph::Canvas& canvas);

void LightMonitorSaveSample(LightMonitorApplication& app);
void LightMonitorDataLogClick(LightMonitorApplication& app);

}  // namespace veridan::applications::lightmon
