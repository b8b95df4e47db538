// The library-search window's state and handlers: analysis, set-up, input toggle, library
// folder, log. The window binds its controls to these; the search itself is in search.h.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/acquisition/acquisition.h"
#include "core/applications/library_search/library_cache.h"
#include "core/applications/library_search/spectral_id_log.h"
#include "core/state/context.h"

namespace veridan::applications::library_search {

// The set-up's access code is the setting [SpecID] SIDcode (default kDefaultAccessBase) plus
// the ISO day of the week (Monday 1 .. Sunday 7): an operator who knows the base can work it
// out, and each site can choose its own base.
inline constexpr int kDefaultAccessBase = 2000;
int ExpectedAccessCode(int accessBase, int isoWeekday);

struct LibrarySearchApp {
  LibraryIndex Index;
  float UserLevel = kDefaultLevel;
  float WorkingLevel = kDefaultLevel;
  int SearchGap = kDefaultGap;
  ComparisonRange Range;
  bool RangeFixed = false;
  double NirWaveStart = 950.0, NirWaveEnd = 1650.0;
  int InputSelect = 1;  // 1 desktop, 2 probe
  bool UserSettingsEnabled = false;
  int Lin1 = 99, Lin2 = 99;
  int HitCount = 0;
  int Searched = 0;
  std::vector<Hit> Ranked;
  std::vector<std::string> Unreadable;
  std::string ResultText;
  SampleNaming Naming;
  int OverlayClicks = 0;
  bool Opened = false;  // the window has been opened in this run (offers .LIB saving)
};

// The fields of a search log record: the hit count and every ranked hit's score by name.
LogRecord SearchLogRecord(int hitCount, const std::vector<Hit>& ranked, const std::string& library);

// Library folder on disk: the data folder + the folder text ("\Raman" -> data/Raman).
std::filesystem::path LibraryPath(const std::filesystem::path& dataDir, const std::string& folder);

// The comparison range: default 16..2050; near-infrared detectors (types 5, 6) the pixels of
// the NIR start and end wavelengths, a pixel of 0 (or outside the spectrum) falling back.
ComparisonRange ComputeRange(const state::InstrumentState& st, const LibrarySearchApp& app);

// Searches the work spectrum against the library folder. Leaves the work spectrum unchanged
// and the working level back at the user's.
SearchOutcome Analyze(state::Context& ctx, LibrarySearchApp& app,
                      const std::filesystem::path& dataDir);

// Activation step 5: falls back to "\Ram785", "\Ram064", or creates the folder with a warning.
void ResolveLibraryFolder(state::Context& ctx, const std::filesystem::path& dataDir);

// The folder box's text changed.
void FolderBoxChange(state::Context& ctx, LibrarySearchApp& app, const std::string& text);

// Integration-time change of the window (device side provided by the caller).
using IntegrationChange = std::function<void(int ms)>;

// The window's integration-time change: waits for ScanBusy, empties pending readings, sends
// the time, and runs the scan timer at a third of it.
void ChangeIntegrationTime(acquisition::Acquisition& acq, int ms);

// Creation: LIN1, LIN2 and the OEM name from the settings (and SIDmode with an OEM name).
void LoadWindowSettings(acquisition::Acquisition& acq, LibrarySearchApp& app);

// Activation: export off, spectral-ID mode, user or automatic Raman settings, library folder.
// Returns the caption the window shows.
std::string Activate(acquisition::Acquisition& acq, LibrarySearchApp& app,
                     const std::filesystem::path& dataDir);

// The "Setup" button. `isoWeekday` 1..7; `displayHeld` tells whether the display is frozen.
void SetupClick(state::Context& ctx, LibrarySearchApp& app, int isoWeekday,
                const IntegrationChange& change);

// Click on the input caption; returns the caption to show.
std::string InputToggle(state::Context& ctx, LibrarySearchApp& app,
                        const IntegrationChange& change);

// "Sav&Log ": appends to SpecIData.log in the data folder. `heldFile` is the file shown while
// the display holds a loaded spectrum (empty otherwise). Returns false when nothing was written.
bool SaveLog(state::Context& ctx, LibrarySearchApp& app, const std::filesystem::path& dataDir,
             const std::string& dateTime, const std::string& heldFile);

// The library entry of hit caption `index` (1..5) when that many hits exist.
std::optional<std::filesystem::path> OverlayEntry(const state::InstrumentState& st,
                                                  const LibrarySearchApp& app,
                                                  const std::filesystem::path& dataDir, int index);

}  // namespace veridan::applications::library_search
