// Dark variance check, multiplexer dark, zero dark and the reference saturation check.
#include "core/acquisition/capture.h"

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::acquisition {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// GoogleTest builds a new fixture for each test, so flags, spectra and scripted dialogs never
// carry over from one test to the next; within a test they do.
class CaptureTest : public ::testing::Test, public testing::EngineFixture {};

// Every case puts one raised pixel on a flat level of 100, so the span is the peak minus 100. A
// span equal to the limit still passes: 600 gives 500 and is accepted, 601 gives 501 and asks.
TEST_F(CaptureTest, DarkVarianceLimitByUnitAndIntegrationTime) {
  struct Case {
    int spectroVer, spectroType;
    float peak;
    int integrationMs;
    bool asks;
  };
  const Case cases[] = {
      {5, 0, 600, 100, false},    // 12-bit unit: 500 counts span is allowed
      {5, 0, 601, 100, true},     // one count more asks
      {5, 0, 5000, 2000, false},  // long integration: never asked
      {3, 0, 2100, 1999, false},  // limit 2000
      {3, 0, 2101, 1999, true},  {4, 0, 8100, 100, false},  // 16-bit: limit 8000
      {1, 3, 8101, 100, true},
  };
  for (const auto& c : cases) {
    st.SpectroVer = c.spectroVer;
    st.SpectroType = c.spectroType;
    st.ChannelIntegrationMs[1] = c.integrationMs;
    st.RawSpectrum.fill(100);
    st.RawSpectrum[1000] = c.peak;
    // If this pixel were counted, the span would be 89900 and the short-integration cases that
    // expect no question would ask.
    st.RawSpectrum[20] = 90000;  // outside the checked pixels
    // The cases share one fixture, and an accepted dark leaves this flag set, which would hide a
    // cancelled one in the next case.
    st.DarkCapturePending = false;
    if (c.asks) {
      // The cast drops the decimals that to_string would print for a float, so a peak of 601 gives
      // "501" as in the message.
      const std::string diff = std::to_string(static_cast<int>(c.peak) - 100);
      dialogs.ExpectMessage(MessageKind::Warning,
                            "Large DARK scan variance\r(" + diff + ") - save anyway ?",
                            platform::kYes | platform::kCancel, DialogResult::Cancel);
    }
    Dark1Click(acq);
    EXPECT_EQ(st.DarkCapturePending, !c.asks) << c.peak;
    // The loop never resets this flag, so Dark1Click itself has to clear it: the second case
    // cancels and the third expects false again.
    EXPECT_EQ(acq.capture.DarkCancelled, c.asks);
  }
}

TEST_F(CaptureTest, InGaAsPeakBeyondItsPixelsIsNotChecked) {
  st.SpectroVer = 5;
  st.SpectroType = 0;  // limit 500
  st.InGaAsNumPix = 256;
  st.InGaAsChannel = 1;
  st.RawSpectrum.fill(100);
  // The span here would be 4900 against a limit of 500, so only the 256-pixel bound keeps the
  // question away.
  st.RawSpectrum[1500] = 5000;
  Dark1Click(acq);
  EXPECT_TRUE(st.DarkCapturePending);
  // Levelled again so that pixel 10 alone can raise the next question.
  st.RawSpectrum[1500] = 100;
  st.RawSpectrum[10] = 5000;  // within the InGaAs pixels, below the usual start of 35
  dialogs.ExpectMessage(MessageKind::Warning, "Large DARK scan variance\r(4900) - save anyway ?",
                        platform::kYes | platform::kCancel, DialogResult::Yes);
  Dark1Click(acq);
  EXPECT_TRUE(st.DarkCapturePending);
}

TEST_F(CaptureTest, MultiplexedDarkStoresOneSpectrumInEveryPositionAtOnce) {
  st.Multigraph = true;
  st.ChannelCount = 1;
  st.Mux.Active = true;
  st.Mux.Chans = 3;
  st.Mux.Base = 0;
  st.Mux.Position = 2;
  st.Mux.DarkNorm = {true, true, false, true, true};
  st.CurrentChannel = 2;
  st.RawSpectrum.fill(42);
  st.RawSpectrum[1000] = 90000;  // no variance question through the multiplexer
  st.WorkSpectrum->fill(7);
  dialogs.ExpectMessage(MessageKind::Confirmation, "Ready to take DARK spectrum ?",
                        platform::kYes | platform::kCancel, DialogResult::Yes);
  Dark1Click(acq);
  for (int ch = 1; ch <= 3; ++ch) EXPECT_FLOAT_EQ(st.DarkSpectra[ch][500], 42) << ch;
  EXPECT_FLOAT_EQ(st.DarkSpectra[4][500], 0);
  // The rows are filled from the raw spectrum already held, so no request is left for a later scan
  // to serve.
  EXPECT_FALSE(st.DarkCapturePending);
  EXPECT_TRUE(st.Mux.Hold);
  EXPECT_EQ(st.Mux.ReturnPosition, 2);
  EXPECT_FLOAT_EQ((*st.WorkSpectrum)[500], 7);  // the shown result is kept
  const std::string text = common::ReadWholeFile(dir.path() / "KVDark2");
  // The line breaks on both sides make 42 a whole line of its own, with no separator or second
  // value beside it.
  EXPECT_NE(text.find("\n4.2000E+001\r\n"), std::string::npos);  // the layout start-up reads
  EXPECT_EQ(text.find('"'), std::string::npos);
  // Positions 1 and 3 switched off (position 2's dark flag is clear).
  std::vector<int> codes;
  for (const auto& w : port.writes) codes.push_back(w.value);
  // Each switching step pulls one bit low and then returns to 255. Switching off position p clears
  // bit 2(p-1): position 1 gives 255 - 1 = 254, position 3 gives 255 - 16 = 239.
  EXPECT_EQ(codes, (std::vector<int>{254, 255, 239, 255}));

  dialogs.ExpectMessage(MessageKind::Confirmation, "Ready to take DARK spectrum ?",
                        platform::kYes | platform::kCancel, DialogResult::Cancel);
  Dark1Click(acq);
  EXPECT_TRUE(acq.capture.DarkCancelled);
  // The accepted dark above left the hold set, so cancelling has to release it.
  EXPECT_FALSE(st.Mux.Hold);
}

TEST_F(CaptureTest, ZeroDarkClearsEveryRowOnlyForRightButton) {
  for (auto& row : st.DarkSpectra) row.fill(3);
  Dark1MouseUP(acq, false);
  EXPECT_FLOAT_EQ(st.DarkSpectra[1][0], 3);
  Dark1MouseUP(acq, true);
  for (int ch = 1; ch <= kMaxChannels; ++ch) EXPECT_FLOAT_EQ(st.DarkSpectra[ch][100], 0);
  // Clearing the rows writes no dark file for channel 1.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "KVDark1"));
}

TEST_F(CaptureTest, EpisodicCaptureIsStoppedInsteadOfTakingADark) {
  st.ChannelCount = 2;
  acq.cycle.EpisodicActive = true;
  // Indexed by channel, with entry 0 unused here. Only channels up to ChannelCount are cut to 1,
  // so channel 3 keeps its 9.
  acq.cycle.EpisodesLeft = {0, 9, 9, 9, 0, 0, 0, 0, 0};
  st.OpticalTriggerMode = true;
  Dark1Click(acq);
  EXPECT_EQ(acq.cycle.EpisodesLeft[1], 1);
  EXPECT_EQ(acq.cycle.EpisodesLeft[2], 1);
  EXPECT_EQ(acq.cycle.EpisodesLeft[3], 9);
  EXPECT_FALSE(st.OpticalTriggerMode);
  EXPECT_FALSE(st.DarkCapturePending);
}

TEST_F(CaptureTest, ReferenceSaturationReportsLowestSaturatedPixelsWavelength) {
  st.IcfLoaded.fill(true);
  st.RawSpectrum.fill(1000);
  st.RawSpectrum[100] = 65535;
  st.RawSpectrum[50] = 70000;
  // Default calibration: 200 + 0.359*50 + 0.000155*50^2 = 218.3375 nm.
  dialogs.ExpectMessage(MessageKind::Warning,
                        "Reference saturated at 218.34nm\rSave new reference anyway ?",
                        platform::kYes | platform::kNo, DialogResult::No);
  Reference1Click(acq);
  EXPECT_FALSE(st.ReferenceCapturePending);
  EXPECT_FALSE(st.IcfLoaded[1]);  // cleared even after No
  // Answering No drops the reference request only; the drift request is still made.
  EXPECT_TRUE(st.DriftCapturePending);

  st.RawSpectrum.fill(1000);
  // Pixels 34 and 2046 are the nearest neighbours outside the checked range, so an off-by-one at
  // either end would bring up the question.
  st.RawSpectrum[34] = 65535;
  st.RawSpectrum[2046] = 65535;
  Reference1Click(acq);  // only outside 35..2045: no question
  EXPECT_TRUE(st.ReferenceCapturePending);
}

// In this mode the click opens the modal light monitor instead of requesting a reference. Once it
// returns, its active flag is off and MmoleMode has been cleared.
TEST_F(CaptureTest, ReferenceInRadiometricModeRunsTheLightMonitor) {
  st.MeasurementMode = state::ModeRadiometric;
  st.MmoleMode = true;
  Reference1Click(acq);
  EXPECT_EQ(apps.log, std::vector<std::string>{"ShowLightMonitorModal"});
  EXPECT_FALSE(st.ActiveApplications.LightMonitor);
  EXPECT_FALSE(st.MmoleMode);
  EXPECT_FALSE(st.ReferenceCapturePending);
}

}  // namespace
}  // namespace veridan::acquisition
