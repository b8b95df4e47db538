// The LIBS identification window and its set-up window: state kept for the run, activation,
// capture guidance, analysis, accumulation, log, projects, masks and the set-up's exit.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/acquisition/acquisition.h"
#include "core/applications/library_search/spectral_id_log.h"
#include "core/applications/libs/identify.h"

namespace veridan::applications::libs {

inline constexpr int kMaxMasks = 50;
inline constexpr const char* kDefaultProjectName = "Tessaro standard LIB";

struct MaskEntry {
  int Element = 0;
  int Line = 1;  // 1..3
  float Original = 0;
};

struct LibsApp {
  std::optional<ElementTable> Table;
  double SearchTolerance = kDefaultTolerance;
  double BasePeakLevel = kDefaultBasePeakLevel;
  double SavedThresholdFraction = 0.025;
  bool ReportPlural = false, ReportClosest = false, ReportSortHeight = false, ReportMask = false;
  std::vector<MaskEntry> Masks;
  std::string ProjectName = kDefaultProjectName;
  int Accumulated = 0;
  PerChannel<Spectrum> Accumulator{};
  std::string ResultText;
  Identification Last;
  bool FirstTickShown = false;
  bool SetupShown = false;
  library_search::SampleNaming Naming;
};

// Window activation; false when the window must close (message shown). `fraction` is the
// peak search's threshold fraction, replaced by the base peak level while the window is open.
bool Activate(acquisition::Acquisition& acq, LibsApp& app, double& fraction);

// Per scan: the first tick of the run tells how many elements were loaded.
void DoSpecID(state::Context& ctx, LibsApp& app);

// The capture's steps, shared by the window and the command line:
// the detector set for single shots (one scan per spectrum, no smoothing, the trigger off);
void PrepareTriggeredCapture(acquisition::Acquisition& acq);
// false when the dark just taken dips far below zero (the laser was not disarmed, say);
bool DarkBufferOk(const state::InstrumentState& st);
// every channel drained and the external trigger armed;
void ArmTriggeredCapture(acquisition::Acquisition& acq);
// the shot on the channels added to the accumulator: the first kept, each further one folded
// in as a running mean with the accumulator (FoldShot);
void AccumulateShot(const state::InstrumentState& st, LibsApp& app);
void FoldShot(const state::InstrumentState& st, LibsApp& app);
// the accumulator put on the channels and the work spectrum, to be saved or analysed.
void ShowAccumulated(state::InstrumentState& st, const LibsApp& app);

// "&Capture": dark with the laser disarmed (checked), then arming on the external trigger.
void CaptureClick(acquisition::Acquisition& acq, LibsApp& app);

// "&Analyze": walks the peaks of the channel(s) and shows the result pages. `fraction` is the
// working threshold fraction.
void AnalyzeClick(state::Context& ctx, LibsApp& app, double fraction);

// "&Save": accumulate, or save through `save` (the main window's spectrum saving).
void SaveClick(state::Context& ctx, LibsApp& app, const std::function<void()>& save);

// The fields of a LIBS log record: the reported count, tolerance, threshold, and each matched
// element with the line it matched.
LogRecord LibsLogRecord(const ElementTable& table, const Identification& id, double tolerance,
                        double thresholdPercent);

// "Save &Log ": appends to SpecIData.log in the data folder.
bool SaveLogClick(state::Context& ctx, LibsApp& app, const std::filesystem::path& dataDir,
                  const std::string& dateTime, const std::string& heldFile, double fraction);

// Closing the window.
void Close(acquisition::Acquisition& acq, LibsApp& app, double& fraction);

// ---- Set-up window ----
// "Default &Reset".
void DefaultReset(state::Context& ctx, LibsApp& app, double& fraction);
// Pairs of lines of different elements closer than the tolerance.
std::string ToleranceReportText(const ElementTable& table, double tolerance);
void ToleranceClick(state::Context& ctx, LibsApp& app, const std::string& toleranceText);
// A grid cell edit of element `row`, line 1..3; false (two beeps) when not a number.
bool EditLine(state::Context& ctx, LibsApp& app, int row, int line, const std::string& text);
// Projects: `path` ends in .PRJ; the companion database has the extension "db".
bool OpenProject(state::Context& ctx, LibsApp& app, const std::filesystem::path& path);
void SaveProject(state::Context& ctx, LibsApp& app, const std::filesystem::path& path);
std::filesystem::path CompanionDatabase(const std::filesystem::path& project);
// Masks.
void AddMask(state::Context& ctx, LibsApp& app, int row, int line);
void DelMask(state::Context& ctx, LibsApp& app, int row, int line);
void ShowMasks(state::Context& ctx, const LibsApp& app);
void SetMasking(LibsApp& app, bool on);
// "&Exit": the boxes become the tolerance and the threshold and are written to the settings.
void SetupExit(state::Context& ctx, LibsApp& app, const std::string& toleranceText,
               const std::string& thresholdPercentText, double& fraction);

}  // namespace veridan::applications::libs
