// A graph wired to a canvas that records every drawing operation, with fixed letter metrics.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/graph/graph.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::testing {

// One recorded call with the pen state copied at that moment, so a later SetPen leaves earlier
// entries unchanged. Rectangle, Fill and Image store two opposite corners; Polyline stores its
// vertices in drawing order.
struct CanvasOp {
  enum Kind { Line, Polyline, Rectangle, Fill, Text, Image } kind = Line;
  graph::Colour colour = 0;  // pen colour (font colour for text)
  int width = 1;
  graph::PenMode mode = graph::PenMode::Copy;
  graph::PenStyle style = graph::PenStyle::Solid;
  std::vector<graph::Point> points;  // lines: two points; text: its corner
  std::string text;
};

// The size check comes first, so the loop cannot index past the end of b. Order counts: the same
// line recorded from its other end compares unequal.
inline bool SamePoints(const std::vector<graph::Point>& a, const std::vector<graph::Point>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  }
  return true;
}

// Letters are 7 x 13 pixels in every font, so layout figures can be worked out by hand.
class RecordingCanvas : public graph::Canvas {
 public:
  RecordingCanvas(int w, int h) : w_(w), h_(h) {}
  std::vector<CanvasOp> ops;

  int Width() const override { return w_; }
  int Height() const override { return h_; }
  // Adds nothing to ops. The pen is kept and stamped on the operations that follow.
  void SetPen(graph::Colour c, int width, graph::PenStyle style, graph::PenMode mode) override {
    pen_ = {c, width, style, mode};
  }
  void SetBrush(graph::Colour, bool) override {}
  void SetFont(const graph::Font& f) override { fontColour_ = f.colour; }
  void Line(int x1, int y1, int x2, int y2) override {
    ops.push_back(Op(CanvasOp::Line, {{x1, y1}, {x2, y2}}));
  }
  // Copies the n points, so the caller may reuse or free its buffer as soon as the call returns.
  void Polyline(const graph::Point* p, int n) override {
    ops.push_back(Op(CanvasOp::Polyline, std::vector<graph::Point>(p, p + n)));
  }
  void Rectangle(int x1, int y1, int x2, int y2) override {
    ops.push_back(Op(CanvasOp::Rectangle, {{x1, y1}, {x2, y2}}));
  }
  // A fill has its own colour, so the pen colour that Op put in is replaced; width, style and mode
  // still show the current pen.
  void FillRect(int x1, int y1, int x2, int y2, graph::Colour c) override {
    auto op = Op(CanvasOp::Fill, {{x1, y1}, {x2, y2}});
    op.colour = c;
    ops.push_back(op);
  }
  void Text(int x, int y, const std::string& t) override {
    auto op = Op(CanvasOp::Text, {{x, y}});
    op.text = t;
    op.colour = fontColour_;
    ops.push_back(op);
  }
  // Counts bytes, so "402.5" measures 35 x 13.
  graph::TextSize TextExtent(const std::string& t) override {
    return {7 * static_cast<int>(t.size()), 13};
  }
  // Reports success without opening the path, so image drawing can be tested with no picture on
  // disk.
  bool StretchImage(const std::filesystem::path&, int x1, int y1, int x2, int y2) override {
    ops.push_back(Op(CanvasOp::Image, {{x1, y1}, {x2, y2}}));
    return true;
  }

  // The pointers lead into ops. Further drawing can reallocate that vector and leave them
  // dangling, so call this again after each repaint.
  std::vector<const CanvasOp*> Polylines() const {
    std::vector<const CanvasOp*> out;
    for (const auto& op : ops) {
      if (op.kind == CanvasOp::Polyline) out.push_back(&op);
    }
    return out;
  }
  // Returns the first text that matches in full, or null when there is none; "50" does not find "
  // 50". The pointer lives no longer than the next drawing call, as with Polylines.
  const CanvasOp* FindText(const std::string& t) const {
    for (const auto& op : ops) {
      if (op.kind == CanvasOp::Text && op.text == t) return &op;
    }
    return nullptr;
  }

 private:
  CanvasOp Op(CanvasOp::Kind k, std::vector<graph::Point> pts) {
    CanvasOp op;
    op.kind = k;
    op.colour = pen_.colour;
    op.width = pen_.width;
    op.mode = pen_.mode;
    op.style = pen_.style;
    op.points = std::move(pts);
    return op;
  }
  // These defaults apply to operations drawn before the first SetPen.
  struct {
    graph::Colour colour = 0;
    int width = 1;
    graph::PenStyle style = graph::PenStyle::Solid;
    graph::PenMode mode = graph::PenMode::Copy;
  } pen_;
  graph::Colour fontColour_ = 0;
  int w_, h_;
};

class RecordingHost : public graph::GraphHost {
 public:
  // PrintWindow dereferences this, so it must be set before anything prints; GraphFixture does so
  // in its constructor.
  state::InstrumentState* st = nullptr;
  std::string status, label1;
  int prints = 0;
  // Copy of the Printing flag taken inside PrintWindow. The flag is down again once the print
  // command returns, so a test could not see it afterwards.
  bool printingDuringPrint = false;
  int clipboardCopies = 0;
  int ToolbarHeight() override { return 30; }
  // The counters reveal a text that was set again unchanged, which the strings alone cannot show.
  int statusSets = 0, label1Sets = 0;
  void SetStatusText(const std::string& t) override { status = t, ++statusSets; }
  void SetLabel1(const std::string& t) override { label1 = t, ++label1Sets; }
  std::string TodayText() override { return "15.12.2026"; }
  void CommandStateChanged() override {}
  void SetSliderEnabled(bool) override {}
  void CopyWindowToClipboard() override { ++clipboardCopies; }
  bool PrintWindow() override {
    ++prints;
    printingDuringPrint = st->Printing;
    return true;
  }
  void SetPrintLayout(bool) override {}
  void CanvasChanged() override {}
  std::vector<int> legends;
  void DrawFileLegend(int index) override { legends.push_back(index); }
};

class GraphFixture : public ::testing::Test, public state::Repainter {
 protected:
  GraphFixture() {
    // mkdtemp overwrites the X characters in place, so it needs this writable string and not a
    // literal.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "veridan-graph-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    // Passing this as the repainter leads repaint requests back to Repaint, which uses graph. That
    // pointer is still null until the last make_unique below, so nothing may repaint before then.
    ctx = std::make_unique<state::Context>(state::Context{st, dialogs, clock, dir_, nullptr, this});
    acq = std::make_unique<acquisition::Acquisition>(*ctx);
    graph = std::make_unique<graph::Graph>(*acq, canvas, host);
    host.st = &st;
    st.AllocateStores(false);
    st.SpectroType = 3;  // 16-bit digitizer: full scale 65535
    st.MeasurementMode = state::ModeScope;
    st.AutoScaleOn = false;
    // A linear calibration: pixel p at 300 + 0.25 p nm.
    for (auto& k : st.Wavelength.Coefficients) k = {0.25, 0.0, 300.0, 0.0};
  }
  ~GraphFixture() override {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the test program.
    std::filesystem::remove_all(dir_, ec);
  }
  // Paints at once, inside the call that asked for it, so the new operations are in canvas.ops
  // when that call returns.
  void Repaint() override {
    ++repaints;
    graph->DoPaint();
  }

  std::filesystem::path dir_;
  state::InstrumentState st;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  // With the plot starting at x 35, this width gives a scale of (1000 - 35 - 1) / 2050 = 0.470244
  // screen pixels per detector pixel.
  RecordingCanvas canvas{1000, 600};
  RecordingHost host;
  // Keep ctx, acq and graph in this order: each is built from the one before, and members are
  // destroyed in reverse, so graph goes first.
  std::unique_ptr<state::Context> ctx;
  std::unique_ptr<acquisition::Acquisition> acq;
  std::unique_ptr<graph::Graph> graph;
  int repaints = 0;
};

}  // namespace veridan::testing
