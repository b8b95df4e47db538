// What the application windows' handlers reach outside the core: the data folder, the
// formatted clock, sounds, the log viewer, and the window each one draws into.
#pragma once

#include <filesystem>
#include <string>

#include "core/applications/common/log_viewer.h"
#include "core/applications/common/sample_id.h"
#include "core/graph/canvas.h"

namespace veridan::applications {

class ApplicationHost {
 public:
  virtual ~ApplicationHost() = default;
  virtual std::filesystem::path DataFolder() = 0;
  // Date and time in the system's short date and long time formats, for log lines.
  virtual std::string DateTimeText() = 0;
  // Plays a wave file of the install folder when it exists.
  virtual void PlaySound(const std::string& /*name*/) {}
  // Shows the log viewer modally (LogKind already set in the shared state).
  virtual void ShowLogViewer() {}
};

// The open window of an application: its canvas and its status bar.
class ApplicationView {
 public:
  virtual ~ApplicationView() = default;
  virtual graph::Canvas& Canvas() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // Asks for the window to be shown again after the canvas changed.
  virtual void CanvasChanged() {}
};

// State the applications share for the whole run.
struct SharedApplicationState {
  // One ID pair shared by the colour, light-colour, element, library-search and chemometric
  // windows.
  SampleIdCounter SharedIds;
  LogViewerState LogViewer;
};

}  // namespace veridan::applications
