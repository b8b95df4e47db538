// A spectrum file's own points, independent of any instrument: the tolerant text reader used
// by conversion and inspection, and the CSV, JCAMP-DX and SPC forms written from the points.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/foreign_spectra.h"
#include "core/files/spc_file.h"
#include "core/files/spectrum_file.h"

namespace veridan::files {

enum class SpectrumKind {
  Scope,            // .SSM
  Absorbance,       // .ABS
  Transmission,     // .TRM
  Irradiance,       // .IRR
  Reference,        // .REF
  Dark,             // .DRK
  Library,          // .LIB
  TimeSeries,       // .TS
  Calibration,      // .icf
  Correction,       // .cal
  DarkMemory,       // KVDark<n>
  ReferenceMemory,  // KVRef<n>
  Unknown,
};

// Kind by the file name as the system names its files (extension, or the memory file names).
SpectrumKind KindOfPath(const std::filesystem::path& path);
// "scope", "absorbance", ... "dark memory"; "unknown".
const char* KindName(SpectrumKind kind);
// Unit of the values: "counts", "absorbance", "percent", "W/m2/nm" (by unit code) ...
std::string ValueUnit(SpectrumKind kind, int unitCode);
// Meaning of a radiometric unit code 5..9; empty for others.
const char* UnitCodeName(int unitCode);

struct SpectrumData {
  SpectrumKind kind = SpectrumKind::Unknown;
  std::vector<float> x, y;  // x: nm, or ms for time series, or pixel for memory files
  int unitCode = 0;         // 5..9 from a radiometric trailer, else 0
  std::string fileLine;     // first header line without its quote
  std::string statusLine;   // second header line without its quote
  int channel = 0;          // 1..8 when the status line or the file name tells, else 0
  // From another program's file: its name for the values (the writers use it when set) and
  // the X unit its points were given in ("cm-1"; empty for nanometres and the program's own).
  std::string quantity;
  std::string sourceXUnit;
};

// The points other tools are given: a pixel-layout irradiance file's unit-code point (the 4th,
// holding the code rather than light) is left out; everything else is unchanged.
SpectrumData ForOtherTools(SpectrumData data);

struct ReadResult {
  std::optional<SpectrumData> data;
  std::string error;  // set when data is empty
};

// Parses the content of a spectrum text file with the system's reading rules: header lines
// (a double quote) and lines with a colon are no points; a comma separates like a blank;
// reading stops at 2051 points; a value that is not a number, or fewer than 40 points, is an
// error. The unit-code trailer is found even after 2051 points. Memory files hold one value
// per line (x is the pixel). `fastLines` false reads every line the general way; the result
// is the same (a check for tests and fuzzing).
// A file whose last line has no line end was cut short (the program ends every line it
// writes), so its last value may have lost digits: it is refused ("file ends in the middle
// of a line").
ReadResult ParseSpectrumText(std::string_view text, SpectrumKind kind, bool fastLines = true);
// True when the text's last line holds something other than blanks and has no line end.
bool EndsMidLine(std::string_view text);
inline constexpr const char* kEndsMidLine = "file ends in the middle of a line";
// A number as common::ParseFloat reads it (same result for every text), with a fast path
// for the plain decimal and exponent forms the files hold.
std::optional<double> ParseNumber(std::string_view text);
// Reads and parses a file; files above 64 MiB are refused. Files of other programs (JCAMP-DX,
// SPC, text tables: by content, or by a name the program does not give its own files) are
// read by ReadForeignSpectra and must hold exactly one spectrum.
ReadResult ReadSpectrumData(const std::filesystem::path& path,
                            const ForeignReadOptions& options = {});

// A spectrum of another program's file as the program's points: single precision, the kind
// by the quantity (absorbance, transmission in percent: a fraction is scaled up), else a
// scope spectrum that keeps the file's name for its values.
SpectrumData ToSpectrumData(const ForeignSpectrum& spectrum);

// The run of point lines exactly as the program writes them ("  200.00  1.0000E+003" CR LF)
// from `at`, into xs/ys[count..limit): the values as the general reader gives them. Returns
// the start of the first line not read (another form, or the limit reached) with `count`
// advanced past the points read; the caller reads that line the general way.
const char* ReadProgramDataLines(const char* at, const char* end, float* xs, float* ys, int& count,
                                 int limit);

// A whole file in one read into a buffer the calling thread reuses (valid until its next
// call). `error` is set for a file that is missing or unreadable (`cannotOpen`), a folder,
// a device or pipe, or one above 64 MiB.
struct WholeFile {
  std::string_view text;
  std::string error;
  bool cannotOpen = false;
};
WholeFile ReadWholeFile(const std::filesystem::path& path);

// Channel number named by a multi-graph file name ("run-c3.SSM") or a memory file name
// ("KVDark3"); 0 when the name tells none.
int ChannelOfFileName(const std::string& fileName);

// ---- Writers (numbers always in the C locale) ----
// "wavelength_nm,<quantity>" (or time_ms / pixel) and one row per point, CR LF free.
std::string ToCsv(const SpectrumData& data);

enum class JcampForm { Auto, XyData, XyPoints, PeakTable };
// JCAMP-DX 4.24. XyData writes ##XYDATA=(X++(Y..Y)) and needs equally spaced X (within 0.1 %
// of the mean step); XyPoints writes ##XYPOINTS=(XY..XY); PeakTable writes
// ##PEAK TABLE=(XY..XY). Auto picks XyData when it can, else PeakTable: the 4.24 form for
// tabulated pairs that the common readers load (several ignore XYPOINTS); values are the same.
// Throws std::invalid_argument for XyData on uneven X.
std::string ToJcamp(const SpectrumData& data, const std::string& title, JcampForm form);
bool EquallySpaced(const std::vector<float>& x);

// SPC bytes; Y type counts, absorbance (ABS) or transmission (TRM).
std::string ToSpc(const SpectrumData& data);

// The program's own text layout of `data` as the file `path` (named in the first header
// line): the two header lines (the status line only outside .icf files), one point line per
// point as the pixel layout writes it, and the unit-code trailer of radiometric spectra. Time
// series hold "time value" lines only. Dark and reference memory files are the program's
// own and are refused (std::invalid_argument), as is a spectrum of no points.
std::string ToProgramText(const SpectrumData& data, const std::string& path);
// The kind named by KindName; Unknown for any other text.
SpectrumKind KindFromName(std::string_view name);

// The work spectrum of `channel` as points: on the export grid when export is on (as the text
// writer samples it, or including the end wavelength as SPC files do), else one point per pixel.
SpectrumData WorkSpectrumData(state::InstrumentState& st, const FileState& fs, int channel,
                              SpectrumKind kind, GridEnd gridEnd = GridEnd::Exclusive);

}  // namespace veridan::files
