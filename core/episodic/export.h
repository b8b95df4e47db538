// Export of an episodic capture for other tools: a CSV matrix (wavelength rows, one column per
// episode), CSV time series of chosen wavelengths, JCAMP-DX (one block per episode) and HDF5.
// The capture is read once in large pieces and the output written as it goes, so memory stays
// bounded whatever the capture's size; the output appears under its name only when whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/episodic/episode_file.h"

namespace veridan::episodic {

// The pixels exported: those every record holds as spectrum values (the first record's
// header takes 0..9; 2049 and 2050 repeat 2048).
inline constexpr int kFirstExportPixel = 10;
inline constexpr int kLastExportPixel = 2048;
inline constexpr int kExportPixels = kLastExportPixel - kFirstExportPixel + 1;

enum class ExportFormat { Csv, Jcamp, Hdf5 };

// Called as the export goes (at least once a second's work, and at the end); false cancels.
using ExportProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

struct ExportRequest {
  ExportFormat format = ExportFormat::Csv;
  int skip = 0;                 // episodes left out at the start
  std::vector<double> traceNm;  // csv/hdf5: values at these wavelengths against time
  // Recorded in the HDF5 attributes; the capture file does not hold it (NaN: not known).
  double integrationMs = std::numeric_limits<double>::quiet_NaN();
  ExportProgress progress;
  // Memory the CSV matrix may take to turn episodes into rows; beyond it the capture is
  // turned through a scratch file beside the output.
  std::size_t memoryBudget = 32u << 20;
};

// A cancelled export: nothing is left behind.
class ExportCancelled : public std::runtime_error {
 public:
  ExportCancelled() : std::runtime_error("export cancelled") {}
};

struct ExportSummary {
  std::int64_t episodes = 0;  // exported (after the skipped ones)
};

// Writes `output` from the capture `input`. Refusals (no whole record, --skip too large, a
// trace wavelength outside the capture, jcamp traces) and write failures throw
// std::runtime_error naming the cause; a cancel throws ExportCancelled. Temporaries an earlier
// export of the same output left (a kill, a power cut) are removed first.
ExportSummary ExportEpisodeFile(const std::filesystem::path& input,
                                const std::filesystem::path& output, const ExportRequest& request);

// Wavelengths of the exported pixels by the capture's own coefficients.
std::vector<double> EpisodeWavelengths(const EpisodeHeader& header);

// A wavelength between two exported pixels: value = (1 - weight) v[pixel] + weight v[pixel + 1].
struct TracePoint {
  int pixel = 0;
  double weight = 0;
};
// nullopt outside the exported pixels' wavelengths.
std::optional<TracePoint> EpisodeTracePoint(const EpisodeHeader& header, double nm);
// "520,610" -> {520, 610}; nullopt when a part is no finite number.
std::optional<std::vector<double>> ParseTraceList(const std::string& text);

// "scope", "absorbance", "transmission", "reference", "radiometric"; "mode N" for others.
std::string ModeName(int mode);
// Unit of the values of a capture in `mode` ("counts", "absorbance", "percent", ...).
std::string ModeUnit(int mode);
// Days since 30 Dec 1899 (local time) as ISO 8601 local date-time "YYYY-MM-DDTHH:MM:SS";
// empty when the value is no date.
std::string StartTimeIso(double days);
// Channel of a capture file by its last character ("run.EP3" -> 3); 0 when it is no digit.
int EpisodeFileChannel(const std::filesystem::path& path);

// The CLI's progress line on a terminal: shown once the work has taken a second, redrawn at
// most five times a second, ended with a line break. `nowMs` is the monotonic clock.
class ProgressLine {
 public:
  ProgressLine(std::ostream& out, std::string label, std::function<std::int64_t()> nowMs);
  bool Update(std::int64_t done, std::int64_t total);  // always true (the line never cancels)
  void Finish();

 private:
  std::ostream& out_;
  std::string label_;
  std::function<std::int64_t()> nowMs_;
  std::int64_t startMs_ = 0, lastMs_ = -1;
  bool shown_ = false;
};

}  // namespace veridan::episodic
