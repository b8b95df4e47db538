// The export dialog's behaviour without the window: defaults, edits, buttons, close checks.
#include "core/files/export_dialog_logic.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"

namespace veridan::files {

namespace {

// Turns the export dialog's events into changes of FileState and of the texts and visibility flags
// the window copies. Events work on the grid of the clamped current channel: an accepted edit goes
// straight into the stored grid, the default buttons recompute one field each, and closing checks
// that same grid. Because edits are stored at once, a cancelled close skips the checks but undoes
// nothing. FormActivate has to run before the edits of a showing, as it overwrites both grid and
// texts.
std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

}  // namespace

// CurrentChannel is 0 while Open1Click loads files in multigraph, so the index is forced into the
// range the per-channel arrays use.
int ExportDialogLogic::Channel() const {
  return std::clamp(st_.CurrentChannel, 1, kMaxChannels);
}

void ExportDialogLogic::FormCreate() {
  const int channels = std::clamp(st_.ChannelCount, 1, kMaxChannels);
  for (int ch = 1; ch <= channels; ++ch) {
    ExportGrid& g = fs_.Export[ch];
    // Skips a channel that already has a grid, and one whose pixel 0 reads as 0, which also covers
    // wavelength text that did not parse.
    if (g.Start != 0 || ExportPixelWavelength(st_, ch, 0) == 0) continue;
    g = DefaultExportGrid(st_, ch);
  }
}

void ExportDialogLogic::FormActivate() {
  Grid() = DefaultExportGrid(st_, Channel());
  Label2Text = "Channel " + std::to_string(Channel());
  ShowValues();
  ShowExportState();
  // SPC files are always written on the grid: the pixel-layout switch does not apply.
  Button4Visible = !fs_.SpcSelected;
  Label1Visible = !fs_.SpcSelected;
}

void ExportDialogLogic::ShowValues() {
  const ExportGrid& g = Grid();
  MEStartText = common::FormatFixed(g.Start, 5, 2);
  MEIncrementText = common::FormatFixed(g.Increment, 4, 2);
  MEEndText = common::FormatFixed(g.End, 5, 2);
}

void ExportDialogLogic::ShowExportState() {
  if (fs_.ExportEnabled) {
    Button4Caption = "Disable EXPORT and output all PIXEL wavelengths";
    Label1Text = ">> Export ENABLED as specified above";
  } else {
    Button4Caption = "Enable EXPORT -> output SPECIFIED wavelengths ";
    Label1Text = ">> Export DISABLED, output all PIXELs";
  }
}

namespace {

// A typo in an edit must not end the program: the edit keeps its last good value.
bool TakeNumber(const std::string& text, float& field, platform::UserDialogs& dialogs) {
  const auto v = common::ParseFloat(WithoutBlanks(text));
  // The 1e30 bound keeps the cast to float in range. The field is written after both checks, so a
  // refused text leaves it untouched and the caller can rebuild the edit from it.
  if (!v || std::fabs(*v) > 1e30) {
    dialogs.Beep();
    return false;
  }
  field = static_cast<float>(*v);
  return true;
}

}  // namespace

bool ExportDialogLogic::MEStartExit(const std::string& text, platform::UserDialogs& dialogs) {
  const bool ok = TakeNumber(text, Grid().Start, dialogs);
  if (!ok) MEStartText = common::FormatFixed(Grid().Start, 5, 2);
  return ok;
}

bool ExportDialogLogic::MEIncrementExit(const std::string& text, platform::UserDialogs& dialogs) {
  const bool ok = TakeNumber(text, Grid().Increment, dialogs);
  if (!ok) MEIncrementText = common::FormatFixed(Grid().Increment, 4, 2);
  return ok;
}

bool ExportDialogLogic::MEEndExit(const std::string& text, platform::UserDialogs& dialogs) {
  const bool ok = TakeNumber(text, Grid().End, dialogs);
  if (!ok) MEEndText = common::FormatFixed(Grid().End, 5, 2);
  return ok;
}

void ExportDialogLogic::Button1Click() {
  Grid().Start = DefaultExportStart(st_, Channel());
  MEStartText = common::FormatFixed(Grid().Start, 5, 2);
}

void ExportDialogLogic::Button2Click() {
  ExportGrid& g = Grid();
  // From 300 to 1100 with a limit of 2050, 0.25 gives 3200 steps and 0.5 gives 1600, so the result
  // is 0.5.
  g.Increment = DefaultExportIncrement(g.Start, g.End, ExportPointLimit(st_, Channel()));
  MEIncrementText = common::FormatFixed(g.Increment, 4, 2);
}

void ExportDialogLogic::Button3Click() {
  const int ch = Channel();
  Grid().End = DefaultExportEnd(st_, ch, ExportPointLimit(st_, ch));
  MEEndText = common::FormatFixed(Grid().End, 5, 2);
}

void ExportDialogLogic::Button4Click() {
  fs_.ExportEnabled = !fs_.ExportEnabled;
  ShowExportState();
}

bool ExportDialogLogic::DoClose(bool cancelled, platform::UserDialogs& dialogs) {
  if (cancelled) return true;
  const auto errors = ValidateExportGrid(st_, Channel(), Grid());
  for (const auto& e : errors) dialogs.ShowError(e);
  return errors.empty();
}

}  // namespace veridan::files
