// The measurement log viewer's logic: which log to show, its lines, and deleting it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/user_dialogs.h"

namespace veridan::applications {

// Which log the viewer shows; callers set LogKind before they show it.
struct LogViewerState {
  int LogKind = 0;
  std::string FileName = "ColorData.log";  // the viewer's current file
};

// The log file of a kind; any other kind keeps `previous`.
std::string LogFileName(int logKind, const std::string& previous);

struct LogView {
  std::string caption;
  std::vector<std::string> lines;
};

// Activation: picks the file by LogKind and loads it. A missing file gives the one "empty"
// line; a file that cannot be read is reported through `dialogs` and shows no lines, and the
// program goes on.
LogView LoadLogView(platform::UserDialogs& dialogs, const std::filesystem::path& dataDir,
                    LogViewerState& viewer);

// Splits text into lines; CR, LF and CR LF each end a line.
std::vector<std::string> SplitLines(const std::string& text);

// The "Clear" button: asks, and deletes the file on Yes. Either answer closes the viewer.
// A file that cannot be deleted is reported.
void ClearLogClick(platform::UserDialogs& dialogs, const std::filesystem::path& dataDir,
                   const LogViewerState& viewer);

}  // namespace veridan::applications
