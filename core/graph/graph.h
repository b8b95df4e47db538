// The spectrum graph of the main window: full repaint, live traces, axes and captions, the
// Y scaling, multi-graph resampling, the status line, and the commands that work on the graph.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/acquisition/acquisition.h"
#include "core/graph/canvas.h"
#include "core/graph/status_line.h"
#include "core/peaks/peak_search.h"

namespace veridan::graph {

// The peak tool: search options, the readout and its texts.
struct PeakToolState {
  bool AutoFindPeak = true;
  bool ContinuousPeak = false;
  bool AreaToolOn = false;
  int SeekDirection = 1;
  double PeakThresholdFraction = 0.025;
  int SpectralIdChannel = 1;
  double PeakCentroid = 0;
  std::string PeakText, CentroidText, FwhmText, WidthText, BaseText, PsdText;
  peaks::PeakReadout Last;
};

// Display state the graph owns beside the shared instrument state, plus inputs other
// subsystems set for it (neutral values where nothing sets them).
struct GraphState {
  // Rendering.
  bool SkipErase = false;
  int SkipEraseCount = 0;
  int CursorX = 0;
  int MultigraphFirstPixel = 0;
  int MultigraphLastPixel = 0;
  bool SuppressPlotOnce = false;
  PerChannel<int> TraceCount{};  // points of the last polyline per channel

  // Mouse and cursor.
  int DragStartX = 0, DragStartY = 0, DragLastX = 0, DragLastY = 0;
  bool Dragging = false;
  bool CursorVisible = false;
  int CursorOldX = 0;
  bool CursorNoErase = false;
  int CursorMode = 0;
  int FirstCursorX = 0, FirstCursorPixel = 0;

  // Zoom and snapshot.
  bool YZoomEnabled = false;
  double YZoomBase = 0;
  bool UnzoomConfirmed = false;
  int MultigraphZoomStart = 0, MultigraphZoomEnd = 0;
  int SnapshotMode = 1;
  bool ZoomButtonShowsUnzoom = false;
  bool SnapshotChecked = false;
  int SnapshotImage = 10;
  std::string SnapshotHint = "Snapshot / Copy to ClipBoard";

  // Printing.
  std::array<std::string, 5> PrintAnswer{};
  std::string PrintTitle;

  // Status line.
  TimingReadout Timing;
  int StatusChannel = 1;
  std::string StatusText;
  std::string Label1Text;

  // Inputs other subsystems set (the episodic viewer's time series, file loading, the network
  // client, peak tools); neutral where nothing sets them.
  bool TimeSeriesMode = false;
  bool SuppressGraph = false;
  int LoadedFileCount = 0;
  std::string NetworkStatusText;
  bool AreaReadoutOn = false;

  PeakToolState Peak;
};

// What the graph needs from the window around it.
class GraphHost {
 public:
  virtual ~GraphHost() = default;
  virtual int ToolbarHeight() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetLabel1(const std::string& text) = 0;
  // The system's short date, for the print header.
  virtual std::string TodayText() = 0;
  // Menu checks, button images and hints changed.
  virtual void CommandStateChanged() = 0;
  virtual void SetSliderEnabled(bool enabled) = 0;
  // Copies the window image to the clipboard.
  virtual void CopyWindowToClipboard() = 0;
  // Prints the window scaled to the page (Printing is set while it draws); false when no
  // printer was chosen.
  virtual bool PrintWindow() = 0;
  // Hides toolbar and slider while printing.
  virtual void SetPrintLayout(bool printing) = 0;
  // The window shows the canvas again after drawing outside a paint event.
  virtual void CanvasChanged() = 0;
  // Redraws the legend line of loaded file `index` (1..8) after its trace was repainted.
  virtual void DrawFileLegend(int /*index*/) {}
  // The modal peak tool window; the readout texts changed.
  virtual void ShowPeakToolWindow() {}
  virtual void PeakReadoutChanged() {}
};

// The status line's inputs from the runtime state and the graph's own state; also used by
// headless runs, which write the same file header as the window.
StatusInputs GatherStatusInputs(acquisition::Acquisition& acq, const GraphState& g);

class Graph : public acquisition::Display {
 public:
  Graph(acquisition::Acquisition& acq, Canvas& canvas, GraphHost& host);

  GraphState g;

  // ---- Rendering ----
  void DoPaint();
  void DoPaint2();
  void PlotTrace(const Spectrum& spectrum) override;
  void UpdatePlotGeometry();
  void UpdateYScale();
  double DisplayedMax();
  void ResampleToCommonAxis();
  // PlotTrace's effect on WorkSpectrum without the drawing.
  void ResampleTrace();
  // The window's own font metrics: width and height of "H".
  TextSize CharSize();

  // ---- Status line ----
  void UpdateStatusLine() override;
  std::string StatusLineText() override { return g.StatusText; }
  void DoStatBarClick();
  StatusInputs GatherStatus();

  // ---- Interaction ----
  void DoMouseDown(int x, int y, bool leftButton);
  void DoMouseMove(int x, int y, bool leftButtonHeld);
  void DoMouseUp(int x, int y, bool leftButton, bool rightButton);
  void DrawCursor() override;
  void ToolButton1Click();
  void ToolButton2Click();
  void ToolButton17Click();
  void DoYZoom();
  void ToolButton19Click();
  void DoYscaleOFF();
  void Zoom1Click();
  void Absolute1Click();
  void setMinY1Click();
  void sNapshot1Click();
  void CopytoClipBoard();
  void Overlay1Click();
  void FatLine1Click();
  void LineoverBackground1Click();
  void MultGraph1Click();
  void MultiGraphstartend1Click();
  void UnitTracecolors1Click();
  void PrintGraph1Click();
  void Print1Click();

  // ---- Peak tools ----
  int FindPeak(int direction, bool continuing);
  void AutoPeakCursor();
  void DualCursorMeasure();
  void ToolButton21Click();
  void ToolButton21MouseUp();
  void DoTB1DN();
  void DoTB2DN();
  void Autofindpeak1Click();
  void Continuous1Click();
  void Label13Click();  // seek left
  void Label14Click();  // seek right
  void Label15Click();  // continuous on/off
  // Wavelength of every pixel of the current channel.
  Spectrum CurrentWavelengths() const;

  // ---- Display port of the scan cycle ----
  void DrawAutoGrowthMark() override;
  double LargestDisplayedValue(const Spectrum& spectrum) override;
  void Snapshot() override { sNapshot1Click(); }
  void RecomputeYScale() override { UpdatePlotGeometry(); }
  void RunZoomCommand() override { Zoom1Click(); }
  void RedrawTrace() override;

  bool OverlayChecked() const { return st_.OverlayOn; }

 private:
  // The pixels of `channel` at each step of its own width along the common axis from `from` to
  // `to` nm; the inverse polynomial runs only when the range or the coefficients change (the
  // auto-scale check asks on every multi-graph spectrum of channel 1).
  const std::vector<int>& WalkPixels(int channel, double from, double to);
  struct Walk {
    bool valid = false;
    double from = 0, to = 0;
    state::WavelengthCoefficients k;
    std::vector<int> pixels;
  };
  std::array<Walk, kMaxChannels + 1> walks_{};

  // What the window shows now, so an unchanged status line is neither rebuilt nor sent again
  // (live acquisition asks for it after every drawn trace).
  std::optional<StatusInputs> statusInputs_;
  std::optional<std::string> shownStatus_, shownLabel1_;

  // True while a repaint redraws traces already shown: those are not new scans, so the
  // optical trigger must neither judge nor capture them again.
  bool repainting_ = false;
  void DrawAxes();
  void DrawXCaption();
  void DrawYCaption();
  void DrawLegend();
  void RedrawBackgroundTraces();
  void DrawTimeSeriesTicks(int tickTop, int tickBottom, bool grid);
  int CurrentWaveChannel() const;
  void Unzoom();
  void DrawCursorLine(int x);
  void TrackPeakAfterTrace();
  void ShowCursorAt(int pixel);
  std::optional<double> AskNumber(const std::string& caption, const std::string& prompt,
                                  const std::string& def);
  void BaseFont();

  acquisition::Acquisition& acq_;
  state::InstrumentState& st_;
  Canvas& canvas_;
  GraphHost& host_;
};

// The scan cycle's Display for a graph built after the acquisition engine: every call goes
// to `graph` once it is set.
class GraphDisplay : public acquisition::Display {
 public:
  Graph* graph = nullptr;
  void PlotTrace(const Spectrum& s) override { graph->PlotTrace(s); }
  void DrawCursor() override { graph->DrawCursor(); }
  void UpdateStatusLine() override { graph->UpdateStatusLine(); }
  std::string StatusLineText() override { return graph->StatusLineText(); }
  void DrawAutoGrowthMark() override { graph->DrawAutoGrowthMark(); }
  double LargestDisplayedValue(const Spectrum& s) override {
    return graph->LargestDisplayedValue(s);
  }
  void Snapshot() override { graph->Snapshot(); }
  void RecomputeYScale() override { graph->RecomputeYScale(); }
  void RunZoomCommand() override { graph->RunZoomCommand(); }
  void RedrawTrace() override { graph->RedrawTrace(); }
  void ResampleTrace() override { graph->ResampleTrace(); }
};

}  // namespace veridan::graph
