// The system's spectrum text format: writing the work spectrum in the pixel, export-grid and
// time-series layouts, and reading any such file back into the work spectrum.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/export_grid.h"
#include "core/state/context.h"

namespace veridan::files {

// State of the file commands that lives for the whole run.
struct FileState {
  bool ExportEnabled = true;
  PerChannel<ExportGrid> Export{};
  PerChannel<bool> ExportConfirmed{};
  bool SpcSelected = false;
  bool SaveCommandDone = false;
  bool TimeSeriesMode = false;
  int TimeSeriesTraceCount = 0;  // traces held by the loaded time series
  int LoadingFileIndex = 0;      // 1-based file of an open command; 0 elsewhere
  int LoadedRadUnitCode = 0;
  int SnapshotMode = 1;  // measurement mode of the frozen display
  bool PlotSuppressed = false;
  // Other programs' files (JCAMP-DX, SPC, tables): the spectrum of a file the next read takes
  // (0-based), how many the last file read held, the display type its values call for (0 for
  // the program's own files: by extension), and the laser wavelength given for Raman shifts
  // (0: not asked in this open command).
  int ForeignSpectrumIndex = 0;
  int ForeignSpectrumCount = 0;
  int ForeignDisplayType = 0;
  double RamanExcitationNm = 0;
};

// What the file functions need from the window around them; every call may be ignored.
class FileHost {
 public:
  virtual ~FileHost() = default;
  virtual std::string StatusLineText() { return {}; }
  virtual void DrawWorkSpectrum() {}
  virtual void RepaintAll() {}
  virtual void SetSnapshotChecked(bool) {}
  virtual void PlayWave(const std::filesystem::path&) {}
};

// The point of a pixel-layout .IRR file whose value is the unit code.
inline constexpr int kUnitCodePoint = 3;
// Radiometric unit code written after .IRR files (0 = none).
int RadUnitCode(const state::InstrumentState& st);

// Line of the first header: the path without the install-folder prefix, at most 40 chars.
std::string HeaderPathText(const std::string& path);

// One point line of the text layout: x with two decimals in a field of `xField` characters (6
// in the pixel layout, 7 on the export grid), two blanks, the value as "%1.5e", CR LF.
void AppendPointLine(std::string& out, double x, double value, int xField);

// Writes the work spectrum to `path` (replaced atomically). Returns false only when the user
// cancelled the time-series trace question; I/O failures throw std::runtime_error.
bool WriteSpectrumFile(state::Context& ctx, FileState& fs, const std::filesystem::path& path,
                       FileHost* host = nullptr);

// Resamples points (x rising) linearly onto `channel`'s pixel wavelengths, 0 outside their
// range; false at the first value that is not finite (the rest of `out` stays 0).
bool ResampleOntoChannel(const state::InstrumentState& st, int channel, const float* xs,
                         const float* ys, int count, Spectrum& out);

// The points of a spectrum file as the open command reads them: header lines (a double
// quote) and colon lines are no points, a "Wave:" line is the saved status line, a colon line
// is the radiometric unit code, a comma separates like a blank, reading stops at 2051 points
// or at a value that is not a number. `xs` and `ys` hold 2051 values (zero past `count`).
// `fastNumbers` false parses every number the general way; the result is the same (a check
// for tests and fuzzing).
struct OpenedPoints {
  int count = 0;
  bool conversionFailed = false;
  std::optional<std::string> statusText;  // the last "Wave:" line
  int radUnitCode = 0;
  bool radiometric = false;  // a unit code was read: the file is radiometric
  bool endsMidLine = false;  // the last line has no line end: the file was cut short
};
OpenedPoints ParseOpenedText(std::string_view text, bool icf, float* xs, float* ys,
                             bool fastNumbers = true);

// Plays kvds.wav of the install folder through the host, when both are there.
void PlayCompletionSound(const state::Context& ctx, FileHost* host);

// Reads `path` into the work spectrum (and by kind into the dark or reference row), freezing
// the display. Reports a malformed file itself ("Fatal error reading ...") and returns false;
// a file that cannot be opened throws std::runtime_error. Another program's file gives its
// spectrum ForeignSpectrumIndex at full resolution, resampled onto the channel's pixels; a
// Raman-shift axis asks for the excitation wavelength once per open command.
bool ReadSpectrumFile(state::Context& ctx, FileState& fs, const std::filesystem::path& path,
                      FileHost* host = nullptr);

}  // namespace veridan::files
