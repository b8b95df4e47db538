// The graph's peak tool commands: button seeks, continuous tracking after each trace, the
// dual-cursor measurement with its baseline question, and the readout texts.
#include <cmath>

#include "tests/unit/graph/graph_fixture.h"

namespace veridan::testing {
namespace {

using platform::DialogResult;
using platform::MessageKind;

class PeakToolTest : public GraphFixture {
 protected:
  // Gaussians (pixel, sigma in pixels, height) on a background of 10; axis 300 + 0.25 p nm.
  void Peaks(std::initializer_list<std::array<double, 3>> peaks) {
    for (int p = 0; p < kSpectrumLength; ++p) {
      double v = 10;
      for (const auto& g : peaks) v += g[2] * std::exp(-0.5 * std::pow((p - g[0]) / g[1], 2));
      (*st.WorkSpectrum)[p] = static_cast<float>(v);
    }
  }
};

TEST_F(PeakToolTest, SeekButtonsAndReadout) {
  Peaks({{500, 4, 1000}, {1500, 8, 2000}});
  st.CursorPixel = 1000;
  graph->DoTB2DN();
  EXPECT_EQ(st.CursorPixel, 1500);
  EXPECT_FALSE(graph->g.Peak.AreaToolOn);
  graph->DoTB1DN();
  EXPECT_EQ(st.CursorPixel, 500);

  // With the readout on: peak at 300 + 0.25 * 500 nm, FWHM 2.3548 * 4 px * 0.25 nm.
  graph->g.Peak.AreaToolOn = true;
  st.CursorPixel = 1000;
  graph->FindPeak(1, false);
  const auto& pk = graph->g.Peak;
  EXPECT_EQ(pk.PeakText, "425.00");
  EXPECT_EQ(pk.CentroidText, "425.00");
  EXPECT_NEAR(std::stod(pk.FwhmText), 2.3548, 0.01 * 2.3548);
  EXPECT_EQ(pk.BaseText, "10.00");
  // Area above 10: 1000 * 4 px * sqrt(2 pi) * 0.25 nm = 2506.63
  EXPECT_NEAR(pk.Last.Psd, 1000 * 4 * std::sqrt(2 * M_PI) * 0.25, 0.005 * 2506.6);

  // Auto find off: the cursor stays, the readout still describes the peak found.
  graph->g.Peak.AutoFindPeak = false;
  st.CursorPixel = 1400;
  EXPECT_EQ(graph->FindPeak(2, false), 1400);
  EXPECT_EQ(graph->g.Peak.PeakText, "650.00");  // the stayed-at pixel, 300 + 0.25 * 1400
}

TEST_F(PeakToolTest, ContinuousTrackingRestartsFromTheRightEnd) {
  Peaks({{500, 4, 1000}, {1500, 8, 2000}});
  graph->g.Peak.AreaToolOn = true;
  graph->g.Peak.ContinuousPeak = true;
  st.CursorPixel = 20;  // within 30 pixels of the zoom start
  graph->PlotTrace(*st.WorkSpectrum);
  EXPECT_EQ(st.CursorPixel, 1500);
  EXPECT_EQ(graph->g.Peak.SeekDirection, 1);
  // An all-zero spectrum: the search ends (bounded) at a pixel of the zoom.
  st.WorkSpectrum->fill(0.0f);
  st.CursorPixel = 700;
  graph->PlotTrace(*st.WorkSpectrum);
  EXPECT_GE(st.CursorPixel, 0);
  EXPECT_LE(st.CursorPixel, kLastPixel);
}

TEST_F(PeakToolTest, DualCursorMeasurementAsksForTheBaseline) {
  st.WorkSpectrum->fill(8.0f);
  dialogs.ExpectMessage(MessageKind::Confirmation, "Start dual cursor measurement?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  graph->ToolButton21MouseUp();
  EXPECT_EQ(graph->g.CursorMode, 1);
  // The next cursor drawing records the first cursor; the user moves to the second.
  graph->g.CursorMode = 2;
  graph->g.FirstCursorPixel = 200;
  st.CursorPixel = 600;
  dialogs.ExpectMessage(MessageKind::Confirmation,
                        "Use baseline level of 8.000 ?\r(select No to use baseline level of ZERO)",
                        platform::kYes | platform::kNo, DialogResult::No);
  graph->ToolButton21Click();
  const auto& pk = graph->g.Peak;
  EXPECT_EQ(pk.WidthText, "100.00");  // 400 pixels of 0.25 nm
  EXPECT_EQ(pk.FwhmText, "100.00");
  EXPECT_EQ(pk.BaseText, "0.000");
  EXPECT_EQ(pk.PsdText, "800.0000");  // 8 x 100 nm
  EXPECT_TRUE(pk.PeakText.empty());
  EXPECT_EQ(graph->g.CursorMode, 0);

  // With the equal ends as base the area is 0.
  graph->g.CursorMode = 2;
  dialogs.ExpectMessage(MessageKind::Confirmation,
                        "Use baseline level of 8.000 ?\r(select No to use baseline level of ZERO)",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  graph->ToolButton21Click();
  EXPECT_EQ(graph->g.Peak.PsdText, "0.0000");
  EXPECT_EQ(graph->g.Peak.BaseText, "8.000");
}

TEST_F(PeakToolTest, MultigraphRefusesThePeakTool) {
  st.Multigraph = true;
  dialogs.ExpectMessage(MessageKind::Information, "Exit multigraph to use Peak Tool", platform::kOk,
                        DialogResult::Ok);
  graph->ToolButton21Click();
  EXPECT_FALSE(graph->g.Peak.AreaToolOn);
}

}  // namespace
}  // namespace veridan::testing
