// The user's spectrum file commands: save (text or SPC), open with overlays and legend,
// the export-parameters dialog, and quick save with automatic numbering.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/acquisition/acquisition.h"
#include "core/episodic/viewer.h"
#include "core/files/export_dialog_logic.h"
#include "core/files/spc_file.h"

namespace veridan::graph {
class Canvas;
}

namespace veridan::files {

// What the file commands need from the main window beyond the acquisition ports. Every
// member has a neutral form so headless callers implement only what they have.
class FileCommandHost {
 public:
  virtual ~FileCommandHost() = default;
  // Shows the export-parameters dialog modally for the current channel, driving the
  // command's ExportDialogLogic; true when it was closed with OK.
  virtual bool ShowExportDialog() { return false; }
  // The spectral library search window is open.
  virtual bool LibrarySearchOpen() { return false; }
  // Display type of the loaded spectra (the frozen display's measurement mode).
  virtual void SetSnapshotMode(int) {}
  // The open command loaded `count` files; the graph redraws that many stored traces.
  virtual void SetLoadedFileCount(int) {}
  // After an open: the graph's redraw requests for axes and scale, and for the trace
  // unless the XOR drawing option is on.
  virtual void RequestRedraw(bool trace) { (void)trace; }
  // Canvas and tool-bar height for the legend; no legend without a canvas.
  virtual graph::Canvas* LegendCanvas() { return nullptr; }
  // A long file operation's progress (`what` names it); false: the user stopped it.
  virtual bool Progress(const std::string& what, long long done, long long total) {
    (void)what;
    (void)done;
    (void)total;
    return true;
  }
  virtual int ToolbarHeight() { return 0; }
  // A short confirmation for the user ("Saved /data/x.ABS"); it must not replace the readout.
  virtual void Notify(const std::string& text) { (void)text; }
};

// State of the file commands kept for the whole run.
struct FileCommandState {
  // The save dialog's file name (the last one chosen, or the quick-save proposal) and the
  // folder the dialogs start in when there is none.
  std::filesystem::path SaveDialogFileName;
  std::filesystem::path DataFolder;
  int QuickSaveCounter = 0;
  std::array<std::string, kMaxChannels + 1> LoadedFileNames{};  // 1..8
  // Per loaded trace: which spectrum of a file of several it shows (1-based; 0 for a file of
  // one), and the display type another program's file called for (0: by extension).
  std::array<int, kMaxChannels + 1> LoadedSpectrumNumbers{};
  std::array<int, kMaxChannels + 1> LoadedDisplayTypes{};
  int LoadedFileCount = 0;
  bool Differential = false;
  bool Smooth = false;
  SpcOptions Spc;                  // the Y type stays from one SPC save to the next
  episodic::ViewerState Episodic;  // trace wavelengths and skips stay between openings
};

struct FileCommands {
  FileCommands(acquisition::Acquisition& acq, FileCommandHost& host)
      : acq(acq), host(host), exportDialog(acq.st, acq.files) {}
  acquisition::Acquisition& acq;
  FileCommandHost& host;
  FileCommandState s;
  ExportDialogLogic exportDialog;
};

// ---- Save ----
// Extension of the text file a save writes now (".SSM", ".ABS", ".TRM", ".IRR").
std::string SaveExtensionForMode(int mode);
// Name of channel n's file in a multi-graph save: "-c" + n before the first point of the
// file name (in front of a name without a point); the folder is never changed.
std::filesystem::path MultigraphFileName(const std::filesystem::path& path, int channel);
// File > Save > Sample and the "Save spectrum" button.
void Sample1Click(FileCommands& fc);

// ---- SPC ----
// Writes the current channel on the export grid as an SPC file; false when the export
// dialog was refused or the file could not be written (reported).
bool GalacticSave(FileCommands& fc, const std::filesystem::path& path);

// ---- Open ----
// File > Open and the "File open" button: up to eight spectra frozen as overlays; a file of
// several spectra (another program's) gives one trace per spectrum while traces remain.
void Open1Click(FileCommands& fc);
// Legend line of loaded file `index` (1..8); also sets the display type of the loaded files
// and, for the first radiometric file, the units it was saved in.
struct FileLegend {
  std::string Text;
  std::string Type;  // three characters after the first point, upper-cased
  int DisplayType = 1;
};
FileLegend ComputeFileLegend(const FileCommands& fc, int index);
void DrawFileLegend(FileCommands& fc, int index);
// Sets the radiometric unit flags as the unit commands do for unit code 5..9.
void RestoreRadiometricUnits(state::InstrumentState& st, int unitCode);

// ---- Export dialog and quick save ----
// File > Save > Export: the export-parameters dialog for the current channel.
void Export1Click(FileCommands& fc);
// The name a quick save proposes; advances the counter past names that already exist so
// a quick save never offers to overwrite a file.
std::filesystem::path ProposeQuickSave(FileCommands& fc);
// QDisk: the save command with an automatically numbered file name.
void QDisk1Click(FileCommands& fc);

}  // namespace veridan::files
