// The LIBS window's handlers on an acquisition engine over test doubles: activation and its
// failures, the first-tick message, the capture's dark check and arming, accumulation, closing.
#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "core/applications/libs/libs_app.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::applications::libs {
namespace {

using platform::DialogResult;
using platform::MessageKind;

struct LibsHandlers : ::testing::Test, testing::EngineFixture {
  LibsApp app;
  double fraction = 0.025;
  void InstallDatabase() {
    std::filesystem::copy_file(std::filesystem::path(VERIDAN_TEST_DATA_DIR) / "KVSID.dat",
                               ctx.InstallFile("KVSID.dat"));
  }
};

TEST_F(LibsHandlers, ActivationReadsTheLevelsAndClosingRestores) {
  dialogs.ExpectMessage(MessageKind::Error, "Spectral ID database problem", platform::kOk,
                        DialogResult::Ok);
  EXPECT_FALSE(Activate(acq, app, fraction));

  InstallDatabase();
  common::WriteFileAtomic(ctx.InstallFile("kv.ini"), "[SpecID]\r\nBasep=0.25\r\nSearch=0.04\r\n");
  st.IntegrationMs = 150;
  ASSERT_TRUE(Activate(acq, app, fraction));
  EXPECT_TRUE(st.SpectralIdMode);
  EXPECT_DOUBLE_EQ(fraction, 0.25);
  EXPECT_DOUBLE_EQ(app.SearchTolerance, 0.04);
  EXPECT_EQ(program.log.back(), "Interval(150)");

  dialogs.ExpectMessage(MessageKind::Information, "Database reports 99 elements loaded.",
                        platform::kOk, DialogResult::Ok);
  DoSpecID(ctx, app);
  DoSpecID(ctx, app);  // once per run

  st.OpticalTriggerMode = true;
  Close(acq, app, fraction);
  EXPECT_DOUBLE_EQ(fraction, 0.025);
  EXPECT_FALSE(st.SpectralIdMode);
  EXPECT_FALSE(st.OpticalTriggerMode);

  // Without the spectral-ID stores the window does not open.
  st.LibrarySlots[1].reset();
  dialogs.ExpectMessage(MessageKind::Error, "Spectral ID memory problem", platform::kOk,
                        DialogResult::Ok);
  EXPECT_FALSE(Activate(acq, app, fraction));
}

TEST_F(LibsHandlers, CaptureChecksTheDarkAndArmsTheTrigger) {
  st.ScansToAverage = 8;
  st.BoxcarLevel = 3;
  st.WorkSpectrum->fill(1000.0f);
  // The scan cycle stores the requested dark: first one with a pixel at -30, then a good one.
  int darks = 0;
  clock.OnWait([&](int) {
    if (!st.DarkCapturePending) return;
    st.DarkCapturePending = false;
    st.DarkSpectra[1].fill(5.0f);
    if (darks++ == 0) st.DarkSpectra[1][1000] = -30.0f;
  });
  const std::string question =
      "Disarm laser using key switch.\r\rInsert sample and close cover.\rReady to capture dark "
      "spectra ?\r(Select No to skip dark)";
  const auto yesNoCancel = platform::kYes | platform::kNo | platform::kCancel;
  dialogs.ExpectMessage(MessageKind::Confirmation, question, yesNoCancel, DialogResult::Yes)
      .ExpectMessage(MessageKind::Error, "Dark buffer problem ...", platform::kOk, DialogResult::Ok)
      .ExpectMessage(MessageKind::Confirmation, question, yesNoCancel, DialogResult::Yes)
      .ExpectMessage(MessageKind::Confirmation,
                     "Arm laser using key switch.\r\r1 channels.\rReady to fire laser ?",
                     platform::kYes | platform::kCancel, DialogResult::Yes);
  CaptureClick(acq, app);
  EXPECT_EQ(darks, 2);
  EXPECT_TRUE(acq.controls.ExternalTriggerOn);
  EXPECT_EQ(st.ScansToAverage, 1);
  EXPECT_EQ(st.BoxcarLevel, 0);
  EXPECT_FALSE(st.AverageDarkBaseline);

  // Cancel at the dark question ends the capture without arming anything.
  dialogs.ExpectMessage(MessageKind::Confirmation, question, yesNoCancel, DialogResult::Cancel);
  CaptureClick(acq, app);
  EXPECT_FALSE(acq.controls.ExternalTriggerOn);  // turned off at the start, not armed again
}

TEST_F(LibsHandlers, SaveAccumulatesARunningAverage) {
  int saves = 0;
  float saved = 0;
  auto save = [&] {
    ++saves;
    saved = (*st.WorkSpectrum)[100];
  };
  const auto ync = platform::kYes | platform::kNo | platform::kCancel;
  for (float shot : {100.0f, 200.0f, 400.0f}) {
    st.ChannelSpectra[1]->fill(shot);
    const std::string text = app.Accumulated == 0
                                 ? "Accumulate spectra? (No=save)"
                                 : "Accumulate spectra of " + std::to_string(app.Accumulated + 1) +
                                       "? (No=save average)";
    dialogs.ExpectMessage(MessageKind::Confirmation, text, ync, DialogResult::Yes);
    SaveClick(ctx, app, save);
  }
  st.ChannelSpectra[1]->fill(800.0f);
  dialogs
      .ExpectMessage(MessageKind::Confirmation, "Accumulate spectra of 4? (No=save average)", ync,
                     DialogResult::No)
      .ExpectMessage(MessageKind::Information, "Disarm laser using key switch.", platform::kOk,
                     DialogResult::Ok);
  SaveClick(ctx, app, save);
  // Half-and-half: ((100 + 200) / 2 + 400) / 2 = 275, then (275 + 800) / 2 = 537.5.
  EXPECT_EQ(saves, 1);
  EXPECT_FLOAT_EQ(saved, 537.5f);
  EXPECT_EQ(app.Accumulated, 0);
}

}  // namespace
}  // namespace veridan::applications::libs
