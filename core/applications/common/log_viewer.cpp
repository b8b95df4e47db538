// The measurement log viewer's logic.
#include "core/applications/common/log_viewer.h"

#include <system_error>

#include "common/atomic_file.h"

namespace veridan::applications {

namespace fs = std::filesystem;

// Maps a log kind to a file, loads that file as display lines and deletes it on request.
// LoadLogView stores the chosen name in the viewer state, and ClearLogClick deletes whatever name
// stands there, so the load must come first. Failures to read or delete end in an error dialog and
// the caller carries on.
std::string LogFileName(int logKind, const std::string& previous) {
  switch (logKind) {
    case 0:
      return "ColorData.log";
    case 1:
      return "ChemData.log";
    case 2:
      return "LightData.log";
    case 3:
      return "SolarData.log";
    case 4:
      return "UVData.log";
    case 5:
      return "SpecIData.log";
    case 7:
      return "CMData.log";
    default:
      return previous;
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // The move leaves `current` with unspecified content, so the clear() after it is what makes
      // the next line start empty.
      lines.push_back(std::move(current));
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  // Keeps a last line that has no line end. "a\r\n\r\nb" gives "a", "" and "b", while a closing
  // line end adds no empty line after it.
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

LogView LoadLogView(platform::UserDialogs& dialogs, const fs::path& dataDir,
                    LogViewerState& viewer) {
  viewer.FileName = LogFileName(viewer.LogKind, viewer.FileName);
  LogView view;
  view.caption = viewer.FileName + " file";
  const fs::path file = dataDir / viewer.FileName;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    view.lines.push_back("*** " + viewer.FileName + " file is empty ***");
    return view;
  }
  try {
    if (!fs::is_regular_file(file, ec)) throw std::runtime_error(file.string() + " is not a file");
    view.lines = SplitLines(common::ReadWholeFile(file));
  } catch (const std::exception& e) {
    dialogs.ShowError(std::string("Cannot read the log file:\r") + e.what());
  }
  return view;
}

void ClearLogClick(platform::UserDialogs& dialogs, const fs::path& dataDir,
                   const LogViewerState& viewer) {
  const auto answer =
      dialogs.Message(platform::MessageKind::Confirmation, "",
                      "Delete the " + viewer.FileName + " file ? ", platform::kYes | platform::kNo);
  if (answer != platform::DialogResult::Yes) return;
  std::error_code ec;
  // Removing a file that is already gone sets no error code, so only a real failure to delete
  // reaches the dialog.
  fs::remove(dataDir / viewer.FileName, ec);
  if (ec)
    dialogs.ShowError("Cannot delete " + (dataDir / viewer.FileName).string() + ": " +
                      ec.message());
}

}  // namespace veridan::applications
