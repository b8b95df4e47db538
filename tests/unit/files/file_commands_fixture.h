// An acquisition engine over test doubles with the file commands on top: a display whose
// snapshot behaves as the graph's does, a scripted export dialog, and file prompts recorded.
#pragma once

#include <deque>
#include <functional>

#include "core/files/file_commands.h"
#include "core/graph/canvas.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::files::test {

// File prompts are scripted like every other prompt; their caption, start path and filter are
// kept so tests can check them.
class FileDialogs : public testing::ScriptedDialogs {
 public:
  struct Prompt {
    std::string caption, filter;
    std::filesystem::path start;
  };
  std::vector<Prompt> saves, opens;
  std::deque<std::vector<std::filesystem::path>> openAnswers;

  std::optional<std::filesystem::path> SaveFile(const std::string& caption,
                                                const std::filesystem::path& suggested,
                                                const std::string& filter) override {
    saves.push_back({caption, filter, suggested});
    return ScriptedDialogs::SaveFile(caption, suggested, filter);
  }
  std::vector<std::filesystem::path> OpenFiles(const std::string& caption,
                                               const std::filesystem::path& folder,
                                               const std::string& filter) override {
    opens.push_back({caption, filter, folder});
    if (openAnswers.empty()) {
      ADD_FAILURE() << "unexpected open prompt " << caption;
      return {};
    }
    auto a = openAnswers.front();
    openAnswers.pop_front();
    return a;
  }
};

// The snapshot as the graph runs it: taking it copies the live spectrum to trace 1, releasing
// it marks a save as done and frees the scan cycle.
class GraphLikeDisplay : public testing::RecordingDisplay {
 public:
  explicit GraphLikeDisplay(state::InstrumentState& st) : RecordingDisplay(st), st_(st) {}
  acquisition::Acquisition* acq = nullptr;  // set once the engine exists
  FileState* files = nullptr;
  int snapshots = 0;
  int quietSnapshots = 0;  // run while the file commands marked them quiet
  void Snapshot() override {
    ++snapshots;
    if (acq && acq->controls.QuietSnapshot) ++quietSnapshots;
    if (st_.DisplayFrozen || st_.SnapshotOn) {
      st_.SnapshotOn = false;
      st_.DisplayFrozen = false;
      st_.ScanBusy = false;
      st_.OverlayOn = false;
      files->SaveCommandDone = true;
      return;
    }
    st_.SnapshotOn = true;
    st_.DisplayFrozen = true;
    files->SnapshotMode = st_.MeasurementMode;
    if (!st_.Multigraph) *st_.ChannelSpectra[1] = *st_.WorkSpectrum;
  }

 private:
  state::InstrumentState& st_;
};

class RecordingSound : public platform::Sound {
 public:
  std::vector<std::filesystem::path> played;
  void PlayWave(const std::filesystem::path& f) override { played.push_back(f); }
};

// Text drawn on the legend canvas, with the brush colour it was drawn on.
class RecordingCanvas : public graph::Canvas {
 public:
  struct Item {
    int x, y;
    std::string text;
    graph::Colour background;
  };
  std::vector<Item> items;
  int Width() const override { return 800; }
  int Height() const override { return 600; }
  void SetPen(graph::Colour, int, graph::PenStyle, graph::PenMode) override {}
  void SetBrush(graph::Colour c, bool) override { brush_ = c; }
  void SetFont(const graph::Font&) override {}
  void Line(int, int, int, int) override {}
  void Polyline(const graph::Point*, int) override {}
  void Rectangle(int, int, int, int) override {}
  void FillRect(int, int, int, int, graph::Colour) override {}
  void Text(int x, int y, const std::string& t) override { items.push_back({x, y, t, brush_}); }
  graph::TextSize TextExtent(const std::string&) override { return {8, 14}; }
  bool StretchImage(const std::filesystem::path&, int, int, int, int) override { return false; }

 private:
  graph::Colour brush_ = graph::kWhite;
};

class TestHost : public FileCommandHost {
 public:
  FileCommands* fc = nullptr;
  platform::UserDialogs* dialogs = nullptr;
  // The user's work in the export dialog after it opened; false closes it with Cancel.
  std::function<bool(ExportDialogLogic&)> exportUser = [](ExportDialogLogic&) { return true; };
  int exportDialogs = 0;
  std::vector<int> exportChannels;
  bool libraryOpen = false;
  int loadedFileCount = -1;
  int redraws = 0;
  RecordingCanvas canvas;

  bool ShowExportDialog() override {
    ++exportDialogs;
    exportChannels.push_back(fc->acq.st.CurrentChannel);
    auto& d = fc->exportDialog;
    d.FormActivate();
    // Closing with OK runs the checks; the dialog stays open (the user tries again or
    // cancels) while they fail.
    for (;;) {
      if (!exportUser(d)) return d.DoClose(true, *dialogs) && false;
      if (d.DoClose(false, *dialogs)) return true;
    }
  }
  bool LibrarySearchOpen() override { return libraryOpen; }
  void SetLoadedFileCount(int n) override { loadedFileCount = n; }
  void RequestRedraw(bool) override { ++redraws; }
  graph::Canvas* LegendCanvas() override { return &canvas; }
  int ToolbarHeight() override { return 30; }
};

struct FileCommandsFixture {
  testing::TempDir dir;
  state::InstrumentState st;
  FileDialogs dialogs;
  testing::VirtualClock clock;
  testing::RecordingDevice device;
  testing::CountingRepainter repainter;
  GraphLikeDisplay display{st};
  testing::RecordingApplications apps;
  testing::RecordingProgram program;
  RecordingSound sound;
  testing::ReadyRadiometry radiometry;
  state::Context ctx{st, dialogs, clock, dir.path(), &device, &repainter};
  std::unique_ptr<acquisition::Acquisition> acq;
  TestHost host;
  std::unique_ptr<FileCommands> fc;

  FileCommandsFixture() {
    st.AllocateStores(true);
    acquisition::AcquisitionPorts p;
    p.display = &display;
    p.applications = &apps;
    p.program = &program;
    p.sound = &sound;
    p.radiometry = &radiometry;
    acq = std::make_unique<acquisition::Acquisition>(ctx, p);
    display.files = &acq->files;
    display.acq = acq.get();
    fc = std::make_unique<FileCommands>(*acq, host);
    host.fc = fc.get();
    host.dialogs = &dialogs;
    fc->s.DataFolder = dir.path();
  }
  std::filesystem::path File(const std::string& name) const { return dir.path() / name; }
};

}  // namespace veridan::files::test
