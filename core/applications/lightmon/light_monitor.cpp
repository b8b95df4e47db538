// The light monitor window's handlers.
#include "core/applications/lightmon/light_monitor.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "core/applications/common/log_writer.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"
#include "core/state/measurement_mode.h"

namespace veridan::applications::lightmon {

namespace fs = std::filesystem;

// Connects the light monitor window to the instrument state. The openers settle on watt or
// microwatt readings, clear the other display units and run the modal window, with the
// LightMonitor flag set just for the length of that call. Activation works out the channel's range
// and the bands it can serve. On a scan, DoUVM samples the current channel into a table by nm,
// lets SolarTick or UvTick fold it into the kept values, and draws them. Those values carry over
// between scans because smoothing needs the previous reading, so a mode change or a lost
// calibration clears them. Saving logs the values as they stand.
void ShowLightMonitor(LightMonitorApplication& app) {
  auto& st = app.ctx.state;
  st.ActiveApplications.LightMonitor = true;
  if (app.commands) app.commands->ShowLightMonitorModal();
  st.ActiveApplications.LightMonitor = false;
}

namespace {
void UnitsForMonitor(LightMonitorApplication& app) {
  auto& st = app.ctx.state;
  st.MmoleMode = false;
  st.LuxMode = false;
  st.LuxScale = 1;
  app.ctx.Repaint();
}
}  // namespace

void UVabcIrradianceMonitor1Click(LightMonitorApplication& app) {
  auto& st = app.ctx.state;
  if (st.MeasurementMode != state::ModeRadiometric) {
    const auto answer = app.ctx.dialogs.Message(platform::MessageKind::Confirmation, "",
                                                "Select:\rWatts  = Yes\ruWatts = No",
                                                platform::kYes | platform::kNo | platform::kCancel);
    if (answer == platform::DialogResult::Yes && app.commands) app.commands->ChooseWatts();
    if (answer == platform::DialogResult::No && app.commands) app.commands->ChooseMicroWatts();
  }
  // Cancel, an absent command interface and a refused unit choice all leave the mode as it was, so
  // this one test covers them.
  if (st.MeasurementMode != state::ModeRadiometric) return;
  UnitsForMonitor(app);
  ShowLightMonitor(app);
}

void Solar1Click(LightMonitorApplication& app) {
  if (app.commands) app.commands->ChooseWatts();
  // The watt choice may be refused (no calibration); the monitor then has nothing to show.
  if (app.ctx.state.MeasurementMode != state::ModeRadiometric) return;
  UnitsForMonitor(app);
  ShowLightMonitor(app);
}

void LightMonitorCreate(LightMonitorApplication& app) {
  std::error_code ec;
  // The error_code overload makes a file system error count as an absent marker instead of
  // throwing.
  auto present = [&](const char* name) {
    return fs::exists(platform::ResolveFile(app.ctx.installDir, name), ec);
  };
  // The first match wins: with both marker files present the limit is 250, and with neither it is
  // 200.
  app.settings.uvcLower = present("UV250.txt") ? 250 : present("UV230.txt") ? 230 : 200;
  app.created = true;
}

void LightMonitorActivate(LightMonitorApplication& app) {
  auto& st = app.ctx.state;
  if (!app.created) LightMonitorCreate(app);
  app.activated = true;
  // Set here as well as in DoUVM, so that a drawing made before the first scan already knows
  // whether values may be shown.
  app.rated = IrradianceCalibrated(app);
  st.Wavelength.ClampWavelengthLookups = true;
  app.shared.LogViewer.LogKind = 3;
  auto& s = app.settings;
  // Both bands are switched on again first; otherwise a band disabled at an earlier activation
  // would stay off.
  s.uvcEnabled = true;
  s.nirEnabled = true;
  // The range comes from channel 1, whichever channel is current. The start is rounded and the end
  // truncated, so the end never lies beyond the last pixel: 249.6 to 1100.7 nm becomes 250 to
  // 1100.
  app.rangeStart = static_cast<int>(std::lround(instrument::PixelWavelength(st, 1, 13)));
  app.rangeEnd = static_cast<int>(std::trunc(instrument::PixelWavelength(st, 1, kLastPixel)));
  s.end = app.rangeEnd;
  SetMonitorMode(app, MonitorMode::Solar);
  const std::string warning = RangeWarning(app.rangeStart, app.rangeEnd);
  if (!warning.empty()) app.ctx.dialogs.ShowWarning(warning);
  // This limit is looser than the warning's: a range ending at 900 nm is warned about but keeps
  // its NIR band, while one ending at 820 nm loses it.
  if (app.rangeEnd < 830) s.nirEnabled = false;
  if (app.rangeStart > 250) s.uvcEnabled = false;
}

void SetMonitorMode(LightMonitorApplication& app, MonitorMode mode) {
  // The positions mean other bands in another mode: a value kept from the last mode (a solar
  // band where UVc is disabled, say) would otherwise stay in the new mode's total.
  if (mode != app.settings.mode) app.values = MonitorValues{};
  app.settings.mode = mode;
  app.shared.LogViewer.LogKind = mode == MonitorMode::Solar ? 3 : 4;
}

void SetEffective(LightMonitorApplication& app, bool effective) {
  app.settings.effective = effective;
}

// The mode is tested first, because a calibration file says nothing about a spectrum still in
// other units. For the file only its presence counts; it is not read here. The clamp keeps the
// channel a valid index into IcfLoaded.
bool IrradianceCalibrated(const LightMonitorApplication& app) {
  const auto& st = app.ctx.state;
  if (st.MeasurementMode != state::ModeRadiometric) return false;
  const int ch = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  if (st.IcfLoaded[ch]) return true;
  std::error_code ec;
  return fs::exists(platform::ResolveFile(app.ctx.installDir, "KV" + std::to_string(ch) + ".icf"),
                    ec);
}

std::string UncalibratedText(int channel) {
  return "No irradiance calibration (KV" + std::to_string(channel) +
         ".icf): nothing is rated. Calibrate with Applications > Radiometer Calibration.";
}

void DoUVM(LightMonitorApplication& app) {
  auto& st = app.ctx.state;
  const int ch = st.CurrentChannel;
  // Tested on each scan, since the mode or the channel can change between scans.
  if (!IrradianceCalibrated(app)) {
    // Counts are no irradiance: shares and classes of them would be made up.
    app.rated = false;
    app.values = MonitorValues{};
    if (app.view) {
      DrawMonitor(app, app.view->Canvas());
      app.view->CanvasChanged();
    }
    return;
  }
  // A channel that starts above 800 nm is skipped whole: the values, the rated flag and the
  // drawing stay as the last scan left them.
  if (instrument::PixelWavelength(st, ch, 0) > 800) return;
  app.rated = true;
  auto& s = app.settings;
  s.persist = st.PersistLevel;
  const int first = TableFirstNm(s);
  // UvTick's sums run to 400 nm whatever the channel's range, so the table reaches at least that
  // far.
  const int last = std::max(s.end, 400);
  app.table.Sample(first, last, [&st, ch](int nm) {
    return static_cast<double>(instrument::ValueAtWavelength(st, ch, static_cast<float>(nm)));
  });
  if (s.mode == MonitorMode::Solar) {
    SolarTick(app.table, s, app.values);
  } else {
    UvTick(app.table, s, app.values);
  }
  // A spectrum that overflowed leaves nothing to show; the next good tick starts over.
  for (float& v : app.values.pos) {
    // An infinite value must not stay: Smooth would find the next finite reading within 6% of
    // infinity and blend it, and the result would never become finite again.
    if (!std::isfinite(v)) {
      app.ctx.dialogs.Beep();
      v = 0;
    }
  }
  if (app.view) {
    DrawMonitor(app, app.view->Canvas());
    app.view->CanvasChanged();
  }
}

void DrawMonitor(LightMonitorApplication& app, graph::Canvas& cv) {
  const auto& s = app.settings;
  const auto& m = app.values;
  const auto cap = CaptionsFor(s);
  cv.FillRect(0, 0, cv.Width(), cv.Height(), graph::kWhite);
  cv.SetBrush(graph::kWhite, true);
  // Left edge of column p, counted from 1, at a pitch of 90: column 1 starts at 8 and column 8 at
  // 638.
  auto x = [](int p) { return 90 * p - 82; };
  if (!app.rated) {
    cv.SetFont(graph::Font{0, false, graph::kBlack});
    cv.Text(8, 11, UncalibratedText(std::clamp(app.ctx.state.CurrentChannel, 1, kMaxChannels)));
    return;
  }
  cv.SetFont(graph::Font{14, true, graph::kBlack});
  // Solar mode leaves out position 7 because the class letter is drawn there.
  auto shown = [&](int p) {
    if (s.mode == MonitorMode::Solar) return p != 7 && (p != 6 || s.nirEnabled);
    if (p == 3) return s.uvcEnabled;
    if (p == 6) return s.nirEnabled;
    return true;
  };
  for (int p = 1; p <= 8; ++p) {
    if (!shown(p)) continue;
    const double value = (s.mode != MonitorMode::Solar && p == 7) ? TeMinutes(m) : m.pos[p];
    cv.Text(x(p), 11, ValueText(value));
  }
  if (s.mode == MonitorMode::Solar) {
    cv.Text(x(7), 11, std::string(" ") + (m.overall >= 4 ? 'D' : ClassLetter(m.overall)) + " ");
  }
  cv.SetFont(graph::Font{0, false, graph::kBlack});
  for (int p = 1; p <= 8; ++p) {
    if (p == 6 && !cap.showPowerVir) continue;
    cv.Text(x(p), 40, cap.columns[p]);
    std::string below = cap.below[p];
    if (s.mode == MonitorMode::Solar && p <= 6) {
      // Shares and classes are indexed by band from 0, the positions from 1, so column 1 reads
      // entry 0.
      below = common::FormatFixed(m.share[p - 1], 2, 1) + "% " + ClassLetter(m.cls[p - 1]);
    }
    cv.Text(x(p), 58, below);
  }
}

void LightMonitorSaveSample(LightMonitorApplication& app) {
  auto& st = app.ctx.state;
  auto id = AskSampleId(app.ctx.dialogs, app.ids);
  if (!id) return;
  const bool solar = app.settings.mode == MonitorMode::Solar;
  const bool micro = st.UwattScale != 1;
  std::string record;
  LogRecord fields;
  if (solar) {
    const std::string unit = UnitText(micro, st.Radiometric.WattFluxCal);
    record = SolarRecord(app.host.DateTimeText(), PadSampleId(*id), app.values, unit);
    fields = SolarLogRecord(app.values, unit);
  } else {
    EffectiveSegments seg;
    // The segments come from the spectrum at the moment of saving, without smoothing. In the other
    // modes they stay at their defaults, and the record functions do not read them.
    if (app.settings.mode == MonitorMode::UvEurope && app.settings.effective) {
      const int ch = st.CurrentChannel;
      NmTable v;
      // 250 to 400 nm is exactly the span the segments integrate.
      v.Sample(250, 400, [&st, ch](int nm) {
        return static_cast<double>(instrument::ValueAtWavelength(st, ch, static_cast<float>(nm)));
      });
      seg = ComputeEffectiveSegments(v);
    }
    record = UvRecord(app.host.DateTimeText(), PadSampleId(*id), app.values, app.settings,
                      UnitText(micro, false), seg);
    fields = UvLogRecord(app.values, app.settings, UnitText(micro, false), seg);
  }
  fields.sampleId = *id;
  fields.channel = st.CurrentChannel;
  // A failed write ends in an error box, so the exception does not leave the handler and the
  // window stays open.
  try {
    AppendLogLine(app.host.DataFolder() / (solar ? "SolarData.log" : "UVData.log"), record, fields);
  } catch (const std::exception& e) {
    app.ctx.dialogs.ShowError(e.what());
  }
}

void LightMonitorDataLogClick(LightMonitorApplication& app) {
  app.shared.LogViewer.LogKind = app.settings.mode == MonitorMode::Solar ? 3 : 4;
  app.host.ShowLogViewer();
}

}  // namespace veridan::applications::lightmon
