// A colour application wired to scripted dialogs, a virtual clock, a temporary install folder
// holding the shipped tables, and a recording view.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/applications/feed.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::testing {

class FixedHost : public applications::ApplicationHost {
 public:
  std::filesystem::path dataDir;
  int logViewerShown = 0;
  std::filesystem::path DataFolder() override { return dataDir; }
  std::string DateTimeText() override { return "15/12/2026 10:00:00"; }
  void ShowLogViewer() override { ++logViewerShown; }
};

// Draws nothing and counts only lines and filled rectangles, so a test can tell that painting took
// place but not what was painted.
class NullCanvas : public graph::Canvas {
 public:
  int Width() const override { return 800; }
  int Height() const override { return 600; }
  void SetPen(graph::Colour, int, graph::PenStyle, graph::PenMode) override {}
  void SetBrush(graph::Colour, bool) override {}
  void SetFont(const graph::Font&) override {}
  void Line(int, int, int, int) override { ++lines; }
  void Polyline(const graph::Point*, int) override {}
  void Rectangle(int, int, int, int) override {}
  void FillRect(int, int, int, int, graph::Colour) override { ++fills; }
  void Text(int, int, const std::string&) override {}
  graph::TextSize TextExtent(const std::string& t) override {
    // Every byte counts as 7 wide and 13 high, so "abc7" measures 28 by 13 and layout does not
    // depend on installed fonts.
    return {7 * static_cast<int>(t.size()), 13};
  }
  bool StretchImage(const std::filesystem::path&, int, int, int, int) override { return false; }
  int lines = 0, fills = 0;
};

class RecordingView : public applications::ApplicationView {
 public:
  NullCanvas canvas;
  std::string status;
  graph::Canvas& Canvas() override { return canvas; }
  void SetStatusText(const std::string& text) override { status = text; }
};

// Binary mode keeps CR LF as it is in the file. A missing file gives an empty string, the same as
// an empty one.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Takes the place of the broker publisher: keeps every log append with its fields. Installed
// for the life of the object.
class RecordingLogSink : public applications::LogSink {
 public:
  struct Entry {
    std::filesystem::path file;
    std::string text;
    applications::LogRecord record;
  };
  // There is one global sink. The destructor sets it to null and does not restore an earlier one,
  // so only one of these objects should live at a time.
  RecordingLogSink() { applications::SetLogSink(this); }
  ~RecordingLogSink() override { applications::SetLogSink(nullptr); }
  void OnLogAppended(const std::filesystem::path& file, const std::string& text,
                     const applications::LogRecord& record) override {
    // Keeps copies, so the entries stay valid after the call returns.
    entries.push_back({file, text, record});
  }
  // The value named `name` of the last entry; NaN when it has none.
  double Value(const std::string& name) const {
    if (entries.empty()) return std::nan("");
    for (const auto& v : entries.back().record.values) {
      if (v.name == name) return v.value;
    }
    return std::nan("");
  }
  std::string Unit(const std::string& name) const {
    if (entries.empty()) return "?";
    for (const auto& v : entries.back().record.values) {
      if (v.name == name) return v.unit;
    }
    return "?";
  }
  std::vector<Entry> entries;
};

class ColourFixture : public ::testing::Test {
 protected:
  ColourFixture() {
    // The process number and the test name keep tests that run at the same time out of each
    // other's folders.
    root = std::filesystem::temp_directory_path() /
           ("veridan_colour_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run may have left; copy_file below throws if its target already
    // exists.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "install");
    std::filesystem::create_directories(root / "data");
    for (const char* f : {"KVCIELAB.DAT", "KVCIE.DAT", "KVCCT.DAT"}) {
      std::filesystem::copy_file(std::filesystem::path(VERIDAN_TEST_DATA_DIR) / f,
                                 root / "install" / f);
    }
    host.dataDir = root / "data";
    // Has to come before FillWork, which writes through the WorkSpectrum pointer.
    st.AllocateStores(false);
    ctx.installDir = root / "install";
  }
  ~ColourFixture() override { std::filesystem::remove_all(root); }

  void FillWork(float value) { st.WorkSpectrum->fill(value); }

  std::filesystem::path root;
  state::InstrumentState st;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  // Members are built in the order they are declared, so `st`, `dialogs` and `clock` must stay
  // above `ctx`, and `ctx` and `host` above `apps`. The two folder paths are filled in later, in
  // the constructor body, and are still empty while `apps` is built.
  state::Context ctx{st, dialogs, clock, {}, nullptr, nullptr};
  FixedHost host;
  applications::ApplicationSet apps{ctx, host};
  applications::colour::ColourApplications& colour = apps.colour;
};

}  // namespace veridan::testing
