// The LIBS window's handlers on an acquisition engine over test doubles: activation and its
// failures, the first-tick message, the capture's dark check and arming, accumulation, closing.
#include <gtest/gtest.h>

#include <cmath>

#include "common/atomic_file.h"
#include "core/applications/libs/libs_app.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::applications::libs {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// Drives the LIBS window handlers against an acquisition engine with scripted dialogs and a
// virtual clock. Each test sets the instrument state, queues the dialogs it expects together with
// their answers, calls the handler and then checks the state, the app and the message text. The
// order matters: a handler asks its questions while it runs, so the script must be queued first.
// The peak fraction is held outside the app and passed by reference, so activation, closing and
// analysis work on the same variable.
struct LibsHandlers : ::testing::Test, testing::EngineFixture {
  LibsApp app;
  double fraction = 0.025;
  void InstallDatabase() {
    std::filesystem::copy_file(std::filesystem::path(VERIDAN_TEST_DATA_DIR) / "KVSID.dat",
                               ctx.InstallFile("KVSID.dat"));
  }
};

TEST_F(LibsHandlers, ActivationReadsTheLevelsAndClosingRestores) {
  // The database file is not installed yet, so this first activation has to fail with the message.
  // InstallDatabase must stay after it.
  dialogs.ExpectMessage(MessageKind::Error, "Spectral ID database problem", platform::kOk,
                        DialogResult::Ok);
  EXPECT_FALSE(Activate(acq, app, fraction));

  InstallDatabase();
  // Basep ends up in the caller's fraction and Search in the app. Both differ from the starting
  // values, so the checks below show that the file was read.
  common::WriteFileAtomic(ctx.InstallFile("kv.ini"), "[SpecID]\r\nBasep=0.25\r\nSearch=0.04\r\n");
  st.IntegrationMs = 150;
  ASSERT_TRUE(Activate(acq, app, fraction));
  EXPECT_TRUE(st.SpectralIdMode);
  EXPECT_DOUBLE_EQ(fraction, 0.25);
  EXPECT_DOUBLE_EQ(app.SearchTolerance, 0.04);
  // Activation finishes by sending the integration time set above, 150, to the device.
  EXPECT_EQ(program.log.back(), "Interval(150)");

  // One message is queued for two DoSpecID calls, so the second call has to stay silent.
  dialogs.ExpectMessage(MessageKind::Information, "Database reports 99 elements loaded.",
                        platform::kOk, DialogResult::Ok);
  DoSpecID(ctx, app);
  DoSpecID(ctx, app);  // once per run

  // Set by hand, so that the false after Close shows the mode being cleared and not merely never
  // set.
  st.OpticalTriggerMode = true;
  Close(acq, app, fraction);
  EXPECT_DOUBLE_EQ(fraction, 0.025);
  EXPECT_FALSE(st.SpectralIdMode);
  EXPECT_FALSE(st.OpticalTriggerMode);

  // Without the spectral-ID stores the window does not open.
  st.LibrarySlots[1].reset();
  // The database and the settings file are still in place here, so the emptied slot 1 is what
  // makes the activation fail.
  dialogs.ExpectMessage(MessageKind::Error, "Spectral ID memory problem", platform::kOk,
                        DialogResult::Ok);
  EXPECT_FALSE(Activate(acq, app, fraction));
}

TEST_F(LibsHandlers, CaptureChecksTheDarkAndArmsTheTrigger) {
  // Averaging and boxcar start away from 1 and 0, so the values checked after the capture prove
  // that arming changed them.
  st.ScansToAverage = 8;
  st.BoxcarLevel = 3;
  st.WorkSpectrum->fill(1000.0f);
  // The scan cycle stores the requested dark: first one with a pixel at -30, then a good one.
  int darks = 0;
  // Plays the part of the scan cycle whenever the handler waits on the clock. Waits without a
  // pending request are ignored, and clearing the flag tells the handler that its dark has
  // arrived. The second fill covers pixel 1000 again, so the -30 of the first dark does not
  // survive into it.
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
  // The script follows one retry: Yes takes the dark with the -30 pixel, the error is shown, the
  // same question returns, Yes takes the good dark, and only then comes the question about firing.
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
  // Every shot is a constant spectrum, so pixel 100 stands for the whole buffer at the moment of
  // saving.
  auto save = [&] {
    ++saves;
    saved = (*st.WorkSpectrum)[100];
  };
  const auto ync = platform::kYes | platform::kNo | platform::kCancel;
  // The question names the number of the shot being added: plain for the first, then "of 2" and
  // "of 3", because Accumulated has already counted the earlier ones.
  for (float shot : {100.0f, 200.0f, 400.0f}) {
    st.ChannelSpectra[1]->fill(shot);
    const std::string text = app.Accumulated == 0
                                 ? "Accumulate spectra? (No=save)"
                                 : "Accumulate spectra of " + std::to_string(app.Accumulated + 1) +
                                       "? (No=save average)";
    dialogs.ExpectMessage(MessageKind::Confirmation, text, ync, DialogResult::Yes);
    SaveClick(ctx, app, save);
  }
  // Answering No still adds this fourth shot to the average before saving, and it also ends the
  // series.
  st.ChannelSpectra[1]->fill(800.0f);
  dialogs
      .ExpectMessage(MessageKind::Confirmation, "Accumulate spectra of 4? (No=save average)", ync,
                     DialogResult::No)
      .ExpectMessage(MessageKind::Information, "Disarm laser using key switch.", platform::kOk,
                     DialogResult::Ok);
  SaveClick(ctx, app, save);
  // Half-and-half: ((100 + 200) / 2 + 400) / 2 = 275, then (275 + 800) / 2 = 537.5.
  EXPECT_EQ(saves, 1);
  // A plain mean of the four shots would be 1500 / 4 = 375, so this value tells the running
  // half-and-half average from an ordinary one.
  EXPECT_FLOAT_EQ(saved, 537.5f);
  EXPECT_EQ(app.Accumulated, 0);
}

}  // namespace
}  // namespace veridan::applications::libs

namespace veridan::applications::libs {
namespace {

TEST_F(LibsHandlers, AnalyzeWalksTheChannelAndShowsThePages) {
  InstallDatabase();
  ASSERT_TRUE(Activate(acq, app, fraction));
  // With this filter an element needs at least two matched lines. Copper has two here, while the
  // single indium line must not be reported.
  app.ReportPlural = true;
  app.ReportClosest = true;
  // 0.05 nm pixels from 300 nm; Cu 324.754 and 327.396 with In 325.609 between them.
  st.Wavelength.Coefficients[1] = {0.05, 0.0, 300.0, 0.0};
  Spectrum& s = *st.ChannelSpectra[1];
  for (int p = 0; p < kSpectrumLength; ++p) {
    const double nm = 300.0 + 0.05 * p;
    double v = 50;
    // Each line is a Gaussian with a sigma of 0.03 nm on a floor of 50, narrower than one 0.05 nm
    // pixel step, so a peak is only a few pixels wide.
    for (auto [c, h] : {std::pair{324.754, 5000.0}, {325.609, 2000.0}, {327.396, 4000.0}}) {
      v += h * std::exp(-0.5 * std::pow((nm - c) / 0.03, 2));
    }
    s[p] = static_cast<float>(v);
  }
  dialogs.ExpectMessage(MessageKind::Information,
                        "Identified 1 total elements:\r\r Cu-Copper @324.75\r Cu-Copper @327.40\r",
                        platform::kOk, DialogResult::Ok);
  AnalyzeClick(ctx, app, fraction);
  // The indium line is still found as a peak; it is missing from the report only because of the
  // filters.
  EXPECT_EQ(app.Last.Peaks.size(), 3u);

  // In multi-graph operation the start wavelength comes from the common axis; no channel
  // covering it is an error.
  st.Multigraph = true;
  // Index 0 holds the common axis, which now starts at 200 nm, while channel 1 starts at 300 nm.
  // No channel contains 200, hence the "1:200" in the message.
  st.Wavelength.Coefficients[0] = {0.05, 0.0, 200.0, 0.0};
  dialogs.ExpectMessage(MessageKind::Error, "KV index problem 1:200", platform::kOk,
                        DialogResult::Ok);
  AnalyzeClick(ctx, app, fraction);
  // A failed analysis must not leave the text of the previous successful one behind.
  EXPECT_TRUE(app.ResultText.empty());
}

}  // namespace
}  // namespace veridan::applications::libs
