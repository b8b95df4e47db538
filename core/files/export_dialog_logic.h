// Logic of the "File save EXPORT parameters ..." dialog: the grid fields of the current
// channel, their defaults, the auto-set and export-toggle buttons, and the checks on closing.
#pragma once

#include <string>
#include <vector>

#include "core/files/spectrum_file.h"
#include "core/platform/user_dialogs.h"

namespace veridan::files {

class ExportDialogLogic {
 public:
  ExportDialogLogic(state::InstrumentState& st, FileState& fs) : st_(st), fs_(fs) {}

  // What the window shows; the Qt dialog copies these into its controls after every event.
  std::string MEStartText, MEIncrementText, MEEndText;
  std::string Label1Text = ">> Export ENABLED as specified above";
  std::string Label2Text = "Channel 1";
  std::string Button4Caption = "Disable EXPORT and output all PIXEL wavelengths";
  bool Button4Visible = true;
  bool Label1Visible = true;

  // Once at start-up: defaults for every configured, calibrated channel without a grid.
  void FormCreate();
  // Every time the dialog is shown, for the current channel.
  void FormActivate();

  // Edit events: the text without blanks as a number. Text that is not a number beeps through
  // `dialogs` and puts the stored value back in the edit; returns false then.
  bool MEStartExit(const std::string& text, platform::UserDialogs& dialogs);
  bool MEIncrementExit(const std::string& text, platform::UserDialogs& dialogs);
  bool MEEndExit(const std::string& text, platform::UserDialogs& dialogs);

  void Button1Click();  // default start
  void Button2Click();  // smallest increment for the current start and end
  void Button3Click();  // default end
  void Button4Click();  // export on/off

  // Close event: unless cancelled, shows each failed check (error box, OK) in order and
  // returns false while the dialog must stay open.
  bool DoClose(bool cancelled, platform::UserDialogs& dialogs);

  int Channel() const;
  ExportGrid& Grid() { return fs_.Export[Channel()]; }

 private:
  void ShowValues();
  void ShowExportState();

  state::InstrumentState& st_;
  FileState& fs_;
};

}  // namespace veridan::files
