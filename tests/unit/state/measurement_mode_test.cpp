// Mode changes: the calibration-time question of the radiometric mode and Scope's unfreezing.
#include "core/state/measurement_mode.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/recording_device.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::state {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// Drives SetMeasurementMode and DrainScan with a hand-filled instrument state, then compares the
// state and the recorded device calls with what is expected. The fixture owns the state, dialogs,
// clock and device, and ctx_ ties them together for the code under test. SetUp gives two channels
// with data, numbered from 1. A test that expects the question scripts its answer before it
// changes the mode.
class MeasurementModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mode_test_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted run may have left, since TearDown would not have run then.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ctx_.installDir = dir_;
    ctx_.device = &device_;
    st_.ChannelCount = 2;
    st_.CurrentChannel = 1;
    st_.ChannelHasData[1] = st_.ChannelHasData[2] = true;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void WriteIcf() {
    std::ofstream(dir_ / "KV1.icf") << "x";
    std::ofstream(dir_ / "KV2.icf") << "x";
  }

  std::filesystem::path dir_;
  InstrumentState st_;
  testing::ScriptedDialogs dialogs_;
  testing::VirtualClock clock_;
  testing::RecordingDevice device_;
  // Declared last because members are initialized in declaration order and this one takes the
  // others. dir_ is still empty at that point, so SetUp assigns installDir once the path is known.
  Context ctx_{st_, dialogs_, clock_, dir_};
};

// The 200 ms in the text matches the smaller of the calibration times, 200 and 400, that both
// tests expecting this question set.
const char* kQuestion =
    "The detector has been adjusted away from optimal\rcalibration time of 200 ms.\r\r"
    "Would you like to keep this new time (Yes/No)?\r\rRemember to Take a dark spectrum and\r"
    "if RangeError there is too much light.\rIf possible back away from source or\r"
    "Install DX2-AP aperture or filter or\rDecrease detector integration time.";

TEST_F(MeasurementModeTest, RadiometricWithCalibrationTimesAsksNothing) {
  WriteIcf();
  for (int ch = 1; ch <= 2; ++ch) st_.ChannelIntegrationMs[ch] = st_.ChannelCalIntegrationMs[ch];
  // Set beforehand so that the false expected for channel 1 must come from the mode change; after
  // a Yes the same flag is expected to stay true.
  st_.IcfLoaded.fill(true);
  SetMeasurementMode(ctx_, ModeRadiometric);
  EXPECT_TRUE(device_.calls.empty());
  EXPECT_FALSE(st_.IcfLoaded[1]);
  EXPECT_EQ(st_.ReferenceButtonHint, "Light monitor");
}

TEST_F(MeasurementModeTest, YesKeepsTimesAndLeavesFlags) {
  WriteIcf();
  st_.ChannelCalIntegrationMs[1] = 200;
  st_.ChannelCalIntegrationMs[2] = 400;
  st_.ChannelIntegrationMs[1] = 50;
  st_.IcfLoaded.fill(true);
  dialogs_.ExpectMessage(MessageKind::Confirmation, kQuestion, platform::kYes | platform::kNo,
                         DialogResult::Yes);
  SetMeasurementMode(ctx_, ModeRadiometric);
  EXPECT_EQ(st_.ChannelIntegrationMs[1], 50);
  EXPECT_TRUE(st_.IcfLoaded[1]);
  EXPECT_EQ(st_.ReferenceButtonHint, "Save reference spectrum");
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(MeasurementModeTest, NoReturnsEveryChannelToItsCalibrationTime) {
  WriteIcf();
  // ScansToAvg=4 differs from the 1 expected in the state at the end, so the test can tell the
  // value sent to the device from the user's own.
  std::ofstream(dir_ / "kv.ini") << "[Cal]\r\nXTrate=1\r\nScansToAvg=4\r\nPixSmoothing=2\r\n"
                                    "TempComp=1\r\nWattFluxCal=1\r\n";
  st_.ChannelCalIntegrationMs[1] = 200;
  st_.ChannelCalIntegrationMs[2] = 400;
  st_.ChannelIntegrationMs[1] = 50;
  st_.ChannelIntegrationMs[2] = 400;
  st_.Multigraph = true;
  st_.CurrentChannel = 2;
  dialogs_.ExpectMessage(MessageKind::Confirmation, kQuestion, platform::kYes | platform::kNo,
                         DialogResult::No);
  SetMeasurementMode(ctx_, ModeRadiometric);
  // Channels from the last down to the first, each drained before its rate is set.
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"XtRate(1)", "Update(4,2,1)", "Scan(2)",
                                                     "Rate(400)", "Scan(1)", "Rate(200)"}));
  EXPECT_EQ(st_.ChannelIntegrationMs[1], 200);
  EXPECT_EQ(st_.IntegrationMs, 200);  // the smallest calibration time
  EXPECT_EQ(st_.CurrentChannel, 1);
  EXPECT_FALSE(st_.ScanBusy);
  EXPECT_TRUE(st_.Radiometric.WattFluxCal);
  EXPECT_DOUBLE_EQ(st_.Radiometric.FluxArea, 0.999999);
  // Cal-section processing values do not replace the user's own.
  EXPECT_EQ(st_.ScansToAverage, 1);
}

TEST_F(MeasurementModeTest, DrainGivesUpOnADeviceThatNeverFinishes) {
  for (int i = 0; i < 100000; ++i) device_.scanResults.push_back(platform::kScanPending);
  st_.IntegrationMs = 100;
  EXPECT_EQ(DrainScan(ctx_, 1), platform::kScanPending);
  // With 100 ms integration the limit is 300 + 5000 + 2 = 5302 ms, counted on the virtual clock.
  EXPECT_LE(clock_.MonotonicMs(), 3 * 100 + 5000 + 2);
}

TEST_F(MeasurementModeTest, ScopeAlwaysUnfreezesAndClearsOverlay) {
  st_.DisplayFrozen = st_.OverlayOn = st_.SavedStatusValid = st_.ScanBusy = true;
  st_.OverlayCount = 3;
  // -50 must reappear as YBottom, which shows that Scope takes its range from slot 1.
  st_.YMinByMode[1] = -50;
  SetMeasurementMode(ctx_, ModeScope);
  EXPECT_FALSE(st_.DisplayFrozen || st_.OverlayOn || st_.SavedStatusValid || st_.ScanBusy);
  EXPECT_EQ(st_.OverlayCount, 0);
  EXPECT_EQ(st_.YBottom, -50);
  EXPECT_TRUE(st_.YRangeSet);
}

}  // namespace
}  // namespace veridan::state
