// The chemometric analyzer window's handlers: the toolbox start and model queries, the model
// settings, activation, the per-scan prediction pass with its Run/hold cycle, drawing, and the
// window's commands (sample log, white reference, model set-up, extracts and LC data, IR
// sample files). State lives in AnalyzerApplication for the whole run; the Qt window only
// shows AnalyzerWindowState and calls these.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/applications/chemometrics/toolbox_port.h"
#include "core/applications/common/application_host.h"
#include "core/applications/common/log_writer.h"
#include "core/state/context.h"

namespace veridan::applications::chemometrics {

inline constexpr graph::Colour kLime = 0x00FF00;
inline constexpr graph::Colour kYellow = 0x00FFFF;

// What the model settings and the commands do in the main program.
class AnalyzerInstrument {
 public:
  virtual ~AnalyzerInstrument() = default;
  virtual void SetXTiming(int level) = 0;
  virtual void Rate(int ms) = 0;                                      // KVDrate
  virtual void Update(int average, int smoothing, int tempComp) = 0;  // KVDupdate
  virtual void SetScanTimerInterval(int ms) = 0;
  virtual void SetDerivativeChecks(int /*order*/) {}
  virtual void SetAverageChecked(bool /*on*/) {}
  virtual void SetZoomButtonImage(int /*image*/) {}
  virtual void RepaintMainAndStatus() {}
  virtual void ReferenceCommand() {}  // Reference1Click
  virtual void SnapshotCommand() {}   // sNapshot1Click
  virtual void SaveCommand() {}       // Sample1Click
  // Open1Click with the given default extension and filter index; the loaded file's legend.
  virtual std::string OpenCommand(const std::string& /*ext*/, int /*filterIndex*/) { return {}; }
  virtual void SetMenuEnabled(bool /*enabled*/) {}
  // ReadSpectrumFile into the work spectrum (freezing the display); false when the file was
  // refused (the reader has said why).
  virtual bool ReadSpectrum(const std::filesystem::path& /*file*/) { return false; }
  // WriteSpectrumFile of the work spectrum; throws when it cannot be written.
  virtual void WriteSpectrum(const std::filesystem::path& /*file*/) {}
  // The snapshot command with QuietSnapshot set.
  virtual void QuietSnapshotCommand() { SnapshotCommand(); }
};

class AnalyzerWindows {
 public:
  virtual ~AnalyzerWindows() = default;
  virtual void ShowAnalyzerModal() = 0;
  // The start-up route of the OEM edition shows the window without holding the program.
  virtual void ShowModeless() {}
  virtual void HideModeless() {}
};

// What the window shows besides the canvas.
struct AnalyzerWindowState {
  graph::Colour colour = kLime;
  std::string button5 = "Run";
  std::string label2;
  std::array<std::string, 7> labels{};  // 1..6
  std::string staticText1, staticText2;
  bool image1Visible = true;
  std::filesystem::path image1File;
  bool extractsVisible = true, lcDataVisible = true, strainVisible = true;
  bool extracts = false;  // CheckBox1
  bool lcData = false;    // CheckBox2
  std::vector<std::string> strains;
  int strainIndex = -1;
  std::string strainText = "Strain name tag";
  // The picture of the chosen strain tag (empty: none), in Image2 on wide windows.
  std::filesystem::path strainPicture;
  bool strainPictureWide = false;
  std::string caption = "ChemoMetric Analyzer";
  // The OEM edition's branding of the main window (empty: unchanged).
  std::string mainTitle;
  std::filesystem::path icon;
  // The fit statistics of the shown prediction (FitText), beside the values.
  std::string fitText;
};

struct AnalyzerApplication {
  AnalyzerApplication(state::Context& context, ApplicationHost& applicationHost,
                      SharedApplicationState& sharedState)
      : ctx(context), host(applicationHost), shared(sharedState) {}
  state::Context& ctx;
  ApplicationHost& host;
  SharedApplicationState& shared;

  bool PredictionEnabled = false;
  bool ToolboxStarted = false;
  std::unique_ptr<ToolboxLibrary> library;
  bool ModelNotPls = false;
  int ComponentCount = 0;
  std::array<std::string, 11> ComponentLabels{};  // 1..10
  float ModelFirstNm = 0, ModelLastNm = 0, ModelStepNm = 0;
  int ModelMode = 2;
  std::string ModelName = "QXS";
  std::string OemName;
  std::array<float, 11> RawPredictions{}, ShownPredictions{};  // 1..10
  int VfailLevel = 59, VfailLevelExtracts = 19;
  bool ContinuousDisplay = false;
  bool WaitDone = false, DisplayHeld = false, SaveReminder = false;
  std::int64_t RunMark = 0;  // monotonic ms
  bool LcDataMode = false;
  int PassCounter = 0;
  bool FirstActivationDone = false;
  bool AnalyzerOemMode() const { return OemName == "QXS"; }

  AnalyzerWindowState window;
  ApplicationView* view = nullptr;
  AnalyzerWindows* windows = nullptr;
  AnalyzerInstrument* instrument = nullptr;
  ToolboxLoader* loader = nullptr;
  // Libraries tried after the toolbox folder's own (the one built or installed with the
  // program).
  std::vector<std::filesystem::path> fallbackLibraries;
  // The prediction command and its wavelength list, kept so a pass allocates nothing.
  std::string commandBuffer, wavesBuffer;
};

// Folders and files (the toolbox folder is $VERIDAN_ROOT/EVRI).
std::filesystem::path EvriFolder();
std::filesystem::path ModelFile();          // EVRI/KVModel.mat
std::filesystem::path ModelSettingsFile();  // EVRI/KVModel.ini
// The library to load, or empty when none exists.
std::filesystem::path ToolboxLibraryPath(const AnalyzerApplication& app);
// The text a script line uses for a path: quoted, an embedded quote doubled.
std::string ScriptPath(const std::filesystem::path& path);
std::string PredictionCommand(const std::string& values, const std::string& waves);
// The prediction command for the spectrum sampled at x = first, first + step, ... while
// x < end (at most maxPoints), built into `out`; `waves` is scratch for the wavelength list.
// Both keep their storage between passes.
void BuildPredictionCommand(std::string& out, std::string& waves, float first, float step,
                            float end, int maxPoints, const std::function<float(float)>& sample);
// The numbers of a prediction answer: after the first answer marker, n + 1 numbers each ended
// by a comma, then one ended by "<" (outputs, T2, Q) into raw[1..n+2]. A piece that is not a
// number gives 0; pieces after a missing separator keep their old values.
void ParsePredictionNumbers(std::string_view answer, int n, float* raw);

// Applications > "ChemoMetric &Analyzer".
void ChemometricPredictor1Click(AnalyzerApplication& app);
void AnalyzerCreate(AnalyzerApplication& app);    // DoCreate
void AnalyzerActivate(AnalyzerApplication& app);  // DoActivate
void StartToolbox(AnalyzerApplication& app);
bool LoadModel(AnalyzerApplication& app);
// Reads the model settings file in key order, applying each key with its device call.
void ApplyModelSettings(AnalyzerApplication& app);
void SaveModelSettings(AnalyzerApplication& app);

void DoCM(AnalyzerApplication& app);
float SmoothValue(AnalyzerApplication& app, float oldValue, float newValue);
void DrawValue(AnalyzerApplication& app, int position, float value);
void FormPaint(AnalyzerApplication& app);
// Parses a prediction answer into RawPredictions 1..n+2 (see DoCM).
void ParsePredictionAnswer(AnalyzerApplication& app, const std::string& answer);
// "T2 " + T2 + "   Q " + Q of the shown prediction, each fixed with 2 decimals.
std::string FitText(const AnalyzerApplication& app);
// The log record of one sample (three lines and an empty line, CR LF).
// The fields of a CMData.log record: each component's prediction, T2, Q and the model.
applications::LogRecord AnalyzerLogFields(const AnalyzerApplication& app);
std::string LogRecord(const AnalyzerApplication& app, const std::string& id,
                      const std::string& dateTime);

void Button5Click(AnalyzerApplication& app);  // Run
void nobeep(AnalyzerApplication& app);        // click on Label2
// Closing; true when the window closes (it always does).
bool dclose(AnalyzerApplication& app);
void FormDestroy(AnalyzerApplication& app);

void Button1Click(AnalyzerApplication& app);                 // Save data
void Button2Click(AnalyzerApplication& app);                 // View data
void Button3Click(AnalyzerApplication& app);                 // Save white ref
void Button4Click(AnalyzerApplication& app);                 // Model Setup
void Button6Click(AnalyzerApplication& app);                 // Open IR sample
void Button7Click(AnalyzerApplication& app);                 // Save IR sample
void CheckBox1Click(AnalyzerApplication& app, bool ticked);  // Extracts
void CheckBox2Click(AnalyzerApplication& app, bool ticked);  // LC data

// The OEM edition's strain tags. The list file is Verdalyte/KVstrain.txt (one tag a line);
// without it the box offers BuiltInStrains.
std::filesystem::path StrainListFile();
const std::vector<std::string>& BuiltInStrains();
// The strain box's text changed or an item was chosen (strainIndex, else the typed text): a
// leading "-" removes that tag, a "+" adds the text before its last character; either saves
// the list. Then the tag's picture, from Verdalyte/strain or else EVRI/strain, is chosen for
// Image1, or for Image2 when the window is at least 1201 pixels wide.
void ComboBox1Change(AnalyzerApplication& app, const std::string& typed, int windowWidth);
// Copies the pictures shipped in the install folder's "strain" folder to Verdalyte/strain
// when neither picture folder exists yet.
void SeedStrainPictures(const AnalyzerApplication& app);

// Instrument calibration (a click on Image1): the per-pixel ratio of the gold standard
// KVverCAL.icd to the calibration sample (or the inverse), kept in AuxSpectrum and
// KVverCAL.cal, that the processing multiplies into absorbance while the correction is on.
void DoCAL(AnalyzerApplication& app);
// The correction ratio of DoCAL: gold / sample, or sample / gold with flip; a divisor of
// exactly 0 counts as 0.001.
Spectrum CalibrationRatio(const Spectrum& gold, const Spectrum& sample, bool flip);

}  // namespace veridan::applications::chemometrics
