// Wiring of the file commands to the main window's graph, canvas and export dialog.
#include "gui/file_commands_binding.h"

#include "gui/export_dialog.h"

namespace veridan::gui {

// Connects the file commands to the main window. A handler made by Run refreshes the data folder,
// prepares the export dialog on first use and then calls its command, which reaches the window
// again through the host overrides.
FileCommandsBinding::FileCommandsBinding(QWidget* window, acquisition::Acquisition& acq,
                                         graph::Graph& graph, graph::Canvas& canvas,
                                         graph::GraphHost& graphHost,
                                         std::function<std::filesystem::path()> dataFolder)
    : window_(window),
      acq_(acq),
      graph_(graph),
      canvas_(canvas),
      graphHost_(graphHost),
      dataFolder_(std::move(dataFolder)),
      commands_(acq, *this) {}

// The returned handler captures this, so the binding must outlive whatever the handlers were bound
// to.
std::function<void()> FileCommandsBinding::Run(void (*command)(files::FileCommands&)) {
  return [this, command] {
    if (dataFolder_) commands_.s.DataFolder = dataFolder_();
    // The dialog's defaults need the calibration, which exists only after start-up.
    if (!formCreated_) {
      commands_.exportDialog.FormCreate();
      formCreated_ = true;
    }
    command(commands_);
  };
}

void FileCommandsBinding::Register(
    const std::function<void(const char*, std::function<void()>)>& bind) {
  bind("Sample1Click", Run(&files::Sample1Click));
  bind("Open1Click", Run(&files::Open1Click));
  bind("Export1Click", Run(&files::Export1Click));
  bind("QDisk1Click", Run(&files::QDisk1Click));
}

bool FileCommandsBinding::ShowExportDialog() {
  return RunExportDialog(window_, commands_.exportDialog, acq_.ctx.dialogs);
}

// The time-series mode and the autoscale request are set first so that RedrawTrace works with
// both. With trace false they are set and no redraw is made here.
void FileCommandsBinding::RequestRedraw(bool trace) {
  graph_.g.TimeSeriesMode = acq_.files.TimeSeriesMode;
  acq_.st.AutoScaleRequest = true;
  if (trace) graph_.RedrawTrace();
}

}  // namespace veridan::gui
