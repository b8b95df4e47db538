// The episodic viewer: the 3-D waterfall of a capture file, extraction of its episodes to
// spectrum text files, and time series of chosen wavelengths.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "core/acquisition/acquisition.h"
#include "core/episodic/episode_file.h"
#include "core/graph/canvas.h"

namespace veridan::episodic {

struct ViewerState {
  std::array<float, kMaxChannels + 1> TraceWavelength{};  // 1..8; 0 ends the list
  int TraceCount = 0;
  int SampleCount = 0;
  int EpisodeTimeEnd = 0;
  int EpisodesToSkip = 0;
  bool ExtractEpisodes = false;
};

// What the viewer reaches outside the core.
class ViewerHost {
 public:
  virtual ~ViewerHost() = default;
  // The export dialog for the current channel; true when accepted.
  virtual bool ShowExportDialog() { return false; }
  // The graph's canvas for the time labels; null draws none.
  virtual graph::Canvas* LabelCanvas() { return nullptr; }
  // Draws the legend of loaded file 1 (its name is set while the display runs).
  virtual void DrawLegend() {}
  // How far the reading of a capture is (`done` of `total` record reads: the pre-pass and the
  // display each read every record); false stops it there (the display keeps what it drew).
  virtual bool Progress(long long done, long long total) {
    (void)done;
    (void)total;
    return true;
  }
};

// Asks trace wavelengths 1..8 ("0" ends the list).
void SelectTraceWavelengths(acquisition::Acquisition& acq, ViewerState& v);

// Adds one episode to the time series: its time to the aux row, the value at each trace
// wavelength to the channel rows.
void TimeSeriesSample(acquisition::Acquisition& acq, ViewerState& v, const Record& record);

struct PrescanResult {
  int records = 0;         // records read
  double yMaximum = -10;   // largest displayed value of the kept records
  int episodeTimeEnd = 0;  // time of the last kept record (ms)
};
// Reads up to `limit` records from the start of `reader` and rewinds it.
// `tick` (when given) is called every few hundred records with the count read; false stops.
PrescanResult EpisodePrescan(EpisodeReader& reader, long long limit, int skip, int zoomStart,
                             int zoomEnd, const std::function<bool(long long)>& tick = {});

// The time label of a kept record; `unit` appends the unit word.
std::string EpisodeTimeLabel(double timeMs, double previousMs, int episodeTimeEnd, bool unit);

// The legend name of a capture: name less its last 3 characters + the mode's extension + the
// channel digit ("run.EP1" in mode 2 -> "run.abs1").
std::string EpisodeLegendName(const std::string& name, int mode);

// Draws (or extracts, or samples) the capture; false after "Episodic file problem: ".
// `loadedName1` is the loaded file name shown in the legend while the display runs.
bool EpisodicViewer(acquisition::Acquisition& acq, ViewerState& v,
                    const std::filesystem::path& path, std::string& loadedName1, ViewerHost& host);

// The open command's hand-over of an episodic file: the questions, the viewer and the
// time-series display that follows. `quietSnapshot` freezes the display.
void OpenEpisodicFile(acquisition::Acquisition& acq, ViewerState& v,
                      const std::filesystem::path& path, std::string& loadedName1, ViewerHost& host,
                      const std::function<void()>& quietSnapshot);

}  // namespace veridan::episodic
