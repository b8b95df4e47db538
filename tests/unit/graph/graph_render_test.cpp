// Rendering: trace positions from the geometry rules, erasing, pens, axes, Y ranges and
// multi-graph resampling, checked against values worked out by hand.
#include <cmath>

#include "tests/unit/graph/graph_fixture.h"

namespace veridan::testing {
namespace {

using graph::PenMode;

class GraphRender : public GraphFixture {};

// Layout used below: client 1000 x 600, "H" 7 x 13, toolbar 30.
//   PlotLeft 35, PlotBottom 52, PlotScaleX 964/2050, Scope Y range 0..65536,
//   PlotScaleY 518/65536.
TEST_F(GraphRender, TraceLandsOnTheGeometryPixels) {
  graph->DoPaint();
  auto& w = *st.WorkSpectrum;
  for (int p = 0; p <= kLastPixel; ++p) w[p] = 32.0f * p;
  w[1500] = 1e9f;  // far above the range
  canvas.ops.clear();
  graph->PlotTrace(w);

  EXPECT_EQ(st.PlotLeft, 35);
  EXPECT_EQ(st.PlotBottom, 52);
  EXPECT_DOUBLE_EQ(st.YFullScale, 65536);
  auto lines = canvas.Polylines();
  ASSERT_EQ(lines.size(), 1u);  // the first trace has nothing to erase
  const auto& pts = lines[0]->points;
  ASSERT_EQ(pts.size(), 2051u);
  EXPECT_EQ(pts[0].x, 35);
  EXPECT_EQ(pts[0].y, 548);
  // pixel 1000: x = 35 + floor(470.24) ; value 32000: h = floor(252.93) -> y = 548 - 252
  EXPECT_EQ(pts[1000].x, 505);
  EXPECT_EQ(pts[1000].y, 296);
  // pixel 2050: x = 35 + 964; value 65600: h = 518.5 -> 548 - 518
  EXPECT_EQ(pts[2050].x, 999);
  EXPECT_EQ(pts[2050].y, 30);
  EXPECT_EQ(pts[1500].y, 0);  // clamped to the top edge, never outside the window
  EXPECT_EQ(lines[0]->colour, st.ChannelColor[1]);
  EXPECT_EQ(lines[0]->width, 1);
  EXPECT_EQ(lines[0]->mode, PenMode::Copy);
  // The status line follows every trace.
  EXPECT_NE(host.status.find("Pix:1050"), std::string::npos);
}

TEST_F(GraphRender, NextTickErasesThePreviousPolylineFirst) {
  graph->DoPaint();
  auto& w = *st.WorkSpectrum;
  w.fill(1000.0f);
  graph->PlotTrace(w);
  const auto first = canvas.Polylines().back()->points;
  w.fill(2000.0f);
  canvas.ops.clear();
  graph->PlotTrace(w);
  auto lines = canvas.Polylines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->colour, graph::kWhite);
  EXPECT_TRUE(SamePoints(lines[0]->points, first));
  EXPECT_FALSE(SamePoints(lines[1]->points, first));

  // After a resize-style repaint the area is already clear: nothing is erased once.
  graph->DoPaint2();
  canvas.ops.clear();
  graph->PlotTrace(w);
  EXPECT_EQ(canvas.Polylines().size(), 1u);
  canvas.ops.clear();
  graph->PlotTrace(w);
  EXPECT_EQ(canvas.Polylines().size(), 2u);
}

TEST_F(GraphRender, FatLineAndBackgroundPens) {
  auto& w = *st.WorkSpectrum;
  w.fill(100.0f);
  st.FatLine = true;
  graph->PlotTrace(w);
  canvas.ops.clear();
  graph->PlotTrace(w);
  auto lines = canvas.Polylines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->width, 2);
  EXPECT_EQ(lines[1]->width, 2);

  st.FatLine = false;
  st.BackgroundOn = true;
  canvas.ops.clear();
  graph->PlotTrace(w);
  lines = canvas.Polylines();
  ASSERT_EQ(lines.size(), 2u);
  // Over a picture both erase and draw are NotXor in the channel colour: drawing twice undoes.
  for (const auto* l : lines) {
    EXPECT_EQ(l->mode, PenMode::NotXor);
    EXPECT_EQ(l->width, 2);
    EXPECT_EQ(l->colour, st.ChannelColor[1]);
  }
}

TEST_F(GraphRender, AxesTicksAndLabels) {
  // 300 .. 812.5 nm: span 512.5 -> 50 nm steps from 300.
  graph->DoPaint();
  // 350 nm is pixel 200: x = floor(200 * 964/2050 + 35 + 1) = floor(130.05) = 130
  const auto* label = canvas.FindText("350");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->points[0].x, 130 - 6);           // left edge at x - H/2
  EXPECT_EQ(label->points[0].y, 600 - 52 + 1 + 6);  // top at the tick's lower end
  bool tick = false;
  for (const auto& op : canvas.ops) {
    tick |= op.kind == CanvasOp::Line && op.points[0].x == 130 && op.points[0].y == 549 &&
            op.points[1].x == 130 && op.points[1].y == 555 && op.colour == graph::kBlack;
  }
  EXPECT_TRUE(tick);
  EXPECT_EQ(canvas.FindText("850"), nullptr);  // beyond the range: pixel 2200 past the edge
  // Y labels: top at 2.25 H, middle at y_2 + H/5, "0" at the bottom.
  const auto* top = canvas.FindText("65536");
  ASSERT_NE(top, nullptr);
  // 1.5 W from the left when the label fits before the tick marks (35 - 5); "65536" is 35 wide
  // here, so it starts at the window's edge instead of running into the axis.
  EXPECT_EQ(top->points[0].x, 0);
  EXPECT_EQ(top->points[0].y, 29);
  const auto* zero = canvas.FindText("0");
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->points[0].x, 10);
  const auto* mid = canvas.FindText("32768");
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->points[0].y, 30 + 259 + 2);
  ASSERT_NE(canvas.FindText("0"), nullptr);
  // Captions: navy wavelength caption and the vertical COUNTS letters.
  const auto* caption = canvas.FindText("W a v e l e n g t h   i n   N a n o m e t e r s");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->colour, graph::kNavy);
  EXPECT_EQ(caption->points[0].x, 1000 / 3 + 5 * 13);
  EXPECT_EQ(caption->points[0].y, 548 + 20);  // 2.91 * 7 = 20.37 -> 20
  const auto* c = canvas.FindText("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->points[0].x, 2);
  EXPECT_EQ(c->points[0].y, 600 - 120 - 300 + 14);  // y0 + 2W
}

TEST_F(GraphRender, RamanAxisLabelsShifts) {
  st.RamanAxisLaserNm = 290;  // 350 nm: 10^7/290 - 10^7/350 = 5911.3 cm-1
  graph->DoPaint();
  EXPECT_NE(canvas.FindText("5910"), nullptr);
  EXPECT_EQ(canvas.FindText("350"), nullptr);
  EXPECT_NE(canvas.FindText("R a m a n   S h i f t  [c m - 1]"), nullptr);
}

TEST_F(GraphRender, YRangeByModeWithoutAutoscale) {
  struct Case {
    int mode;
    bool mmole, lux;
    double full;
  } cases[] = {{1, false, false, 65536}, {2, false, false, 3}, {3, false, false, 120},
               {4, false, false, 65536}, {5, false, false, 1}, {5, true, false, 10},
               {5, false, true, 100},    {5, true, true, 100}};
  for (const auto& c : cases) {
    st.MeasurementMode = c.mode;
    st.MmoleMode = c.mmole;
    st.LuxMode = c.lux;
    st.YBottom = 5;
    graph->UpdatePlotGeometry();
    EXPECT_DOUBLE_EQ(st.YFullScale, c.full) << "mode " << c.mode;
    EXPECT_DOUBLE_EQ(st.YTop, c.full);
    EXPECT_DOUBLE_EQ(st.YBottom, 0);
  }
  st.MeasurementMode = 2;
  st.YMaxByMode[2] = 1.5;
  st.YMinByMode[2] = -0.5;
  graph->UpdatePlotGeometry();
  EXPECT_DOUBLE_EQ(st.YFullScale, 1.5);
  EXPECT_DOUBLE_EQ(st.YBottom, -0.5);
}

TEST_F(GraphRender, AutoscaleIgnoresTransmissionAbove120) {
  st.MeasurementMode = state::ModeTransmission;
  st.AutoScaleOn = true;
  auto& w = *st.WorkSpectrum;
  w.fill(50.0f);
  w[700] = 125.0f;
  st.AutoScaleRequest = true;
  graph->UpdatePlotGeometry();
  EXPECT_NEAR(st.YFullScale, 55.0, 1e-9);
  EXPECT_FALSE(st.AutoScaleRequest);
  w[800] = 115.0f;  // 115 * 1.1 = 126.5 -> at most 120
  st.AutoScaleRequest = true;
  graph->UpdatePlotGeometry();
  EXPECT_DOUBLE_EQ(st.YFullScale, 120);
  // Scope: above 90 % of full scale the axis takes the full scale.
  st.MeasurementMode = state::ModeScope;
  w.fill(55000.0f);
  st.AutoScaleRequest = true;
  graph->UpdatePlotGeometry();
  EXPECT_DOUBLE_EQ(st.YFullScale, 65535);
  // Without a request nothing moves.
  w.fill(10.0f);
  graph->UpdatePlotGeometry();
  EXPECT_DOUBLE_EQ(st.YFullScale, 65535);
}

TEST_F(GraphRender, DisplayedMaxOverTheZoomOnly) {
  auto& w = *st.WorkSpectrum;
  w.fill(1.0f);
  w[50] = 99.0f;  // outside the zoom
  w[150] = 2.5f;
  w[160] = 3.0f;  // absorbance of 3 or more is ignored
  st.ZoomStart = 100;
  st.ZoomEnd = 200;
  st.MeasurementMode = state::ModeAbsorbance;
  EXPECT_DOUBLE_EQ(graph->DisplayedMax(), 2.5);
  st.MeasurementMode = state::ModeScope;
  EXPECT_DOUBLE_EQ(graph->DisplayedMax(), 3.0);
  st.ZoomStart = 300;  // empty range
  EXPECT_DOUBLE_EQ(graph->DisplayedMax(), -10.0);
}

TEST_F(GraphRender, MultigraphDisplayedMaxFollowsZoomAndCoefficients) {
  // Common axis and channel 1 at 400 + 0.5 p nm; channel 2 starts 100 pixels later.
  st.Wavelength.Coefficients[0] = {0.5, 0.0, 400.0, 0.0};
  st.Wavelength.Coefficients[1] = {0.5, 0.0, 400.0, 0.0};
  st.Wavelength.Coefficients[2] = {0.5, 0.0, 450.0, 0.0};
  st.Multigraph = true;
  st.ChannelCount = 2;
  st.ZoomStart = 0;
  st.ZoomEnd = kLastPixel;  // the walk covers 401 .. 1424 nm
  st.ChannelSpectra[1]->fill(1.0f);
  st.ChannelSpectra[2]->fill(2.0f);
  (*st.ChannelSpectra[2])[2040] = 50.0f;  // at 450 + 1020 = 1470 nm: beyond the axis
  EXPECT_DOUBLE_EQ(graph->DisplayedMax(), 2.0);
  // The unit recalibrated in place: pixel 2040 is now at 1420 nm, inside.
  st.Wavelength.Coefficients[2].C3 = 400.0;
  EXPECT_DOUBLE_EQ(graph->DisplayedMax(), 50.0);
  // A zoom ending at 1399 nm leaves it out again.
  st.ZoomEnd = 2000;
  EXPECT_DOUBLE_EQ(graph->DisplayedMax(), 2.0);
}

TEST_F(GraphRender, ResampleOntoTheCommonAxis) {
  // Common axis 400 + 0.5 j nm; channel 1 from 450 nm at 0.25 nm per pixel, value = pixel.
  st.Wavelength.Coefficients[0] = {0.5, 0.0, 400.0, 0.0};
  st.Wavelength.Coefficients[1] = {0.25, 0.0, 450.0, 0.0};
  st.Multigraph = true;
  st.CurrentChannel = 1;
  auto& row = *st.ChannelSpectra[1];
  for (int i = 0; i <= kLastPixel; ++i) row[i] = static_cast<float>(i);
  graph->ResampleToCommonAxis();
  const auto& w = *st.WorkSpectrum;
  EXPECT_EQ(graph->g.MultigraphFirstPixel, 100);  // 400 + 0.5 * 100 = 450
  EXPECT_EQ(w[99], 0.0f);
  EXPECT_FLOAT_EQ(w[150], 100.0f);  // 475 nm is channel pixel 100
  EXPECT_FLOAT_EQ(w[1101], 2002.0f);
  // The channel ends at 450 + 0.25 * 2050 = 962.5 nm, common pixel 1125.
  EXPECT_GE(graph->g.MultigraphLastPixel, 1123);
  EXPECT_LE(graph->g.MultigraphLastPixel, 1125);
  EXPECT_EQ(w[1200], 0.0f);

  // A broken calibration ends the resampling quietly with the row left at 0.
  st.Wavelength.Coefficients[1].C3 = std::nan("");
  graph->ResampleToCommonAxis();
  EXPECT_EQ(graph->g.MultigraphLastPixel, 0);
  EXPECT_EQ((*st.WorkSpectrum)[500], 0.0f);
}

TEST_F(GraphRender, FrozenDisplayRedrawsTheStoredTraceOnRepaint) {
  st.DisplayFrozen = true;
  st.Installed = true;
  st.OverlayCount = 0;
  auto& row = *st.ChannelSpectra[1];
  row.fill(32768.0f);
  canvas.ops.clear();
  graph->DoPaint();
  auto lines = canvas.Polylines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()->points[1000].y, 548 - 259);
  // Printing puts the header with the date and title on the page.
  st.DisplayFrozen = false;
  st.Printing = true;
  graph->g.PrintTitle = "Run 7";
  canvas.ops.clear();
  graph->DoPaint();
  EXPECT_NE(canvas.FindText("15.12.2026   Run 7"), nullptr);
}

}  // namespace
}  // namespace veridan::testing

namespace veridan::testing {
namespace {

class GraphRepaint : public GraphFixture {};

TEST_F(GraphRepaint, FrozenRepaintRedrawsTheLegendOfEachLoadedFile) {
  st.Installed = true;
  st.DisplayFrozen = true;
  st.OverlayCount = 3;
  graph->g.LoadedFileCount = 2;  // two files and one further overlay
  graph->DoPaint();
  EXPECT_EQ(host.legends, (std::vector<int>{1, 2}));
}

TEST_F(GraphRepaint, RepaintNeitherJudgesNorCapturesAScanAgain) {
  st.OpticalTriggerMode = true;
  st.YFullScale = 65535;
  auto& c = acq->controls;
  c.TriggerPixel = 500;
  c.TriggerPercent = 50;  // fires at 32767.5 counts
  c.TriggerCaptureLimit = 5;
  c.TriggerArmed[1] = true;

  Spectrum flash{};
  flash.fill(40000.0f);
  graph->PlotTrace(flash);  // a new scan over the threshold: captured once
  EXPECT_EQ(c.TriggerCounts[1], 1);
  EXPECT_FLOAT_EQ((*st.AuxSpectrum)[700], 40000.0f);

  *st.WorkSpectrum = flash;  // the scan still in the work store when the window repaints
  graph->DoPaint();
  graph->RedrawTrace();
  EXPECT_EQ(c.TriggerCounts[1], 1);

  Spectrum steady{};
  steady.fill(1000.0f);
  graph->PlotTrace(steady);  // below the threshold: neither drawn nor captured
  EXPECT_EQ(c.TriggerCounts[1], 1);
}

// With the MicroNIR link open the time piece follows the instrument's rule: 110 reads as
// 110 / 10 - 1 = 10.0 ms; without the link the same value is 110 ms.
TEST_F(GraphRender, MicroNirLinkSetsTheStatusLineTimeRule) {
  st.CurrentChannel = 1;
  st.ChannelIntegrationMs[1] = 110;
  graph->UpdateStatusLine();
  EXPECT_NE(host.status.find("110ms"), std::string::npos) << host.status;
  st.MiniNIR = true;
  st.MicroNir.Found = true;
  graph->UpdateStatusLine();
  EXPECT_NE(host.status.find("10.0ms"), std::string::npos) << host.status;
  EXPECT_EQ(host.status.find("110ms"), std::string::npos) << host.status;
  st.MicroNir.Found = false;  // the port closed
  graph->UpdateStatusLine();
  EXPECT_NE(host.status.find("110ms"), std::string::npos) << host.status;
}

// Absorbance and transmission say what to do until the channel has a reference above its
// dark; then the value is shown.
TEST_F(GraphRender, StatusLineAsksForADarkAndReferenceFirst) {
  st.CurrentChannel = 1;
  for (int mode : {state::ModeAbsorbance, state::ModeTransmission}) {
    SCOPED_TRACE(mode);
    st.MeasurementMode = mode;
    st.DarkSpectra[1].fill(1000.0f);
    st.ReferenceSpectra[1].fill(1000.0f);  // a "reference" no brighter than the dark
    graph->UpdateStatusLine();
    EXPECT_NE(host.status.find(graph::kNoReferenceValue), std::string::npos) << host.status;
    st.ReferenceSpectra[1][800] = 1500.0f;
    graph->UpdateStatusLine();
    EXPECT_EQ(host.status.find(graph::kNoReferenceValue), std::string::npos) << host.status;
    EXPECT_NE(host.status.find("Val:"), std::string::npos) << host.status;
  }
  st.MeasurementMode = state::ModeScope;
  st.ReferenceSpectra[1].fill(0.0f);
  graph->UpdateStatusLine();
  EXPECT_EQ(host.status.find(graph::kNoReferenceValue), std::string::npos) << host.status;
}

// Live acquisition asks for the status line after every trace: the window is told only when
// the text changes, and every change of an input still reaches it.
TEST_F(GraphRender, StatusLineIsSentOnlyWhenItChanges) {
  st.CurrentChannel = 1;
  st.ChannelIntegrationMs[1] = 100;
  graph->UpdateStatusLine();
  ASSERT_EQ(host.statusSets, 1);
  EXPECT_NE(host.status.find("100ms"), std::string::npos) << host.status;
  for (int i = 0; i < 5; ++i) graph->UpdateStatusLine();
  EXPECT_EQ(host.statusSets, 1);
  EXPECT_EQ(host.label1Sets, 1);

  st.ChannelIntegrationMs[1] = 250;  // an input that changes the text
  graph->UpdateStatusLine();
  EXPECT_EQ(host.statusSets, 2);
  EXPECT_NE(host.status.find("250ms"), std::string::npos) << host.status;
  EXPECT_EQ(graph->StatusLineText(), host.status);

  st.CursorPixel = 700;  // the cursor readout is part of the line
  graph->UpdateStatusLine();
  EXPECT_EQ(host.statusSets, 3);
  EXPECT_NE(host.status.find("Pix:700"), std::string::npos) << host.status;

  st.ChannelIntegrationMs[1] = 100;  // back to an earlier text: sent again
  st.CursorPixel = 0;
  graph->UpdateStatusLine();
  EXPECT_EQ(host.statusSets, 4);
  EXPECT_NE(host.status.find("100ms"), std::string::npos) << host.status;
}

}  // namespace
}  // namespace veridan::testing
