// Wiring of the file commands to the main window's graph, canvas and export dialog.
#include "gui/file_commands_binding.h"

#include <QCoreApplication>
#include <algorithm>

#include "gui/export_dialog.h"

namespace veridan::gui {

// The file commands get this object as their host while it is still being built, so they are
// initialised last, after the references that the host methods use.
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

std::function<void()> FileCommandsBinding::Run(void (*command)(files::FileCommands&)) {
  // The handler captures this object by pointer, so the binding has to outlive every control that
  // can run it.
  return [this, command] {
    // The folder is asked for on each run, so a change between two commands takes effect at once.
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

bool FileCommandsBinding::Progress(const std::string& what, long long done, long long total) {
  if (!progress_) {
    progress_ =
        std::make_unique<QProgressDialog>(QString::fromStdString(what), "Cancel", 0, 1000, window_);
    progress_->setWindowTitle("Veridan");
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(1000);  // short work shows no dialog
    progress_->setAutoReset(false);
  }
  // Scales to the dialog's range of 0 to 1000: 300 of 1200 gives 250. A total of zero gives 0 and
  // avoids the division.
  const int value =
      total > 0 ? static_cast<int>(std::min<long long>(1000, done * 1000 / total)) : 0;
  progress_->setValue(value);
  QCoreApplication::processEvents();
  const bool go = !progress_->wasCanceled();
  // The cancel flag is read before this destroys the dialog. The next piece of work then starts
  // with a new one.
  if (!go || done >= total) progress_.reset();
  return go;
}

void FileCommandsBinding::RequestRedraw(bool trace) {
  graph_.g.TimeSeriesMode = acq_.files.TimeSeriesMode;
  // Set before the redraw so that it can take effect there, and set even when no trace is redrawn.
  acq_.st.AutoScaleRequest = true;
  if (trace) graph_.RedrawTrace();
}

}  // namespace veridan::gui
