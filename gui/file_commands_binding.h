// The File menu's commands in the main window: the file commands' host over the graph, the
// export dialog and the data folder, and the handlers the command table binds.
#pragma once

#include <QProgressDialog>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/files/file_commands.h"
#include "core/graph/graph.h"

namespace veridan::gui {

class FileCommandsBinding : public files::FileCommandHost {
 public:
  FileCommandsBinding(QWidget* window, acquisition::Acquisition& acq, graph::Graph& graph,
                      graph::Canvas& canvas, graph::GraphHost& graphHost,
                      std::function<std::filesystem::path()> dataFolder);

  // Registers Sample1Click, Open1Click, Export1Click and QDisk1Click under those names.
  void Register(const std::function<void(const char*, std::function<void()>)>& bind);

  files::FileCommands& Commands() { return commands_; }

  // ---- FileCommandHost ----
  bool ShowExportDialog() override;
  void SetSnapshotMode(int mode) override { graph_.g.SnapshotMode = mode; }
  void SetLoadedFileCount(int count) override { graph_.g.LoadedFileCount = count; }
  void RequestRedraw(bool trace) override;
  graph::Canvas* LegendCanvas() override { return &canvas_; }
  int ToolbarHeight() override { return graphHost_.ToolbarHeight(); }
  void Notify(const std::string& text) override { acq_.program().Notify(text); }
  bool LibrarySearchOpen() override { return libraryOpened && libraryOpened(); }
  // A progress dialog with Cancel once the work has taken a second; the window keeps drawing.
  bool Progress(const std::string& what, long long done, long long total) override;

  // Whether the library search window has been opened (saving then offers .LIB files).
  std::function<bool()> libraryOpened;

 private:
  // Runs a command with the dialogs starting in the current data folder.
  std::function<void()> Run(void (*command)(files::FileCommands&));

  QWidget* window_;
  acquisition::Acquisition& acq_;
  graph::Graph& graph_;
  graph::Canvas& canvas_;
  graph::GraphHost& graphHost_;
  std::function<std::filesystem::path()> dataFolder_;
  files::FileCommands commands_;
  bool formCreated_ = false;
  std::unique_ptr<QProgressDialog> progress_;
};

}  // namespace veridan::gui
