// The chemometric analyzer's handlers.
#include "core/applications/chemometrics/analyzer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include "common/append_fixed.h"
#include "common/ini_file.h"
#include "common/number_format.h"
#include "common/text.h"
#include "core/applications/common/sample_id.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"
#include "core/state/measurement_mode.h"

namespace veridan::applications::chemometrics {

namespace fs = std::filesystem;
using common::FormatFixed;
using platform::DialogResult;
using platform::MessageKind;

namespace {

// Runs the chemometric analyzer window: it loads a PLS model into a toolbox library, sends it
// spectra as script text and shows the component values it answers. Activation starts the toolbox,
// applies the model's settings file and zooms to the model's wavelengths; DoCM then turns the
// current spectrum into values on each call. The handlers steer DoCM through shared flags and
// times (PredictionEnabled, WaitDone, DisplayHeld, RunMark) and through label2 and button5, whose
// wording is tested as state. Changing the model or its settings means copying files onto
// KVModel.mat and KVModel.ini, which LoadModel and Activate then read.
constexpr const char* kPrompt = "> save white ref or Run";
constexpr const char* kSetup = "Setup";
// Bounds both the axis check in ModelQueries and the loop in BuildPredictionCommand, so a model
// cannot ask for an endless command text.
constexpr int kMaxSentPoints = 100000;

bool Exists(const fs::path& p) {
  // With an error_code, a path that cannot be examined counts as absent instead of throwing.
  std::error_code ec;
  return fs::exists(p, ec);
}

void CopyOver(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  // Throwing stops the calling handler before it loads or applies a file that was not replaced.
  if (ec) throw std::runtime_error("Cannot copy " + from.string() + " to " + to.string());
}

std::string Trim(const std::string& s) {
  return std::string(common::Trim(s));
}

// The whole trimmed text must be the number, so "2.5 nm" and an empty answer both give nullopt.
// from_chars ignores the locale, so the decimal sign is always a point.
std::optional<double> ToNumber(const std::string& text) {
  const std::string s = Trim(text);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Accepts "3" but refuses "3.0", which ModelQueries then treats as a component count of 0.
std::optional<int> ToInteger(const std::string& text) {
  const std::string s = Trim(text);
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// A toolbox refusal is shown below the program's own message, so the user sees why.
void ModelError(AnalyzerApplication& app, const std::string& text, const std::string& answer) {
  const std::string a = Trim(answer);
  // Only an answer that begins with "error:" after trimming is appended; for other unexpected
  // answers the user sees the plain message alone.
  app.ctx.dialogs.ShowError(a.rfind("error:", 0) == 0 ? text + "\r\r" + a : text);
}

// Without a library the answer is empty, which fails the type check in ModelQueries and holds no
// marker for ParsePredictionNumbers.
std::string Ask(AnalyzerApplication& app, const std::string& command) {
  return app.library ? app.library->Issue(command) : std::string();
}

// The model queries shared by the toolbox start and LoadModel.
bool ModelQueries(AnalyzerApplication& app) {
  // This assignment goes with the first three questions and leaves the variable model in the
  // toolbox. The range and axis questions further down use that variable without assigning it, so
  // they have to come later.
  const std::string model = "model=" + ScriptPath(ModelFile()) + ";";
  const std::string type = Ask(app, ":plain;" + model + "model.modeltype;");
  if (Trim(type) != "PLS") {
    app.ModelNotPls = true;
    ModelError(app, "Not a PLS model", type);
    return false;
  }
  app.ModelNotPls = false;
  const std::string count = Ask(app, ":plain;" + model + "model.datasource{2}.include_size(2);");
  app.ComponentCount = ToInteger(count).value_or(0);
  // At most six components fit the label fields, and T2 and Q, kept at n + 1 and n + 2, then reach
  // index 8 at the highest.
  if (app.ComponentCount < 1 || app.ComponentCount > 6) {
    ModelError(app, "Model #components ERROR", count);
    return false;
  }
  // All six are cleared first, so a model with fewer components does not keep labels of the
  // previous one.
  for (int i = 1; i <= 6; ++i) app.ComponentLabels[i].clear();
  std::string labels = Ask(app, ":plain;" + model + "model.detail.label{2,2};");
  for (int i = 1; i <= app.ComponentCount; ++i) {
    // A label keeps its line feed, which is why the log code trims it. For two components the
    // answer "Fat", line feed, "Water" gives label 1 with its line feed and label 2 as the rest;
    // an answer that runs out early leaves the remaining labels empty.
    const auto lf = labels.find('\n');
    if (lf == std::string::npos) {
      app.ComponentLabels[i] = labels;
      labels.clear();
      continue;
    }
    app.ComponentLabels[i] = labels.substr(0, lf + 1);
    labels.erase(0, lf + 1);
  }
  for (int i = 1; i <= 6; ++i) app.window.labels[i] = app.ComponentLabels[i];
  const std::string range =
      Ask(app,
          ":plain;j=model.datasource{1}.include_size(2);first=model.detail.includ{2}(1);"
          "last=model.detail.includ{2}(j);model.detail.axisscale{2}(first);"
          "model.detail.axisscale{2}(last)");
  // "900 1700" splits into 900 and 1700. With no blank lastText stays empty and the check below
  // refuses it.
  const auto blank = range.find(' ');
  const std::string firstText = range.substr(0, blank);
  const std::string lastText = blank == std::string::npos ? std::string() : range.substr(blank + 1);
  const std::string a1 = Ask(app, ":plain;model.detail.axisscale{2}(1)");
  const std::string a2 = Ask(app, ":plain;model.detail.axisscale{2}(2)");
  // An answer that is not a number leaves the model unloaded with the conversion message,
  // rather than ending the program.
  for (const std::string* t : {&firstText, &lastText, &a1, &a2}) {
    if (!ToNumber(*t)) {
      ModelError(app, "'" + Trim(*t) + "' is not a valid floating point value", *t);
      return false;
    }
  }
  app.ModelFirstNm = static_cast<float>(*ToNumber(firstText));
  app.ModelLastNm = static_cast<float>(*ToNumber(lastText));
  // The step is the distance between the first two axis entries, so an axis of 900, 902, 904 gives
  // 2, and that spacing is used for the whole range.
  app.ModelStepNm = static_cast<float>(*ToNumber(a2) - *ToNumber(a1));
  // A step that does not advance would make the wavelength list endless.
  if (!(app.ModelStepNm > 0) || !(app.ModelLastNm >= app.ModelFirstNm) ||
      (app.ModelLastNm - app.ModelFirstNm) / app.ModelStepNm > kMaxSentPoints) {
    // The step and order tests are negated so that a NaN ends up here as well. An axis from 900 to
    // 1700 nm with step 2 makes 400 steps, far below the limit.
    app.ctx.dialogs.ShowError("Model wavelength axis ERROR");
    return false;
  }
  app.ModelMode = 2;
  if (app.instrument) app.instrument->SetMenuEnabled(true);
  app.PredictionEnabled = true;
  return true;
}

// The result serves DoCM as the number of the last pixel when it looks up where the detector's
// wavelengths end.
int DetectorPixels(int detectorType) {
  switch (detectorType) {
    case 2:
    case 4:
    case 6:
      return 1024;
    case 5:
      return 512;
    default:
      return 2048;
  }
}

// Takes the absolute value of the sum, not a sum of absolute values, so noise around zero cancels
// out. DoCM and Button3Click take 0.1 or less as a blank. The caller must have checked
// WorkSpectrum.
float BlankSum(const state::InstrumentState& st) {
  double sum = 0;
  for (int i = 20; i <= 500; ++i) sum += (*st.WorkSpectrum)[i];
  return static_cast<float>(std::abs(sum));
}

float DrawnValue(const AnalyzerApplication& app, int j) {
  float v = app.ShownPredictions[j];
  // The offset exists on the screen only: a first component of 5.0 is drawn as 11.0 and one of
  // 10.0 as 22.0, while ShownPredictions, and with it the log, keeps 5.0 and 10.0.
  if (j == 1 && app.LcDataMode) v += v < 9.1f ? 6.0f : 12.0f;
  return v;
}

void Activate(AnalyzerApplication& app) {
  // Clearing the flag makes AnalyzerActivate repeat its first-time part, which is how a replaced
  // settings file takes effect. The toolbox is not started again while ToolboxStarted is set.
  app.FirstActivationDone = false;
  AnalyzerActivate(app);
}

std::optional<int> AskInteger(AnalyzerApplication& app, const std::string& caption,
                              const std::string& current) {
  // The range test keeps the cast to int below from changing the number.
  const auto v = platform::AskInteger(app.ctx.dialogs, caption, current, current, [](long long n) {
    return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
  });
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace

fs::path EvriFolder() {
  return platform::DriveRootFolder("EVRI");
}
fs::path ModelFile() {
  return EvriFolder() / "KVModel.mat";
}
fs::path ModelSettingsFile() {
  return EvriFolder() / "KVModel.ini";
}

fs::path ToolboxLibraryPath(const AnalyzerApplication& app) {
  const fs::path app1 = EvriFolder() / "Solo_Predictor" / "application";
  // The first existing file wins: runtime before app_bin, and both before the fallback list. An
  // empty path tells StartToolbox that nothing was found.
  for (const fs::path& p :
       {app1 / "runtime" / "libplstoolbox.so", app1 / "app_bin" / "libplstoolbox.so"}) {
    if (Exists(p)) return p;
  }
  for (const auto& p : app.fallbackLibraries) {
    if (Exists(p)) return p;
  }
  return {};
}

std::string ScriptPath(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    out += c;
    // A quote inside a script string is written twice, so a folder named it's becomes 'it''s'; a
    // single one would end the string early.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

void ChemometricPredictor1Click(AnalyzerApplication& app) {
  auto& st = app.ctx.state;
  if (app.windows) app.windows->HideModeless();
  // The flag is set before the modal call and cleared as soon as that call returns.
  st.ActiveApplications.Chemometric = true;
  if (app.windows) app.windows->ShowAnalyzerModal();
  st.ActiveApplications.Chemometric = false;
}

void AnalyzerCreate(AnalyzerApplication& app) {
  app.PredictionEnabled = false;
  if (app.instrument) app.instrument->SetMenuEnabled(Exists(ModelFile()));
  // Without a settings file the window keeps its defaults and none of the edition set-up below
  // runs.
  if (!Exists(ModelSettingsFile())) return;
  common::IniFile ini(ModelSettingsFile());
  const std::string oem = ini.ReadString(kSetup, "OEMname", "");
  // A name that is already set wins over the one in the file.
  if (!oem.empty() && app.OemName.empty()) app.OemName = oem;
  auto& w = app.window;
  if (!app.AnalyzerOemMode()) {
    w.extractsVisible = w.lcDataVisible = w.strainVisible = false;
    const fs::path picture = platform::ResolveFile(app.ctx.installDir, "veridanard.bmp");
    w.image1Visible = Exists(picture);
    w.image1File = w.image1Visible ? picture : fs::path();
    return;
  }
  w.caption = "Verdalyte ChemoMetric Analyzer";
  w.mainTitle = "Verdalyte Analyzer";
  w.icon = platform::ResolveFile(app.ctx.installDir, "verdalyte.bmp");
  // The edition's own picture in Image1, whose click starts the instrument calibration.
  w.image1Visible = Exists(w.icon);
  w.image1File = w.image1Visible ? w.icon : fs::path();
  const fs::path list = StrainListFile();
  w.strains = BuiltInStrains();
  if (Exists(list)) {
    std::ifstream in(list);
    std::string line;
    // An existing list replaces the built-in strains completely, so an empty file leaves none to
    // choose from.
    w.strains.clear();
    while (std::getline(in, line)) {
      line = Trim(line);
      if (!line.empty()) w.strains.push_back(line);
    }
  }
  // unique removes only neighbouring duplicates, so the sort has to come first.
  std::sort(w.strains.begin(), w.strains.end());
  w.strains.erase(std::unique(w.strains.begin(), w.strains.end()), w.strains.end());
  SeedStrainPictures(app);
}

void StartToolbox(AnalyzerApplication& app) {
  if (app.ToolboxStarted) return;
  // Hidden and system folder attributes have no counterpart here.
  if (!Exists(ModelFile())) return;
  const fs::path lib = ToolboxLibraryPath(app);
  auto& d = app.ctx.dialogs;
  if (lib.empty() || !app.loader) {
    app.PredictionEnabled = false;
    d.ShowError("Chemometrics toolbox NOT found");
    return;
  }
  ToolboxLoadError error = ToolboxLoadError::None;
  app.library = app.loader->Load(lib, error);
  if (!app.library) {
    switch (error) {
      case ToolboxLoadError::NoStart:
        d.ShowError("CMMevristart @ ERROR");
        break;
      case ToolboxLoadError::NoIssue:
        d.ShowError("CMMissuecmd @ ERROR");
        break;
      default:
        d.ShowError("Chemometrics LoadLibrary ERROR");
        break;
    }
    return;
  }
  const fs::path settings = EvriFolder() / "Solo_Predictor" / "default.xml";
  if (app.library->Start("solo_predictor -loadsettings \"" + settings.string() + "\"") != 0) {
    d.ShowError("Chemometrics FAILs to start = default.xml");
    // A library that would not start is dropped, so the next LoadModel tries a full start instead
    // of querying it.
    app.library.reset();
    return;
  }
  if (ModelQueries(app)) app.ToolboxStarted = true;
}

bool LoadModel(AnalyzerApplication& app) {
  // Prediction goes off first and ModelQueries turns it on only at its end, so a model that fails
  // to load is not used.
  app.PredictionEnabled = false;
  if (!app.library) {
    // StartToolbox runs the model queries itself, so this branch must not repeat them.
    StartToolbox(app);
    if (app.view) app.view->CanvasChanged();
    return app.ToolboxStarted && app.PredictionEnabled;
  }
  if (!ModelQueries(app)) return false;
  if (app.view) FormPaint(app);
  return true;
}

void ApplyModelSettings(AnalyzerApplication& app) {
  auto& st = app.ctx.state;
  common::IniFile ini(ModelSettingsFile());
  auto* dev = app.instrument;
  app.ModelName = ini.ReadString(kSetup, "CMRname", "QXS");
  app.ModelMode = ini.ReadInteger(kSetup, "SpectroMode", 2);
  st.XTimingLevel = ini.ReadInteger(kSetup, "XTrate", 2);
  // SetXTiming, Rate and Update are skipped while the display is frozen, but the state still takes
  // the new values.
  if (!st.DisplayFrozen && st.SpectroVer >= 1 && dev) dev->SetXTiming(st.XTimingLevel);
  st.IntegrationMs = ini.ReadInteger(kSetup, "DataSampleFreq", 100);
  if (!st.DisplayFrozen && dev) dev->Rate(st.IntegrationMs);
  st.ScansToAverage = ini.ReadInteger(kSetup, "ScansToAvg", 7);
  st.BoxcarLevel = ini.ReadInteger(kSetup, "PixSmoothing", 1);
  st.Mod32Enabled = ini.ReadBool(kSetup, "Mod32smoothing", false);
  st.TempCompensation = ini.ReadInteger(kSetup, "TempComp", 1);
  st.TimerIntervalMs = st.IntegrationMs;
  if (dev) {
    dev->SetScanTimerInterval(st.IntegrationMs);
    if (!st.DisplayFrozen) dev->Update(st.ScansToAverage, st.BoxcarLevel, st.TempCompensation);
  }
  st.DerivativeOrder = ini.ReadInteger(kSetup, "DiffMode", 0);
  if (dev) dev->SetDerivativeChecks(st.DerivativeOrder);
  st.MmoleMode = ini.ReadBool(kSetup, "umoles", false);
  st.LuxMode = ini.ReadBool(kSetup, "lux", false);
  st.PersistLevel = ini.ReadInteger(kSetup, "Persist", 0);
  // Persist sets both the smoothing and the wait in steps of 25 s, so 0 would mean no wait at all.
  if (st.PersistLevel == 0) st.PersistLevel = 1;
  st.SavGolLevel = ini.ReadInteger(kSetup, "SavGol", 0);
  app.VfailLevel = ini.ReadInteger(kSetup, "VlockQ", 59);
  app.VfailLevelExtracts = ini.ReadInteger(kSetup, "VlockQ2", 19);
  app.ContinuousDisplay = ini.ReadBool(kSetup, "VFdisp", false);
  const std::string oem = ini.ReadString(kSetup, "OEMname", "");
  if (!oem.empty() && app.OemName.empty()) app.OemName = oem;
  st.AverageDarkBaseline = false;
  if (dev) dev->SetAverageChecked(false);
}

void AnalyzerActivate(AnalyzerApplication& app) {
  auto& ctx = app.ctx;
  auto& st = ctx.state;
  if (!app.FirstActivationDone) {
    std::error_code ec;
    fs::remove(ctx.installDir / "QXUpdateloader.bat", ec);
    StartToolbox(app);
    // Settings are applied only over a model that passed ModelQueries, and after it, because
    // ModelQueries sets ModelMode to 2 and SpectroMode from the file has to replace that.
    if (app.PredictionEnabled && Exists(ModelSettingsFile())) {
      try {
        ApplyModelSettings(app);
      } catch (const std::exception& e) {
        ctx.dialogs.ShowError(e.what());
      }
    }
    // The OEM edition's instrument correction comes back from its file at the first start.
    const fs::path cal = platform::ResolveFile(ctx.installDir, "KVverCAL.cal");
    // A file the reader refuses leaves the correction off rather than applying what it held.
    if (app.AnalyzerOemMode() && !st.AbsorbanceCorrectionOn && Exists(cal) && st.AuxSpectrum &&
        st.WorkSpectrum && app.instrument && app.instrument->ReadSpectrum(cal)) {
      for (std::size_t i = 0; i < st.AuxSpectrum->size(); ++i) {
        const float v = (*st.WorkSpectrum)[i];
        (*st.AuxSpectrum)[i] = v == 0.0f ? 1.0f : v;
      }
      st.AbsorbanceCorrectionOn = true;
      app.window.staticText2 = "+";
      app.instrument->QuietSnapshotCommand();
      app.PredictionEnabled = true;
    }
    app.FirstActivationDone = true;
  }
  // Everything from here on runs at every activation, so a mode, zoom or scale changed in the
  // meantime returns to what the model needs.
  state::SetMeasurementMode(ctx, app.ModelMode);
  const int c = st.Multigraph ? 0 : st.CurrentChannel;
  // The limits keep a model range that reaches beyond the detector within the existing pixels.
  st.ZoomStart = std::max(0, instrument::WavelengthPixel(st, c, app.ModelFirstNm));
  st.ZoomEnd = std::min(kLastPixel, instrument::WavelengthPixel(st, c, app.ModelLastNm));
  st.ZoomWidth = st.ZoomEnd - st.ZoomStart;
  st.CursorPixel = st.ZoomWidth / 2;
  st.Zoomed = true;
  st.ChannelIntegrationMs[st.CurrentChannel] = st.IntegrationMs;
  // The clamp keeps an unexpected mode from indexing outside entries 0 to 6.
  st.YMaxByMode[std::clamp(st.MeasurementMode, 0, 6)] = 1.5;
  st.AutoScaleOn = true;
  if (app.instrument) app.instrument->SetZoomButtonImage(8);
  st.YRangeSet = true;
  st.YTop = 1.1;
  st.YBottom = -0.1;
  ctx.Repaint();
  if (app.instrument) app.instrument->RepaintMainAndStatus();
  if (st.DisplayFrozen) {
    app.PredictionEnabled = true;
  } else {
    // On a live display this text holds back the verdict in DoCM: neither the Vfails warning nor
    // the countdown appears until a handler such as Button5Click has cleared it.
    app.window.label2 = kPrompt;
  }
}

float SmoothValue(AnalyzerApplication& app, float oldValue, float newValue) {
  auto& persist = app.ctx.state.PersistLevel;
  // persist is a reference, so a 0 is corrected in the shared state and not just for this call.
  if (persist == 0) persist = 1;
  // A change within 30 % is damped and a larger one is taken at once. With persist 5, 10 followed
  // by 12 gives 11 and 10 followed by 14 gives 14; with persist 9 the same 12 moves 10 only to
  // 10.2. From an old value of 0 any positive value passes straight through.
  if (std::abs(newValue - oldValue) <= 0.3f * oldValue) {
    return oldValue + (newValue - oldValue) * (1.0f - static_cast<float>(persist) / 10.0f);
  }
  return newValue;
}

void DrawValue(AnalyzerApplication& app, int k, float v) {
  if (!app.view) return;
  // Component 1 has two decimals and the others one; the cut keeps a value with many digits inside
  // its column.
  std::string text = k == 1 ? FormatFixed(v, 6, 2).substr(0, 6) : FormatFixed(v, 5, 1).substr(0, 5);
  text += "  ";
  auto& cv = app.view->Canvas();
  cv.SetBrush(app.window.colour, true);
  // Columns are 160 apart: component 1 is drawn at 8, component 2 at 168.
  cv.Text(160 * k - 152, 80, text);
  app.view->CanvasChanged();
}

void FormPaint(AnalyzerApplication& app) {
  if (!app.view) return;
  auto& cv = app.view->Canvas();
  cv.FillRect(0, 0, cv.Width(), cv.Height(), app.window.colour);
  // DrawValue sets no font, so the large one has to be chosen before the loop and reset after it.
  cv.SetFont(graph::Font{32, true, graph::kBlack});
  for (int j = 1; j <= app.ComponentCount; ++j) DrawValue(app, j, DrawnValue(app, j));
  cv.SetFont(graph::Font{0, false, graph::kBlack});
  app.view->CanvasChanged();
}

// Reads n predictions, then T2, then Q into raw[1] to raw[n + 2], so raw needs at least n + 3
// entries. For n = 2, "12.5,3.1,0.8,1.9<" after the marker gives 12.5 and 3.1, T2 0.8 and Q 1.9. A
// piece that is not a number becomes 0, while an answer that ends early leaves the remaining
// entries as they were.
void ParsePredictionNumbers(std::string_view answer, int n, float* raw) {
  const auto marker = answer.find(")\">");
  if (marker == std::string_view::npos) return;
  std::string_view rest = answer.substr(marker + 3);
  const auto piece = [](std::string_view s) {
    s = common::Trim(s);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() ? 0.0f
                                                                            : static_cast<float>(v);
  };
  for (int i = 1; i <= n + 1; ++i) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) return;
    raw[i] = piece(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  const auto lt = rest.find('<');
  if (lt == std::string_view::npos) return;
  raw[n + 2] = piece(rest.substr(0, lt));
}

void ParsePredictionAnswer(AnalyzerApplication& app, const std::string& answer) {
  ParsePredictionNumbers(answer, app.ComponentCount, app.RawPredictions.data());
}

namespace {

constexpr std::string_view kCommandHead = "data='<obj class=\"dso\"><data class=\"numeric\">";
constexpr std::string_view kCommandAxis =
    "</data><axisscale><set><mode>2</mode><name>Wavelength (nm)</name><content "
    "class=\"numeric\">";
constexpr std::string_view kCommandModel = "</content></set></axisscale></obj>';model=";
// ParsePredictionNumbers assigns numbers by position, so the order prediction, T2, Q must not
// change here alone.
constexpr std::string_view kCommandTail = ";pred=data|model;pred.prediction;pred.T2;pred.Q;";

}  // namespace

// Joins ready-made lists with the same pieces as BuildPredictionCommand, so the same lists yield
// the same command.
std::string PredictionCommand(const std::string& values, const std::string& waves) {
  std::string out;
  out.append(kCommandHead).append(values).append(kCommandAxis).append(waves);
  out.append(kCommandModel).append(ScriptPath(ModelFile())).append(kCommandTail);
  return out;
}

// Writes into the caller's strings, so DoCM can use the same two buffers for one pass after
// another.
void BuildPredictionCommand(std::string& out, std::string& waves, float first, float step,
                            float end, int maxPoints, const std::function<float(float)>& sample) {
  out.clear();
  waves.clear();
  out.append(kCommandHead);
  int count = 0;
  // Both lists grow in the same pass, so each value stays paired with its wavelength. The end is
  // exclusive: from 899 to 1101 in steps of 2 the last point is 1099, which makes 101 points.
  for (float x = first; x < end && count < maxPoints; x += step, ++count) {
    common::AppendFixed(out, sample(x), 7, 6);
    out += ',';
    common::AppendFixed(waves, x, 4, 1);
    waves += ',';
  }
  out.append(kCommandAxis).append(waves);
  out.append(kCommandModel).append(ScriptPath(ModelFile())).append(kCommandTail);
}

// One pass predicts, judges Q against the limit, advances the wait, then smooths and draws.
// Without continuous display, prediction stops once WaitDone is set and drawing stops once
// DisplayHeld is set, so the reading stays on screen until a handler clears both flags.
void DoCM(AnalyzerApplication& app) {
  auto& ctx = app.ctx;
  auto& st = ctx.state;
  const int n = app.ComponentCount;
  if (n < 1 || n > 6 || !st.WorkSpectrum) return;
  const int ch = st.CurrentChannel;
  const int N = DetectorPixels(st.ChannelDetectorType[ch]);
  // The model's range must lie strictly inside the detector's: for a model from 900 to 1700 nm,
  // pixel 1 must be below 900 and pixel N above 1700. With Multigraph on, the pass ends without a
  // message.
  if (instrument::PixelWavelength(st, ch, 1) >= app.ModelFirstNm ||
      instrument::PixelWavelength(st, ch, N) <= app.ModelLastNm) {
    if (st.Multigraph) return;
    app.PredictionEnabled = false;
    ctx.dialogs.ShowError("Spectrometer range problem for this Model!");
  }
  auto* cv = app.view ? &app.view->Canvas() : nullptr;
  if (cv) cv->SetFont(graph::Font{32, true, graph::kBlack});
  bool failed = false;
  try {
    if (app.ContinuousDisplay || !app.WaitDone) {
      // These numbers stay in place when the answer holds no marker, because the parser then
      // writes nothing.
      app.RawPredictions[1] = 9.991f;
      app.RawPredictions[2] = 9.992f;
      app.RawPredictions[3] = 9.993f;
      // The range is widened to whole nanometres: a model from 900.4 to 1699.6 is sampled from 899
      // up to, but not including, 1701.
      BuildPredictionCommand(app.commandBuffer, app.wavesBuffer, std::trunc(app.ModelFirstNm) - 1,
                             app.ModelStepNm, std::round(app.ModelLastNm) + 1, kMaxSentPoints,
                             [&](float x) { return instrument::ValueAtWavelength(st, ch, x); });
      if (st.DisplayFrozen) {
        // A frozen spectrum does not change, so prediction ends with the second pass, counted from
        // 0. Handlers that change something set PredictionEnabled again.
        if (++app.PassCounter > 1) {
          app.PassCounter = 0;
          app.PredictionEnabled = false;
        }
      } else {
        // The reset keeps the counter clear of int overflow; its parity makes the picture blink
        // from pass to pass.
        if (++app.PassCounter > 2000000000) app.PassCounter = 0;
        app.window.image1Visible = app.PassCounter % 2 == 0 && !app.window.image1File.empty();
      }
      ParsePredictionAnswer(app, Ask(app, app.commandBuffer));
      // T2 and Q are not smoothed, and they must be copied before FitText, which reads them from
      // ShownPredictions.
      app.ShownPredictions[n + 1] = app.RawPredictions[n + 1];
      app.ShownPredictions[n + 2] = app.RawPredictions[n + 2];
      app.window.fitText = FitText(app);
    }
    const float q = app.RawPredictions[n + 2];
    const int limit = app.window.extracts ? app.VfailLevelExtracts : app.VfailLevel;
    auto& w = app.window;
    // A large Q means the spectrum fits the model badly. At a limit of 59, 59.0 still passes and
    // 59.5 fails; clearing WaitDone then keeps the prediction running.
    if (q > static_cast<float>(limit)) {
      if (w.label2 != kPrompt) {
        w.label2 = "Vfails " + FormatFixed(q, 2, 1);
        w.colour = kYellow;
        w.button5 = "Run";
        app.WaitDone = false;
      }
    } else if (st.DisplayFrozen || w.label2 != kPrompt) {
      w.label2.clear();
      if (w.extracts) {
        w.colour = kLime;
        w.button5 = "Run";
      }
      if (!st.DisplayFrozen) {
        const std::int64_t e = ctx.clock.MonotonicMs() - app.RunMark;
        // The difference is widened to 64 bits and comes from the monotonic clock, so setting the
        // system time does not shorten the wait. It is negative while Button3Click has RunMark in
        // the future.
        if (e > static_cast<std::int64_t>(st.PersistLevel) * 25000) {
          w.colour = kLime;
          // DisplayHeld is set at the end of a pass, so the reminder first comes one pass after
          // the wait is over. It then repeats with its beep until a handler clears SaveReminder or
          // the hold.
          if (!app.ContinuousDisplay && app.DisplayHeld && app.SaveReminder) {
            ctx.dialogs.Beep();
            w.label2 = "> Save data - Remove sample";
          }
          w.button5 = "Run";
          if (!app.ContinuousDisplay) app.WaitDone = true;
        } else if (w.button5 != "Run") {
          // Only a button that still reads "Wait" shows the countdown. With PersistLevel 2 the
          // wait is 50 s, so 12.3 s after RunMark the label reads "> 38".
          w.label2 = "> " + std::to_string(st.PersistLevel * 25 - e / 1000);
        }
      }
    }
    // A spectrum that sums to almost nothing counts as the blank and gives 100 for every
    // component, whatever the model answered.
    if (BlankSum(st) <= 0.1f) {
      for (int j = 1; j <= n; ++j) app.RawPredictions[j] = 100;
    }
    for (int j = 1; j <= n; ++j) {
      float& r = app.RawPredictions[j];
      // The negated test also catches NaN, which fails every comparison, so r ends up within 0 to
      // 100.
      if (!(r >= 0)) r = 0;
      if (r > 100) r = 100;
      app.ShownPredictions[j] = SmoothValue(app, app.ShownPredictions[j], r);
      if (app.ContinuousDisplay || !app.DisplayHeld) DrawValue(app, j, DrawnValue(app, j));
    }
  } catch (const std::exception&) {
    // A failed pass costs a beep; the failed flag keeps it from holding the display, and the font
    // is still reset below.
    ctx.dialogs.Beep();
    failed = true;
  }
  if (!failed && !app.ContinuousDisplay && app.WaitDone) app.DisplayHeld = true;
  if (cv) cv->SetFont(graph::Font{0, false, graph::kBlack});
}

void Button5Click(AnalyzerApplication& app) {
  auto& st = app.ctx.state;
  for (int c = 1; c <= kMaxChannels; ++c) st.DarkSpectra[c].fill(0.0f);
  app.window.staticText1.clear();
  if (st.DisplayFrozen) {
    if (app.instrument) app.instrument->SnapshotCommand();
    app.PredictionEnabled = true;
  } else {
    app.window.label2.clear();
  }
  // Clearing both flags lets DoCM predict and draw again. RunMark restarts the wait, and the
  // "Wait" text on the button is what allows the countdown to show.
  app.DisplayHeld = app.WaitDone = false;
  app.RunMark = app.ctx.clock.MonotonicMs();
  app.window.button5 = "Wait " + std::to_string(st.PersistLevel);
  if (!app.ContinuousDisplay) app.SaveReminder = true;
  if (!app.window.extracts) app.window.colour = kYellow;
}

// Clearing SaveReminder silences the beep in DoCM. The other two flags let prediction and drawing
// resume, but RunMark stays, so the wait is not restarted.
void nobeep(AnalyzerApplication& app) {
  app.window.label2.clear();
  app.SaveReminder = app.DisplayHeld = app.WaitDone = false;
}

bool dclose(AnalyzerApplication& app) {
  if (app.OemName.empty()) return true;
  const std::string saved = app.OemName;
  app.OemName.clear();
  const auto answer = app.ctx.dialogs.Message(
      MessageKind::Warning, "",
      "Restart Analyzer by selecting:\rApplications -> ChemoMetric Analyzer\r\rExit Analyzer now ?",
      platform::kYes | platform::kCancel);
  if (answer == DialogResult::Cancel) app.OemName = saved;
  return true;
}

void FormDestroy(AnalyzerApplication& app) {
  // The library is released before the model file it worked with is replaced.
  app.library.reset();
  const fs::path evri = EvriFolder();
  // After a session with extracts the KVModel1 files are copied back, so the next start finds that
  // model. Copy errors are ignored and closing goes on.
  if (app.window.extracts && Exists(evri / "KVModel1.mat")) {
    std::error_code ec;
    fs::copy_file(evri / "KVModel1.mat", ModelFile(), fs::copy_options::overwrite_existing, ec);
    if (Exists(evri / "KVModel1.ini")) {
      fs::copy_file(evri / "KVModel1.ini", ModelSettingsFile(),
                    fs::copy_options::overwrite_existing, ec);
    }
  }
}

std::string FitText(const AnalyzerApplication& app) {
  const int n = app.ComponentCount;
  if (n < 1 || n > 6) return {};
  return "T2 " + FormatFixed(app.ShownPredictions[n + 1], 1, 2) + "   Q " +
         FormatFixed(app.ShownPredictions[n + 2], 1, 2);
}

// Builds the readable entry from the same smoothed values that AnalyzerLogFields returns as
// separate fields, so the two should change together. The id "A12" is padded with seven blanks to
// 10 characters; a longer one is kept whole.
std::string LogRecord(const AnalyzerApplication& app, const std::string& id,
                      const std::string& dateTime) {
  const int n = app.ComponentCount;
  std::string padded = id;
  if (padded.size() < 10) padded.append(10 - padded.size(), ' ');
  std::string values = "% ";
  for (int j = 1; j <= n; ++j) {
    values +=
        Trim(app.ComponentLabels[j]) + " " + FormatFixed(app.ShownPredictions[j], 5, 2) + "  ";
  }
  return "> " + padded + " " + dateTime + "\r\n" + values +
         "\r\n# T2:" + FormatFixed(app.ShownPredictions[n + 1], 3, 2) +
         " Q:" + FormatFixed(app.ShownPredictions[n + 2], 3, 2) + "\r\n\r\n";
}

applications::LogRecord AnalyzerLogFields(const AnalyzerApplication& app) {
  applications::LogRecord rec;
  rec.application = "analyzer";
  const int n = app.ComponentCount;
  for (int j = 1; j <= n; ++j) {
    rec.values.push_back({Trim(app.ComponentLabels[j]), app.ShownPredictions[j], ""});
  }
  rec.values.push_back({"T2", app.ShownPredictions[n + 1], ""});
  rec.values.push_back({"Q", app.ShownPredictions[n + 2], ""});
  rec.texts.emplace_back("model", app.ModelName);
  return rec;
}

void Button1Click(AnalyzerApplication& app) {
  app.SaveReminder = false;
  const auto& w = app.window;
  const std::string tag = w.strainIndex >= 0 && w.strainIndex < static_cast<int>(w.strains.size())
                              ? w.strains[w.strainIndex]
                              : "sample";
  auto& ids = app.shared.SharedIds;
  // The tag may stand anywhere in the base name, so "sample-B" still matches "sample" and keeps
  // its count. A name without the tag is replaced and numbering restarts at 0.
  if (ids.SampleBaseName.find(tag) == std::string::npos) {
    ids.SampleBaseName = tag;
    ids.SampleCounter = 0;
  }
  const auto id = AskSampleId(app.ctx.dialogs, ids);
  // Cancelling writes nothing and leaves the display held, although the reminder is already off.
  if (!id) return;
  const fs::path file = app.host.DataFolder() / "CMData.log";
  applications::LogRecord fields = AnalyzerLogFields(app);
  fields.sampleId = *id;
  fields.channel = app.ctx.state.CurrentChannel;
  if (tag != "sample") fields.texts.emplace_back("strain", tag);
  AppendLogText(file, LogRecord(app, *id, app.host.DateTimeText()), fields);
  app.DisplayHeld = app.WaitDone = false;
}

void Button2Click(AnalyzerApplication& app) {
  app.DisplayHeld = app.WaitDone = false;
  app.shared.LogViewer.LogKind = 7;
  app.host.ShowLogViewer();
}

void Button3Click(AnalyzerApplication& app) {
  auto& ctx = app.ctx;
  auto& st = ctx.state;
  app.DisplayHeld = app.WaitDone = false;
  if (st.DisplayFrozen) return;
  // Two minutes ahead makes the elapsed time in DoCM negative, so the wait does not run out while
  // the user handles the reference. Success sets the mark to the current time.
  app.RunMark = ctx.clock.MonotonicMs() + 120000;
  app.window.label2.clear();
  app.window.colour = kLime;
  const bool extracts = app.window.extracts;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (app.instrument) app.instrument->ReferenceCommand();
    ctx.dialogs.Message(MessageKind::Information, "",
                        extracts ? "Place EMPTY slide into cuvette fixture "
                                 : "Place WHITE REF in center of light fixture ",
                        platform::kOk);
    // The reference counts as taken when the spectrum reads as blank and no capture is pending.
    // Otherwise three beeps follow and the loop tries again, four times in all.
    if (st.WorkSpectrum && BlankSum(st) <= 0.1f && !st.ReferenceCapturePending) {
      if (st.WarningMessagesOn) {
        ctx.dialogs.ShowInformation(extracts ? "Place SAMPLE slide into cuvette fixture"
                                             : "Place SAMPLE in center of light fixture");
      }
      if (!extracts) app.window.colour = kYellow;
      app.DisplayHeld = false;
      app.RunMark = ctx.clock.MonotonicMs();
      return;
    }
    for (int b = 0; b < 3; ++b) ctx.dialogs.Beep();
  }
  ctx.dialogs.ShowError("Problem saving Reference");
}

// Writes what ApplyModelSettings reads back, apart from OEMname, so a key added or renamed here
// must change there too.
void SaveModelSettings(AnalyzerApplication& app) {
  auto& st = app.ctx.state;
  common::IniFile ini(ModelSettingsFile());
  ini.WriteString(kSetup, "CMRname", app.ModelName);
  ini.WriteInteger(kSetup, "SpectroMode", app.ModelMode);
  ini.WriteInteger(kSetup, "XTrate", st.XTimingLevel);
  ini.WriteInteger(kSetup, "DataSampleFreq", st.IntegrationMs);
  ini.WriteInteger(kSetup, "ScansToAvg", st.ScansToAverage);
  ini.WriteInteger(kSetup, "PixSmoothing", st.BoxcarLevel);
  ini.WriteBool(kSetup, "Mod32smoothing", st.Mod32Enabled);
  ini.WriteInteger(kSetup, "TempComp", st.TempCompensation);
  if (app.instrument)
    app.instrument->Update(st.ScansToAverage, st.BoxcarLevel, st.TempCompensation);
  ini.WriteInteger(kSetup, "DiffMode", st.DerivativeOrder);
  ini.WriteBool(kSetup, "umoles", st.MmoleMode);
  ini.WriteBool(kSetup, "lux", st.LuxMode);
  ini.WriteInteger(kSetup, "Persist", st.PersistLevel);
  ini.WriteInteger(kSetup, "SavGol", st.SavGolLevel);
  ini.WriteInteger(kSetup, "VlockQ", app.VfailLevel);
  ini.WriteInteger(kSetup, "VlockQ2", app.VfailLevelExtracts);
  ini.WriteBool(kSetup, "VFdisp", app.ContinuousDisplay);
  // The file has to be saved before the copies below are made, or they would hold the old
  // settings.
  ini.Save();
  const fs::path evri = EvriFolder();
  if (!Exists(evri / "KVModel2.mat"))
    CopyOver(ModelSettingsFile(), evri / (app.ModelName + ".ini"));
  // CheckBox1Click puts this copy back when the user switches between the two models.
  CopyOver(ModelSettingsFile(), evri / (app.window.extracts ? "KVModel2.ini" : "KVModel1.ini"));
  app.FirstActivationDone = false;
}

void Button4Click(AnalyzerApplication& app) {
  auto& ctx = app.ctx;
  auto& st = ctx.state;
  auto& d = ctx.dialogs;
  const fs::path evri = EvriFolder();
  static const char* kModes[] = {"", "Scope", "Absorbance", "Reflectance", "", "Radiometric"};
  // The range test guards the index into six entries; mode 4 has no name and shows as blank.
  const std::string modeName =
      app.ModelMode >= 1 && app.ModelMode <= 5 ? kModes[app.ModelMode] : "";
  d.ShowInformation(
      "Details for Analyzer\r\rModel name ... " + app.ModelName + "\r" + "Components ... " +
      std::to_string(app.ComponentCount) + "\r" + "Wave  step ... " +
      FormatFixed(app.ModelStepNm, 3, 1) + "nm" + "\r" + "Model type ... " +
      (app.ModelNotPls ? "PLSDA Classification ID" : "PLS Regression %Concentration") + "\r" +
      "Spec  mode ... " + modeName);
  bool toDisplayMode = false;
  if (!Exists(evri / "KVModel2.mat") &&
      d.Message(MessageKind::Confirmation, "", "Load another model?",
                platform::kYes | platform::kNo) == DialogResult::Yes) {
    const auto file = d.OpenFile("Load new model", evri, "Chemometric model (*.MAT)");
    // Picking the file already in use ends here too, since the next step would copy KVModel.mat
    // onto itself.
    if (!file || !Exists(*file) || fs::equivalent(*file, ModelFile())) return;
    CopyOver(*file, ModelFile());
    LoadModel(app);
    // The name has to come from the chosen file, because the working copy is always called
    // KVModel.mat.
    app.ModelName = file->stem().string();
    const fs::path ini = evri / (app.ModelName + ".ini");
    if (!Exists(ini)) {
      // With no settings file for this model the handler goes on to the questions below, where the
      // user can save one; the flag skips the acid model question on the way.
      toDisplayMode = true;
    } else {
      CopyOver(ini, ModelSettingsFile());
      // The settings file is already replaced at this point. Yes applies it now, while No leaves
      // the running values as they are.
      if (d.Message(MessageKind::Warning, "", "Allow new model settings for time or avg?",
                    platform::kYes | platform::kNo) == DialogResult::Yes) {
        Activate(app);
      }
      return;
    }
  }
  if (!toDisplayMode && Exists(evri / "KVModela.mat") && !app.window.extracts) {
    const auto a =
        d.Message(MessageKind::Confirmation, "", "Load acid model on restart?\r(Ignore to forget)",
                  platform::kYes | platform::kNo | platform::kIgnore);
    std::error_code ec;
    if (a == DialogResult::Yes) {
      CopyOver(evri / "KVModela.mat", ModelFile());
      // The rename takes KVModela.mat out of the way, so the question does not come up again.
      // Unticking in CheckBox1Click renames it back.
      fs::rename(evri / "KVModela.mat", evri / "KVModel3.mat", ec);
    } else if (a == DialogResult::Ignore) {
      fs::remove(evri / "KVModela.mat", ec);
    }
  }
  const auto mode = d.Message(
      MessageKind::Confirmation, "",
      std::string("Continuously display measurement values?..[Yes]\r\ror FREEZE display after "
                  "press RUN button..[No]\r\r") +
          (app.ContinuousDisplay ? ">Currently set for continuous display"
                                 : ">Currently set to FREEZE after RUN"),
      platform::kYes | platform::kNo | platform::kAbort);
  if (mode == DialogResult::Abort) return;
  // This choice and the two values below take effect at once, so declining to save only means that
  // they are not written to the file.
  app.ContinuousDisplay = mode == DialogResult::Yes;
  const bool extracts = app.window.extracts;
  int& limit = extracts ? app.VfailLevelExtracts : app.VfailLevel;
  if (const auto v = AskInteger(
          app, extracts ? "Set Vfail level [39  0=Exit]" : "Set Vfail level [59  0=Exit]",
          std::to_string(limit))) {
    // 0 keeps the present limit, and any other entry below 2 is raised to 2.
    if (*v != 0) limit = std::max(2, *v);
  }
  if (const auto v =
          AskInteger(app, "Stabilizer 1..9(longer wait)", std::to_string(st.PersistLevel))) {
    st.PersistLevel = *v;
  }
  if (d.Message(MessageKind::Confirmation, "", "Save current settings to Model ini file?",
                platform::kYes | platform::kCancel) != DialogResult::Yes) {
    return;
  }
  if (Exists(evri / (app.ModelName + ".ini")) &&
      d.Message(MessageKind::Confirmation, "", "Model ini file already exists - ok to overwrite?",
                platform::kYes | platform::kNo) == DialogResult::No) {
    return;
  }
  SaveModelSettings(app);
  Activate(app);
}

void CheckBox1Click(AnalyzerApplication& app, bool ticked) {
  auto& st = app.ctx.state;
  const fs::path evri = EvriFolder();
  auto& w = app.window;
  if (ticked) {
    // The second model must exist before anything is changed; without it the tick is taken back.
    if (!Exists(evri / "KVModel2.mat")) {
      w.extracts = false;
      return;
    }
    w.extracts = true;
    st.AbsorbanceCorrectionOn = false;
    w.staticText2.clear();
    app.LcDataMode = false;
    w.lcData = false;
    w.lcDataVisible = false;
    CopyOver(evri / "KVModel2.mat", ModelFile());
    if (st.DisplayFrozen) app.PredictionEnabled = true;
    // The settings must be in place before the Activate call at the end, which reads them through
    // ApplyModelSettings.
    if (Exists(evri / "KVModel2.ini")) CopyOver(evri / "KVModel2.ini", ModelSettingsFile());
    LoadModel(app);
  } else {
    w.extracts = false;
    w.lcDataVisible = true;
    if (!Exists(evri / "KVModel1.mat")) return;
    CopyOver(evri / "KVModel1.mat", ModelFile());
    LoadModel(app);
    if (st.DisplayFrozen) app.PredictionEnabled = true;
    if (Exists(evri / "KVModel1.ini")) CopyOver(evri / "KVModel1.ini", ModelSettingsFile());
    std::error_code ec;
    if (Exists(evri / "KVModel3.mat")) fs::rename(evri / "KVModel3.mat", evri / "KVModela.mat", ec);
    app.ctx.dialogs.Message(MessageKind::Confirmation, "", "Exit then Restart", platform::kOk);
  }
  Activate(app);
}

void CheckBox2Click(AnalyzerApplication& app, bool ticked) {
  // With extracts on, CheckBox1Click has already cleared and hidden this choice, so a click is
  // ignored.
  if (app.window.extracts) return;
  app.window.lcData = ticked;
  app.LcDataMode = ticked;
  // DoCM switches prediction off after its passes over a frozen spectrum, so it has to be set
  // again for the changed first value to be drawn.
  if (app.ctx.state.DisplayFrozen) app.PredictionEnabled = true;
}

void Button6Click(AnalyzerApplication& app) {
  app.DisplayHeld = app.WaitDone = false;
  app.window.colour = kLime;
  std::string legend;
  if (app.instrument) legend = app.instrument->OpenCommand("ABS", 2);
  // Only a frozen display shows the legend, and it needs prediction switched on again to evaluate
  // what was opened.
  if (app.ctx.state.DisplayFrozen) {
    app.PredictionEnabled = true;
    app.window.staticText1 = legend;
  }
  app.RunMark = app.ctx.clock.MonotonicMs();
}

void Button7Click(AnalyzerApplication& app) {
  // Without continuous display the user is sent to Model Setup, and a held reading is left
  // untouched.
  if (!app.ContinuousDisplay) {
    app.ctx.dialogs.ShowError("Set <Continuous display> via Model Setup!");
    return;
  }
  app.DisplayHeld = app.WaitDone = false;
  if (app.instrument) app.instrument->SaveCommand();
  app.PredictionEnabled = true;
}

}  // namespace veridan::applications::chemometrics
