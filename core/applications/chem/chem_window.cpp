// The concentration window's handlers.
#include "core/applications/chem/chem_window.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"
#include "core/applications/common/log_writer.h"
#include "core/instrument/wavelength.h"
#include "core/state/measurement_mode.h"

namespace veridan::applications::chem {

namespace fs = std::filesystem;
using common::FormatFixed;
using platform::DialogResult;
using platform::MessageKind;

namespace {

// Wavelengths at or below this count as not set: ChemActivate then skips its range check, and
// DoChem neither reads a point nor computes a concentration.
constexpr float kLowestWave = 190;

std::string RangeError(const std::string& name, float wave) {
  return "Spectrometer range does not cover\rmethod (" + name + ") wavelength at " +
         FormatFixed(wave, 4, 1) + "nm";
}

// Looks only at the two end pixels, so it relies on wavelengths rising with the pixel number. A
// `firstPixel` of 15 instead of 1 refuses a wavelength that only the first few pixels reach.
bool Covers(const state::InstrumentState& st, int channel, int firstPixel, float wave) {
  return !(instrument::PixelWavelength(st, channel, firstPixel) > wave) &&
         instrument::PixelWavelength(st, channel, kLastPixel) >= wave;
}

// The coefficients, wavelength and points stay in the method. Clearing MethodReady is what stops
// DoChem using them, and the empty name makes ChemActivate check the range instead of asking about
// a restart.
void NoMethod(ChemApplication& app) {
  app.method.MethNAME.clear();
  app.method.MethCNT = 1;
  app.ConcentrationShown = false;
  app.MethodReady = false;
  app.fields.name.clear();
}

void ShowItem(ChemApplication& app) {
  app.fields.concentration = Fixed54(app.method.MethC[app.Item]);
  app.fields.spectro = Fixed54(app.method.MethV[app.Item]);
}

// Counterpart of ShowItem for the point at Item. The wavelength is taken along because one field
// serves all points.
void StoreItem(ChemApplication& app) {
  app.method.MethWAVE = FieldValue(app.fields.wave);
  app.method.MethC[app.Item] = FieldValue(app.fields.concentration);
  app.method.MethV[app.Item] = FieldValue(app.fields.spectro);
}

void DrawText(ChemApplication& app, const std::string& text) {
  if (!app.view) return;
  auto& cv = app.view->Canvas();
  // The result is drawn in a larger font; the window's own font comes back afterwards.
  cv.SetBrush(graph::kWhite, true);
  cv.SetFont(graph::Font{14, true, graph::kBlack});
  cv.Text(18, 11, text);
  cv.SetFont(graph::Font{0, false, graph::kBlack});
  app.view->CanvasChanged();
}

// Overwrites the current acquisition settings with those saved beside the method. The measurement
// mode is only handed back in `targetMode`, since the caller must first make its captures in scope
// mode; a mode out of range leaves the caller's value alone.
void ApplySetup(ChemApplication& app, const fs::path& file, int& targetMode) {
  auto& st = app.ctx.state;
  const MethodSetup s = ReadMethodSetup(file);
  // Settings outside what the instrument takes are not passed on; the current ones stay.
  const int rate = s.DataSampleFreq >= 1 ? s.DataSampleFreq : st.IntegrationMs;
  if (st.SpectroType > 0 && s.XTrate >= 0 && s.XTrate <= 2 && app.instrument) {
    app.instrument->SetTimingLevel(s.XTrate);
  }
  st.IntegrationMs = rate;
  if (app.instrument) app.instrument->Rate(rate);
  st.ScansToAverage = std::max(1, s.ScansToAvg);
  st.BoxcarLevel = std::max(0, s.PixSmoothing);
  st.TempCompensation = s.TempComp;
  // The scan timer follows the integration time: a saved DataSampleFreq of 20 gives 20 for both,
  // while 0 keeps the present integration time and sets the timer to that.
  st.TimerIntervalMs = rate;
  if (app.instrument) {
    app.instrument->SetScanTimerInterval(rate);
    app.instrument->Update(st.ScansToAverage, st.BoxcarLevel, st.TempCompensation);
  }
  st.DerivativeOrder = std::clamp(s.DiffMode, 0, 2);
  if (s.SpectroMode >= state::ModeScope && s.SpectroMode <= state::ModeRadiometric) {
    targetMode = s.SpectroMode;
  }
  st.MmoleMode = s.umoles;
  st.LuxMode = s.lux;
  st.PersistLevel = std::max(0, s.Persist);
  st.SavGolLevel = std::max(0, s.SavGol);
  if (app.instrument) app.instrument->CommandStateChanged();
}

}  // namespace

void ChemDorMethods1Click(ChemApplication& app) {
  auto& st = app.ctx.state;
  st.ActiveApplications.Chem = true;
  if (app.windows) app.windows->ShowChemModal();
  st.ActiveApplications.Chem = false;
}

void ShowMethodFields(ChemApplication& app) {
  const auto& m = app.method;
  app.fields.name = m.MethNAME;
  app.fields.wave = FormatFixed(m.MethWAVE, 5, 1);
  app.fields.a = Fixed54(m.MethA);
  app.fields.b = Fixed54(m.MethB);
  app.fields.r = Fixed54(m.MethR);
  ShowItem(app);
}

void ChemCreate(ChemApplication& app) {
  ShowMethodFields(app);
}

// A method that has a name leads to the question alone, whatever the answer, because
// OpenMethodClick does its own range check. Without a name, only the wavelength left in the method
// is checked, against the current channel.
void ChemActivate(ChemApplication& app) {
  auto& st = app.ctx.state;
  if (!app.method.MethNAME.empty()) {
    const auto answer =
        app.ctx.dialogs.Message(MessageKind::Confirmation, "",
                                "Re-starting [" + app.method.MethNAME + "] - Open new method ?",
                                platform::kYes | platform::kNo);
    if (answer == DialogResult::Yes) OpenMethodClick(app);
    return;
  }
  if (app.method.MethWAVE > kLowestWave && !Covers(st, st.CurrentChannel, 1, app.method.MethWAVE)) {
    app.ctx.dialogs.ShowError(RangeError(app.method.MethNAME, app.method.MethWAVE));
    app.MethodReady = false;
  }
}

// Loads a method in a fixed order: read, range check, optional set-up, dark and zero captures in
// scope mode, then the target mode. MethodReady is down from the start and raised only at the end,
// so DoChem computes no concentration from a half-loaded method.
void OpenMethodClick(ChemApplication& app) {
  auto& ctx = app.ctx;
  auto& st = ctx.state;
  app.MethodReady = false;
  const auto file =
      ctx.dialogs.OpenFile("Load ChemDor METHOD...", ctx.installDir, "ChemDor Method (*.MTD)");
  std::error_code ec;
  // Cancelling the dialog also drops the method that was loaded before, as does every other early
  // return here.
  if (!file || !fs::exists(*file, ec)) {
    NoMethod(app);
    return;
  }
  // Read into a local so that app.method is replaced only once the file has been read and its
  // wavelength found in range.
  Method m;
  std::vector<std::string> problems;
  try {
    m = ReadMethodFile(*file, &problems);
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
    NoMethod(app);
    return;
  }
  // With several channels the check uses index 0 rather than the current channel; DoChem then
  // checks the current channel itself on each call.
  const int ch = st.Multigraph ? 0 : st.CurrentChannel;
  if (!Covers(st, ch, 15, m.MethWAVE)) {
    ctx.dialogs.ShowError(RangeError(m.MethNAME, m.MethWAVE));
    NoMethod(app);
    return;
  }
  app.method = m;
  int targetMode = st.MeasurementMode;
  const auto setup = ctx.dialogs.Message(MessageKind::Confirmation, "",
                                         "Apply method environment setup [default=Yes] ?",
                                         platform::kYes | platform::kNo);
  if (setup == DialogResult::Yes) {
    try {
      ApplySetup(app, *file, targetMode);
    } catch (const std::exception& e) {
      ctx.dialogs.ShowError(e.what());
    }
  }
  // Must come before ShowMethodFields, which fills the point fields from whichever Item is
  // selected.
  app.Item = 1;
  ShowMethodFields(app);
  state::SetMeasurementMode(ctx, state::ModeScope);
  ctx.Repaint();
  if (ctx.dialogs.Message(MessageKind::Confirmation, "", "Can we take new DARK reference now ?",
                          platform::kOk | platform::kCancel) == DialogResult::Ok &&
      app.instrument) {
    app.instrument->DarkCapture();
  }
  // A method bound for radiometric mode is not asked for a zero reference.
  if (targetMode != state::ModeRadiometric &&
      ctx.dialogs.Message(MessageKind::Confirmation, "", "Can we take new ZERO reference now ?",
                          platform::kOk | platform::kCancel) == DialogResult::Ok &&
      app.instrument) {
    app.instrument->ReferenceCapture();
  }
  state::SetMeasurementMode(ctx, targetMode);
  ctx.Repaint();
  app.MethodReady = true;
  app.ConcentrationShown = true;
}

// Works as a toggle: the first click starts editing at point 1, the second saves. Leaving edit
// mode makes the method ready even if the file dialog was cancelled, so the fitted line can be
// used without being written.
void EditMethodClick(ChemApplication& app) {
  if (!app.EditMode) {
    app.EditMode = true;
    app.ConcentrationShown = false;
    app.Item = 1;
    ShowItem(app);
    return;
  }
  app.EditMode = false;
  SaveMethod(app);
  app.MethodReady = true;
  app.ConcentrationShown = true;
}

// The fields are stored before Item moves, or the typed values would be lost. Item stays within 1
// to kMaxPoints, so stepping back from 1 shows point 1 again.
void ItemStep(ChemApplication& app, int direction) {
  if (!app.EditMode) return;
  StoreItem(app);
  app.Item = std::clamp(app.Item + (direction > 0 ? 1 : -1), 1, kMaxPoints);
  ShowItem(app);
}

// Takes the fields into the method, fits the line through its points, then offers to write the
// file. With no points it stops early and the typed A, B and R stand; with points the fit replaces
// them.
void SaveMethod(ChemApplication& app) {
  auto& ctx = app.ctx;
  auto& st = ctx.state;
  auto& m = app.method;
  m.MethWAVE = FieldValue(app.fields.wave);
  m.MethA = FieldValue(app.fields.a);
  m.MethB = FieldValue(app.fields.b);
  m.MethR = FieldValue(app.fields.r);
  m.MethC[app.Item] = FieldValue(app.fields.concentration);
  m.MethV[app.Item] = FieldValue(app.fields.spectro);
  const int n = CountPoints(m);
  app.LastPointCount = n;
  if (n == 0) return;
  const LineFit fit = FitLine(m, n);
  m.MethA = fit.A;
  m.MethB = fit.B;
  m.MethR = fit.R;
  m.MethCNT = n;
  ShowMethodFields(app);
  ctx.dialogs.ShowInformation("Method cal points = " + std::to_string(n) + "\r" +
                              "Linear Correlation Coeff R = " + ShortestFloat(m.MethR));
  std::optional<fs::path> file;
  {
    // The block limits the hold to the file dialog; it is released before the result is examined,
    // on cancel too.
    state::ScanBusyHold busy(st);
    file = ctx.dialogs.SaveFile("Save ChemDor METHOD...", ctx.installDir, "ChemDor METHOD (*.MTD)");
  }
  if (!file) return;
  if (!file->has_extension()) file->replace_extension(".MTD");
  // These are the settings ApplySetup reads back, so a setting added here needs its counterpart
  // there. DataSampleFreq carries the integration time.
  MethodSetup s;
  s.XTrate = st.XTimingLevel;
  s.DataSampleFreq = st.IntegrationMs;
  s.ScansToAvg = st.ScansToAverage;
  s.PixSmoothing = st.BoxcarLevel;
  s.TempComp = st.TempCompensation;
  s.DiffMode = st.DerivativeOrder;
  s.SpectroMode = st.MeasurementMode;
  s.umoles = st.MmoleMode;
  s.lux = st.LuxMode;
  s.Persist = st.PersistLevel;
  s.SavGol = st.SavGolLevel;
  try {
    WriteMethodFile(*file, m, n, s);
  } catch (const std::exception& e) {
    ctx.dialogs.ShowError(e.what());
    return;
  }
  // The name changes only after a successful write; after a failure the method keeps its fitted
  // values under the old name.
  m.MethNAME = MethodNameFromFile(*file);
  app.fields.name = m.MethNAME;
  app.host.PlaySound("kvds.wav");
}

// The button has two roles. In edit mode it only raises ReadRequest, and the next DoChem call that
// can serve it takes the reading; otherwise it logs the latest concentration.
void SaveSampleClick(ChemApplication& app) {
  if (app.EditMode) {
    app.ReadRequest = true;
    return;
  }
  auto id = AskSampleId(app.ctx.dialogs, app.ids);
  if (!id) return;
  const std::string line = PadSampleId(*id) + ": " + app.ConcText + "%  " + app.method.MethNAME +
                           ".MTD " + app.host.DateTimeText();
  // The record takes the smoothed number and the text line its formatted form, both left by the
  // same DoChem pass.
  LogRecord fields = ConcentrationLogRecord(app.Smoothed, app.method);
  fields.sampleId = *id;
  fields.channel = app.ctx.state.CurrentChannel;
  try {
    AppendLogLine(app.host.DataFolder() / "ChemData.log", line, fields);
  } catch (const std::exception& e) {
    app.ctx.dialogs.ShowError(e.what());
  }
}

void ChemDataLogClick(ChemApplication& app) {
  app.shared.LogViewer.LogKind = 1;
  app.host.ShowLogViewer();
}

// In edit mode it serves a pending read request and computes nothing; otherwise it turns the value
// at the method's wavelength into a concentration and draws it.
void DoChem(ChemApplication& app) {
  auto& st = app.ctx.state;
  auto& m = app.method;
  const int ch = st.CurrentChannel;
  if (st.Multigraph && !Covers(st, ch, 15, m.MethWAVE)) return;
  if (app.EditMode) {
    m.MethWAVE = FieldValue(app.fields.wave);
    // The request stays raised until the wavelength field holds a usable value, so a click made
    // too early is served later.
    if (app.ReadRequest && m.MethWAVE > kLowestWave) {
      app.ReadRequest = false;
      m.MethV[app.Item] = instrument::ValueAtWavelength(st, ch, m.MethWAVE);
      app.fields.spectro = Fixed54(m.MethV[app.Item]);
      // Cutting to five characters drops digits without rounding again: 12.3456 is formatted as
      // 12.346 and drawn as 12.34.
      DrawText(app, " " + FormatFixed(m.MethV[app.Item], 5, 3).substr(0, 5) + "  ");
    }
    return;
  }
  // Requiring a positive slope rules out division by zero below. Written as a negated condition,
  // it also turns away a NaN slope or wavelength.
  if (!(m.MethB > 0 && m.MethWAVE > kLowestWave && app.MethodReady)) return;
  const float v = instrument::ValueAtWavelength(st, ch, m.MethWAVE);
  // Inverts the calibration line, value = A + B * concentration. With A = 0.1 and B = 0.5, a value
  // of 0.6 gives 1.0, and 0.05 gives -0.1, which becomes 0.
  float conc = (v - m.MethA) / m.MethB;
  // Done before smoothing because Smoothed is fed back on each call, where a NaN could linger in
  // later results.
  if (conc < 0 || !std::isfinite(conc)) conc = 0;
  app.Smoothed = SmoothConcentration(app.Smoothed, conc, st.PersistLevel);
  app.ConcText = ConcentrationText(app.Smoothed);
  DrawText(app, " " + app.ConcText + " ");
}

}  // namespace veridan::applications::chem
