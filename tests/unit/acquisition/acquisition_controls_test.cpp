// Acquisition controls against scripted prompts, a recording device and virtual time.
#include "core/acquisition/acquisition_controls.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/instrument/settings.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::acquisition {
namespace {

using platform::DialogResult;
using platform::kAbort;
using platform::kCancel;
using platform::kNo;
using platform::kOk;
using platform::kScanPending;
using platform::kScanTimeout;
using platform::kYes;
using platform::MessageKind;
using Cmds = std::vector<std::string>;

// Calls go into one log, in order. SetupSlider logs only its name; the values it brought are kept
// in `slider`, where a later set-up overwrites them.
class RecordingControlsView : public ControlsView {
 public:
  std::vector<std::string> log;
  SliderSetup slider;
  void SetupSlider(const SliderSetup& s) override {
    slider = s;
    log.push_back("SetupSlider");
  }
  void SetSliderPosition(int p) override {
    log.push_back("SliderPosition(" + std::to_string(p) + ")");
  }
  void SetHourglass(bool on) override { log.push_back(on ? "Hourglass" : "Arrow"); }
  void ShowCursor() override { log.push_back("ShowCursor"); }
};

class RecordingSound : public platform::Sound {
 public:
  std::vector<std::filesystem::path> played;
  void PlayWave(const std::filesystem::path& f) override { played.push_back(f); }
};

// The engine fixture plus the controls' own ports.
class ControlsTest : public ::testing::Test, public testing::EngineFixture {
 protected:
  // Builds an Acquisition over the fixture's ctx, with the view and the sound added to the
  // fixture's ports. `view` and `sound` are declared before `controlsAcq`, so the pointers in its
  // ports refer to objects that outlive it.
  ControlsTest() : controlsAcq(ctx, PortsWithControls()) {
    // With warnings on, a change of processing can bring an extra message box, which would be an
    // unexpected prompt in tests that do not script it.
    st.WarningMessagesOn = false;
    st.StartupPhase = false;
    st.AverageDarkBaseline = false;
  }
  AcquisitionPorts PortsWithControls() {
    auto p = Ports();
    p.controls = &view;
    p.sound = &sound;
    return p;
  }
  // The time in force appears twice in the box, as the prompt text and as the default answer, so
  // `current` checks both.
  void ExpectTimePrompt(const std::string& hint, const std::string& current,
                        std::optional<std::string> answer) {
    dialogs.ExpectInput("Time ms/Min " + hint, current, std::move(answer), current);
  }

  RecordingControlsView view;
  RecordingSound sound;
  Acquisition controlsAcq;
  Acquisition& a = controlsAcq;
};

// ---------------------------------------------------------------------------------------
// Integration dialog

struct DialogCase {
  int spectroVer;
  int level;
  int detectorType;
  const char* hint;
  const char* answer;
  int expectedMs;
  int expectedInterval;
};

TEST_F(ControlsTest, IntegrationDialogAppliesMinimumsAndTimerInterval) {
  // From 3 ms up, and outside version 5, the timer is a third of the applied time, rounded down:
  // 300 gives 100, 7 gives 2, 4 gives 1. The minimum is applied first, so version 1 at level 1
  // turns the answer 2 into 15 and the timer into 5.
  const DialogCase cases[] = {
      {4, 2, 1, "1..60000/8.3M", "300", 300, 100},
      {4, 2, 1, "1..60000/8.3M", "2", 2, 2},    // below 3 ms the timer follows the time
      {1, 1, 1, "15..60000/8.3M", "2", 15, 5},  // version 1, level 1: 15 ms minimum
      {1, 0, 1, "4..60000/8.3M", "2", 4, 1},
      {1, 2, 1, "30..60000/8.3M", "10", 30, 10},
      {1, 2, 5, "30..60000/8.3M", "10", 10, 3},  // InGaAs detector: no 30 ms minimum
      {2, 0, 1, "2..60000/8.3M", "1", 2, 2},
      {2, 1, 1, "2..60000/8.3M", "1", 1, 1},
      {5, 2, 1, "1..60000/8.3M", "300", 300, 300},  // version 5: timer = time
      {0, 2, 1, "", "7", 7, 2},
      {4, 2, 1, "1..60000/8.3M", "-20", 1, 1},  // nothing below 1 ms is programmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("version ") + std::to_string(c.spectroVer) + " answer " + c.answer);
    st.SpectroVer = c.spectroVer;
    st.XTimingLevel = c.level;
    st.ChannelDetectorType[1] = c.detectorType;
    st.IntegrationMs = st.ChannelIntegrationMs[1] = 100;
    device.calls.clear();
    program.log.clear();
    view.log.clear();
    ExpectTimePrompt(c.hint, "100", c.answer);
    DetectorIntegrationKHz1Click(a);
    EXPECT_EQ(st.IntegrationMs, c.expectedMs);
    EXPECT_EQ(st.ChannelIntegrationMs[1], c.expectedMs);
    EXPECT_EQ(st.TimerIntervalMs, c.expectedInterval);
    // Exactly one command goes to the unit, and it carries the applied time, not the typed one:
    // the answer -20 sends Rate(1).
    EXPECT_EQ(device.Commands(), Cmds{"Rate(" + std::to_string(c.expectedMs) + ")"});
    EXPECT_EQ(program.log, Cmds{"Interval(" + std::to_string(c.expectedInterval) + ")"});
    EXPECT_EQ(view.log, Cmds{"SliderPosition(" + std::to_string(c.expectedMs) + ")"});
    // A claim left set here would keep the next case from programming the unit, as
    // IntegrationDialogWaitsForScanBusyWithABound shows.
    EXPECT_FALSE(st.ScanBusy);
    // Checked inside the loop so that a prompt never shown is reported under its own case's trace.
    dialogs.ExpectDone();
  }
}

TEST_F(ControlsTest, MinutesSwitchExternalTriggerOnAndAskTheMinuteQuestion) {
  st.SpectroVer = 4;
  st.ScansToAverage = 4;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 100;
  st.IcfLoaded.fill(true);
  // 1.5m is 1.5 * 60000 = 90000 ms. Above 60000 ms the dialog turns the external trigger on and
  // asks for a confirmation in minutes before it sends the time.
  ExpectTimePrompt("1..60000/8.3M", "100", "1.5m");
  dialogs.ExpectMessage(MessageKind::Warning, "Keep ScansToAverage = 4", kYes | kNo,
                        DialogResult::Yes);
  dialogs.ExpectMessage(MessageKind::Warning, "Set 1.5 minute integration time?",
                        kYes | kNo | kAbort, DialogResult::Yes);
  DetectorIntegrationKHz1Click(a);
  EXPECT_EQ(st.IntegrationMs, 90000);
  // The trigger coming on sets averaging to 1, and this holds after the Yes to keeping 4.
  EXPECT_EQ(st.ScansToAverage, 1);
  EXPECT_TRUE(a.controls.ExternalTriggerOn);
  EXPECT_EQ(st.TimerIntervalMs, 30000);
  // Averaging off and the timer on the exposure when the trigger comes on; then the time.
  EXPECT_EQ(device.Commands(), (Cmds{"Update(1,1,0)", "XtMode(1)", "Rate(90000)"}));
  EXPECT_EQ(program.log, (Cmds{"Interval(90000)", "Interval(30000)"}));
  // Beyond the slider's range the slider stays where it is.
  EXPECT_TRUE(view.log.empty());
  for (int k = 1; k <= 8; ++k) EXPECT_FALSE(st.IcfLoaded[k]);
}

TEST_F(ControlsTest, LongTimesAreCappedAndNoOrAbortAnswersWork) {
  st.SpectroVer = 4;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 100;
  // 600000 ms is capped at 500000 before the question; No asks again; text beeps and asks
  // again; the external trigger stays on from the first answer.
  ExpectTimePrompt("1..60000/8.3M", "100", "600000");
  // 500000 / 60000 is 8.33, shown as 8.3, so the question names the capped time and not the 10
  // minutes typed.
  dialogs.ExpectMessage(MessageKind::Warning, "Set 8.3 minute integration time?",
                        kYes | kNo | kAbort, DialogResult::No);
  ExpectTimePrompt("1..60000/8.3M", "100", "fast");
  dialogs.ExpectBeep();
  ExpectTimePrompt("1..60000/8.3M", "100", "60001");
  dialogs.ExpectMessage(MessageKind::Warning, "Set 1.0 minute integration time?",
                        kYes | kNo | kAbort, DialogResult::Yes);
  DetectorIntegrationKHz1Click(a);
  EXPECT_EQ(st.IntegrationMs, 60001);
  EXPECT_TRUE(a.controls.ExternalTriggerOn);
  // The refused 500000 ms never reaches the unit, and the trigger is switched on once although two
  // answers call for it.
  EXPECT_EQ(device.Commands(), (Cmds{"Update(1,1,0)", "XtMode(1)", "Rate(60001)"}));

  device.calls.clear();
  ExpectTimePrompt("1..60000/8.3M", "60001", "600000");
  dialogs.ExpectMessage(MessageKind::Warning, "Set 8.3 minute integration time?",
                        kYes | kNo | kAbort, DialogResult::Yes);
  DetectorIntegrationKHz1Click(a);
  EXPECT_EQ(st.IntegrationMs, 500000);

  device.calls.clear();
  // Abort, unlike No, ends the dialog without a new time prompt and leaves the time and the unit
  // alone.
  ExpectTimePrompt("1..60000/8.3M", "500000", "2m");
  dialogs.ExpectMessage(MessageKind::Warning, "Set 2.0 minute integration time?",
                        kYes | kNo | kAbort, DialogResult::Abort);
  DetectorIntegrationKHz1Click(a);
  EXPECT_EQ(st.IntegrationMs, 500000);
  EXPECT_TRUE(device.Commands().empty());
}

TEST_F(ControlsTest, ShortTimeOnAGainUnitDropsToTimingLevelZero) {
  st.SpectroVer = 4;
  st.XTimingLevel = 2;
  // Kind 1 marks a gain unit. On it, 2 ms at level 2 drops the level to 0, and the level is sent
  // before the time. The table of cases above, which does not set this field, expects only Rate(2)
  // for the same version, level and answer.
  st.Gain.GainTableKind[1] = 1;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 100;
  ExpectTimePrompt("1..60000/8.3M", "100", "2");
  DetectorIntegrationKHz1Click(a);
  EXPECT_EQ(st.XTimingLevel, 0);
  EXPECT_EQ(device.Commands(), (Cmds{"XtRate(0)", "Rate(2)"}));
}

TEST_F(ControlsTest, MultiGraphChannelChoiceDrainsAndProgramsEachChannel) {
  st.SpectroVer = 4;
  st.ChannelCount = 3;
  st.Multigraph = true;
  // Index 0 is unused, as channels count from 1: channels 1 and 3 have data and channel 2 has
  // none.
  st.ChannelHasData = {false, true, false, true, false, false, false, false, false};
  st.CurrentChannel = 3;

  // "0" = all channels, highest first; channels without data only get the value.
  dialogs.ExpectInput("Select channel: 1..3 [0=all]", "", "0", "1");
  ExpectTimePrompt("1..60000/8.3M", "100", "250");
  // Channel 3 uses up the two pending results, and its third scan is ready because the queue is
  // then empty. Channel 1 needs a single scan. Both are drained before their own Rate.
  device.scanResults = {kScanPending, kScanPending};  // channel 3 is mid-scan
  DetectorIntegrationKHz1Click(a);
  EXPECT_EQ(device.calls,
            (Cmds{"Scan(3)", "Scan(3)", "Scan(3)", "Rate(250)", "Scan(1)", "Rate(250)"}));
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(st.ChannelIntegrationMs[k], 250);
  // Channels are handled from 3 down to 1, so the last one handled stays current.
  EXPECT_EQ(st.CurrentChannel, 1);
  EXPECT_EQ(st.NextChannel, 1);

  // One channel: its own time is offered; a number above the count means channel 1; a
  // channel without data is left alone.
  device.calls.clear();
  dialogs.ExpectInput("Select channel: 1..3 [0=all]", "", "2", "1");
  // A value of its own shows that the box offers channel 2's time and not the 250 of the current
  // channel.
  st.ChannelIntegrationMs[2] = 40;
  ExpectTimePrompt("1..60000/8.3M", "40", "50");
  DetectorIntegrationKHz1Click(a);
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(st.ChannelIntegrationMs[2], 40);
  dialogs.ExpectInput("Select channel: 1..3 [0=all]", "", "9", "1");
  ExpectTimePrompt("1..60000/8.3M", "250", "60");
  DetectorIntegrationKHz1Click(a);
  EXPECT_EQ(device.calls, (Cmds{"Scan(1)", "Rate(60)"}));
  EXPECT_EQ(st.ChannelIntegrationMs[1], 60);
  EXPECT_FALSE(st.ScanBusy);
}

// A unit that never finishes: every scan times out.
class TimingOutDevice : public testing::RecordingDevice {
 public:
  int Scan(int channel, const float** s) override {
    RecordingDevice::Scan(channel, s);
    return kScanTimeout;
  }
};

TEST_F(ControlsTest, DrainGivesUpOnAUnitThatKeepsTimingOut) {
  TimingOutDevice stuck;
  // ctx points at a local object here, so the last line must put `device` back before `stuck` goes
  // out of scope.
  ctx.device = &stuck;
  DrainChannel(a, 1);
  const auto waited = clock.TotalWaitedMs();
  // Counted in virtual time: the lower limit shows that the unit is given at least a second, the
  // upper one that the drain ends at all.
  EXPECT_GE(waited, 1000);
  EXPECT_LE(waited, 60000);
  ctx.device = &device;
}

TEST_F(ControlsTest, IntegrationDialogWaitsForScanBusyWithABound) {
  st.SpectroVer = 4;
  st.ScanBusy = true;                              // a tick that never ends
  ExpectTimePrompt("1..60000/8.3M", "30", "200");  // the time in force
  DetectorIntegrationKHz1Click(a);
  // The answer 200 is dropped once the wait runs out: nothing is programmed while the flag is set,
  // and the dialog does not clear a flag it did not set.
  EXPECT_TRUE(device.Commands().empty());
  EXPECT_TRUE(st.ScanBusy);  // still the other holder's
  EXPECT_LT(clock.TotalWaitedMs(), 60000);
}

// ---------------------------------------------------------------------------------------
// Slider

TEST_F(ControlsTest, SliderReprogramsAndClearsEveryConfiguredDark) {
  st.SpectroVer = 4;
  st.ChannelCount = 2;
  st.ScansToAverage = 3;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 100;
  st.MaxIntegrationMs = 1000;
  // Three darks are filled but two channels are configured, so the third shows where the clearing
  // stops.
  for (int k = 1; k <= 3; ++k) st.DarkSpectra[k].fill(500.0f);
  st.IcfLoaded.fill(true);
  TrackBar1Change(a, 300);
  EXPECT_EQ(st.IntegrationMs, 300);
  EXPECT_EQ(st.ChannelIntegrationMs[1], 300);
  EXPECT_EQ(st.TimerIntervalMs, 100);
  // Averaging goes down to 1 for the change of time and back to 3 after it.
  EXPECT_EQ(device.Commands(), (Cmds{"Update(1,1,0)", "Rate(300)", "Update(3,1,0)"}));
  EXPECT_EQ(program.log, (Cmds{"TimerOff", "Interval(100)", "TimerOn"}));
  EXPECT_FLOAT_EQ(st.DarkSpectra[1][700], 0.0f);
  EXPECT_FLOAT_EQ(st.DarkSpectra[2][700], 0.0f);
  EXPECT_FLOAT_EQ(st.DarkSpectra[3][700], 500.0f);  // not configured
  EXPECT_FALSE(st.IcfLoaded[2]);
  EXPECT_TRUE(st.IcfLoaded[3]);
  EXPECT_FALSE(st.ScanBusy);
}

TEST_F(ControlsTest, SliderMinimumAndIgnoredPositions) {
  st.SpectroVer = 1;
  st.XTimingLevel = 2;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 100;
  st.MaxIntegrationMs = 1000;
  TrackBar1Change(a, 10);
  EXPECT_EQ(st.IntegrationMs, 30);
  // These two fields make channel 1 the InGaAs channel. Position 10 is now taken as it is, and it
  // counts as a change because the first call left 30 in force.
  st.InGaAsNumPix = 512;
  st.InGaAsChannel = 1;
  TrackBar1Change(a, 10);
  EXPECT_EQ(st.IntegrationMs, 10);  // the InGaAs channel has no 30 ms minimum
  EXPECT_EQ(device.Commands(), (Cmds{"Rate(30)", "Rate(10)"}));

  // The calls below are refused for one reason each; Multigraph and DisplayFrozen are put back in
  // between so that no case hides behind the one before.
  device.calls.clear();
  TrackBar1Change(a, 10);    // unchanged
  TrackBar1Change(a, 1001);  // beyond the slider's maximum
  st.Multigraph = true;
  TrackBar1Change(a, 50);
  st.Multigraph = false;
  st.DisplayFrozen = true;
  TrackBar1Change(a, 50);
  st.DisplayFrozen = false;
  st.MiniNIR = true;
  TrackBar1Change(a, 5);
  // With MiniNIR set, the call lowers the slider's maximum from 1000 to 10 and programs no time.
  EXPECT_EQ(st.MaxIntegrationMs, 10);
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(st.IntegrationMs, 10);
}

TEST_F(ControlsTest, SliderSetupFollowsTheUnitVersion) {
  const struct {
    int version;
    int minimum;
  } cases[] = {{1, 4}, {2, 2}, {3, 1}, {5, 1}};
  st.MaxIntegrationMs = 2000;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 75;
  for (const auto& c : cases) {
    st.SpectroVer = c.version;
    SetupIntegrationSlider(a);
    EXPECT_EQ(view.slider.minimum, c.minimum);
    EXPECT_EQ(view.slider.maximum, 2000);
    EXPECT_EQ(view.slider.selectionEnd, 2000);
    EXPECT_EQ(view.slider.position, 75);
  }
  st.SpectroVer = 0;
  InitSliderMax(st);
  EXPECT_EQ(st.MaxIntegrationMs, 1000);
}

// ---------------------------------------------------------------------------------------
// Averaging, temperature compensation, timing, refresh

TEST_F(ControlsTest, ScansToAverage) {
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 20;
  st.WarningMessagesOn = true;
  // Text beeps and brings the box back; 0 is a number and is raised to 1 without another prompt.
  dialogs.ExpectInput("Number of Scans to Average", "1", "many", "1");
  dialogs.ExpectBeep();
  dialogs.ExpectInput("Number of Scans to Average", "1", "0", "1");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Apply fastest display refresh ?", kYes | kNo,
                        DialogResult::No);
  dialogs.ExpectMessage(MessageKind::Warning, instrument::kProcessingChangedWarning, kOk,
                        DialogResult::Ok);
  NumberofScansToAverage1Click(a);
  EXPECT_EQ(st.ScansToAverage, 1);
  EXPECT_EQ(st.TimerIntervalMs, 250);
  EXPECT_EQ(device.Commands(), Cmds{"Update(1,1,0)"});
  EXPECT_EQ(program.log, (Cmds{"TimerOff", "Interval(250)", "TimerOn"}));

  // The second run scripts the number box alone, so neither the refresh question nor the warning
  // may come up at 200 ms with warnings off.
  st.WarningMessagesOn = false;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 200;
  device.calls.clear();
  dialogs.ExpectInput("Number of Scans to Average", "1", "8", "1");
  NumberofScansToAverage1Click(a);
  EXPECT_EQ(st.ScansToAverage, 8);
  EXPECT_EQ(st.TimerIntervalMs, 200);
  EXPECT_EQ(device.Commands(), Cmds{"Update(8,1,0)"});
}

TEST_F(ControlsTest, TemperatureCompensationRepairsADisagreeingMarkFirst) {
  st.TempCompensation = 1;
  a.controls.TempCompensationChecked = false;
  Correctfordark1Click(a);  // only the mark follows the value
  EXPECT_TRUE(a.controls.TempCompensationChecked);
  EXPECT_EQ(st.TempCompensation, 1);
  EXPECT_TRUE(device.calls.empty());
  Correctfordark1Click(a);
  EXPECT_FALSE(a.controls.TempCompensationChecked);
  EXPECT_EQ(st.TempCompensation, 0);
  Correctfordark1Click(a);
  EXPECT_EQ(st.TempCompensation, 1);
  // Three clicks, two commands: the repairing click sends none, and the last argument carries the
  // new compensation value, 0 and then 1.
  EXPECT_EQ(device.Commands(), (Cmds{"Update(1,1,0)", "Update(1,1,1)"}));
}

TEST_F(ControlsTest, TimingLevelsRaiseTheIntegrationTimeToTheirMinimum) {
  st.SpectroVer = 1;
  st.XTimingLevel = 0;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 10;
  N31Click(a);
  EXPECT_EQ(st.XTimingLevel, 2);
  // Version 1 needs at least 30 ms at level 2, so 10 is raised; going back to levels 1 and 0
  // leaves the 30 in place.
  EXPECT_EQ(st.IntegrationMs, 30);
  N21Click(a);
  N0standardfast1Click(a);
  // The level goes out before the time, and the time is sent again even when it has not changed.
  EXPECT_EQ(device.Commands(),
            (Cmds{"XtRate(2)", "Rate(30)", "XtRate(1)", "Rate(30)", "XtRate(0)", "Rate(30)"}));
  EXPECT_FALSE(st.ScanBusy);

  device.calls.clear();
  SetXTiming(ctx, 3);  // no such level
  st.SpectroVer = 5;
  N21Click(a);  // disabled on version 5
  SetXTiming(ctx, 1);
  // Only the last of the three calls reaches the unit: level 3 and the disabled menu entry do
  // nothing, and version 5 gets the time alone while the level is still stored.
  EXPECT_EQ(device.Commands(), Cmds{"Rate(30)"});  // version 5 takes no level
  EXPECT_EQ(st.XTimingLevel, 1);

  st.SpectroVer = 4;
  st.ChannelDetectorType[1] = 3;
  EXPECT_FALSE(TimingMenu(st).entries2And3Enabled);
  EXPECT_TRUE(TimingMenu(st).entriesEnabled);
  st.SpectroVer = 1;
  st.InGaAsNumPix = 512;
  st.InGaAsChannel = 1;
  EXPECT_FALSE(TimingMenu(st).submenuEnabled);
}

TEST_F(ControlsTest, DisplayRefreshAndSliderRange) {
  st.SpectroVer = 4;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 80;
  st.MaxIntegrationMs = 1000;
  a.controls.Timer1IntervalMs = 250;
  // 0 and 1001 lie outside 1 to 1000 and bring the box back without a beep. Text in the second box
  // beeps and starts over at the first box, which by then offers the accepted 120.
  dialogs.ExpectInput("Display refresh rate millisec(1-1000)", "250", "0", "250");
  dialogs.ExpectInput("Display refresh rate millisec(1-1000)", "250", "1001", "250");
  dialogs.ExpectInput("Display refresh rate millisec(1-1000)", "250", "120", "250");
  dialogs.ExpectInput("Slowest detector time via slide bar", "1000", "slow", "1000");
  dialogs.ExpectBeep();
  dialogs.ExpectInput("Display refresh rate millisec(1-1000)", "120", "120", "120");
  // 70000 is capped at 65500, and the slider is set up again with that maximum while its position
  // stays at the time in force.
  dialogs.ExpectInput("Slowest detector time via slide bar", "1000", "70000", "1000");
  Displayrefreshrate1Click(a);
  EXPECT_EQ(st.TimerIntervalMs, 120);
  EXPECT_EQ(st.MaxIntegrationMs, 65500);
  EXPECT_EQ(view.slider.maximum, 65500);
  EXPECT_EQ(view.slider.position, 80);

  dialogs.ExpectInput("Display refresh rate millisec(1-1000)", "120", "1", "120");
  dialogs.ExpectInput("Slowest detector time via slide bar", "65500", "-5", "65500");
  Displayrefreshrate1Click(a);
  EXPECT_EQ(st.MaxIntegrationMs, 1000);
}

TEST_F(ControlsTest, ExternalTriggerToggleRestoresAveragingAndTimer) {
  // These values differ from those of trigger operation, which are 1 scan and an interval equal to
  // the 300 ms exposure, so the second click shows that 4 and 100 are restored.
  st.ScansToAverage = 4;
  st.IntegrationMs = st.ChannelIntegrationMs[1] = 300;
  st.TimerIntervalMs = 100;
  st.Multigraph = true;
  st.NextChannel = 3;
  eXternaltriggercapture1Click(a);
  EXPECT_TRUE(a.controls.ExternalTriggerOn);
  EXPECT_EQ(st.NextChannel, 1);
  eXternaltriggercapture1Click(a);
  EXPECT_FALSE(a.controls.ExternalTriggerOn);
  EXPECT_EQ(device.Commands(), (Cmds{"Update(1,1,0)", "XtMode(1)", "Update(4,1,0)", "XtMode(0)"}));
  EXPECT_EQ(program.log, (Cmds{"Interval(300)", "Interval(100)"}));

  // Around the file commands' quiet snapshot, averaging and timer stay as they are.
  device.calls.clear();
  program.log.clear();
  a.controls.QuietSnapshot = true;
  eXternaltriggercapture1Click(a);
  EXPECT_EQ(device.Commands(), Cmds{"XtMode(1)"});
  EXPECT_TRUE(program.log.empty());
}

// ---------------------------------------------------------------------------------------
// Optical trigger

TEST_F(ControlsTest, OpticalTriggerSetupAsksChannelWavelengthThresholdAndLimit) {
  // Full scale 65536 fixes the thresholds asked about below: 50% is 32768, 16384 counts are 25%,
  // and 75% is 49152.
  st.YFullScale = 65536;
  st.ChannelCount = 2;
  st.Multigraph = true;
  st.ScansToAverage = 2;
  st.Wavelength.Coefficients[2] = {0.5, 0.0, 300.0, 0.0};  // 300 nm + 0.5 nm per pixel
  const auto setup = "Optical trigger setup";
  const auto wave = "Optical trigger wavelength -> chan 2";
  const auto waveHint = "0=disable  1=all  nnn.n=wavelength nm";
  dialogs.ExpectInput(setup, "Select trigger channel 1..2", "3", "1");  // asked again
  dialogs.ExpectInput(setup, "Select trigger channel 1..2", "2", "1");
  dialogs.ExpectInput(wave, waveHint, "305", "0");  // pixel 10: below 20, asked again
  dialogs.ExpectInput(setup, "Select trigger channel 1..2", "2", "1");
  dialogs.ExpectInput(wave, waveHint, "nm?", "0");  // text: from the start
  dialogs.ExpectBeep();
  dialogs.ExpectInput(setup, "Select trigger channel 1..2", "2", "1");
  dialogs.ExpectInput(wave, waveHint, "800", "0");  // pixel 1000
  dialogs.ExpectInput("Optical trigger y-scale threshold", "nn.n=value  nn%=percent scale", "50%",
                      "0");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Trigger threshold >=32768.000 ?", kNo | kOk,
                        DialogResult::No);
  dialogs.ExpectInput("Optical trigger y-scale threshold", "nn.n=value  nn%=percent scale", "16384",
                      "50%");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Trigger threshold >=16384.000 ?", kNo | kOk,
                        DialogResult::Ok);
  dialogs.ExpectInput("Optical trigger mode", "0=continuous  n=# of trigs before capture", "3",
                      "0");
  dialogs.ExpectMessage(MessageKind::Warning, "Set scan averaging = 1 ?", kNo | kOk,
                        DialogResult::Ok);
  dialogs.ExpectMessage(MessageKind::Information, " Start optical trigger capture ?\r\r",
                        kOk | kCancel, DialogResult::Ok);
  Flashcontrolparameters1Click(a);
  const auto& c = a.controls;
  EXPECT_TRUE(st.OpticalTriggerMode);
  EXPECT_EQ(c.TriggerChannel, 2);
  EXPECT_EQ(c.TriggerPixel, 1000);
  EXPECT_EQ(st.CursorPixel, 1000);
  EXPECT_DOUBLE_EQ(c.TriggerPercent, 25.0);
  EXPECT_DOUBLE_EQ(c.TriggerPercentEntered, 25.0);
  EXPECT_EQ(c.TriggerCaptureLimit, 3);
  EXPECT_EQ(st.ScansToAverage, 1);
  EXPECT_EQ(device.Commands(), Cmds{"Update(1,1,0)"});
  EXPECT_EQ(c.TriggerArmed,
            (PerChannel<bool>{false, false, true, false, false, false, false, false, false}));
  EXPECT_EQ(view.log, Cmds{"ShowCursor"});

  // The next set-up offers what was entered; 0 leaves the trigger off.
  st.Multigraph = false;
  // In single-graph operation the channel box is left out and the current channel is used.
  st.CurrentChannel = 2;
  dialogs.ExpectInput(wave, waveHint, "0", "800.00");
  Flashcontrolparameters1Click(a);
  EXPECT_FALSE(st.OpticalTriggerMode);

  // Cancel at the start question leaves it off as well.
  dialogs.ExpectInput(wave, waveHint, "1", "800.00");
  dialogs.ExpectInput("Optical trigger y-scale threshold", "nn.n=value  nn%=percent scale", "75%",
                      "25%");
  dialogs.ExpectMessage(MessageKind::Confirmation, "Trigger threshold >=49152.000 ?", kNo | kOk,
                        DialogResult::Ok);
  dialogs.ExpectInput("Optical trigger mode", "0=continuous  n=# of trigs before capture", "0",
                      "3");
  dialogs.ExpectMessage(MessageKind::Information, " Start optical trigger capture ?\r\r",
                        kOk | kCancel, DialogResult::Cancel);
  Flashcontrolparameters1Click(a);
  EXPECT_FALSE(st.OpticalTriggerMode);
  // The pixel was stored before the start question. Cancel only leaves the mode off; it does not
  // bring back pixel 1000.
  EXPECT_EQ(c.TriggerPixel, 1);
}

// Optical trigger capture armed on channel 1 at pixel 1000; each scan goes through the gate
// and, when it triggers, the capture, as the live trace does.
class OpticalTriggerTest : public ControlsTest {
 protected:
  // 50 percent of a full scale of 10000 puts the threshold at 5000 counts; the tests below choose
  // their peaks around it.
  OpticalTriggerTest() {
    st.YFullScale = 10000;
    st.OpticalTriggerMode = true;
    a.controls.TriggerPixel = 1000;
    a.controls.TriggerChannel = 1;
    a.controls.TriggerPercent = 50;
    a.controls.TriggerArmed[1] = true;
    // Four letters are enough, because RecordingSound only stores the path.
    std::ofstream(dir.path() / "kvds.wav") << "RIFF";
  }
  // A flat scan of `level` counts with `peak` at pixel 1000 on `channel`; true when drawn.
  bool Scan(float level, float peak, int channel = 1) {
    st.CurrentChannel = channel;
    Spectrum s;
    s.fill(level);
    s[1000] = peak;
    *st.ChannelSpectra[channel] = s;
    // A refused scan returns before the capture, so what was held before stays. With the mode off
    // the gate lets the scan through and the capture is left out.
    if (!OpticalTriggerGate(a, s)) return false;
    if (st.OpticalTriggerMode) OpticalTriggerCapture(a, s);
    return true;
  }
};

TEST_F(OpticalTriggerTest, OnlyScansAtOrAboveTheThresholdAreDrawnAndHeld) {
  // 4999 and 5000 sit on the two sides of the threshold: a value equal to it counts as a trigger.
  EXPECT_FALSE(Scan(100, 4999));
  EXPECT_TRUE(Scan(100, 5000));
  EXPECT_FLOAT_EQ((*st.AuxSpectrum)[1000], 5000);
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[5])[1000], 5000);  // held in channel + 4
  EXPECT_FALSE(Scan(100, 200));
  EXPECT_FLOAT_EQ((*st.AuxSpectrum)[1000], 5000);
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[5])[1000], 5000);

  // Every tenth trigger plays the sound; continuous capture keeps the channel armed.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(Scan(100, 9000));
  // One trigger at 5000 and nine at 9000 make ten; the refused scans do not count towards the
  // sound.
  EXPECT_EQ(sound.played.size(), 1u);
  EXPECT_TRUE(a.controls.TriggerArmed[1]);

  // The spectral-ID windows keep channels 5..8 for themselves.
  st.SpectralIdMode = true;
  EXPECT_TRUE(Scan(100, 7000));
  // The 7000 scan is drawn, but channel 5 keeps the 9000 of the last scan held there.
  EXPECT_FLOAT_EQ((*st.ChannelSpectra[5])[1000], 9000);
  // Without the mode every scan is drawn.
  st.OpticalTriggerMode = false;
  EXPECT_TRUE(Scan(100, 0, 2));
}

TEST_F(OpticalTriggerTest, TriggerPixelOneTakesTheLargestValue) {
  // Pixel 1 stands for the largest value: the gate searches 20 to 2049 and writes what it finds
  // into s[1], so the scan passed in is changed.
  a.controls.TriggerPixel = 1;
  Spectrum s;
  s.fill(100);
  s[1500] = 6000;
  s[2050] = 60000;  // outside 20..2049
  s[10] = 60000;
  EXPECT_TRUE(OpticalTriggerGate(a, s));
  EXPECT_FLOAT_EQ(s[1], 6000);
  // The 60000 counts at pixels 10 and 2050 are still there, so the refusal proves that the search
  // skips them.
  s[1500] = 4000;
  EXPECT_FALSE(OpticalTriggerGate(a, s));
}

TEST_F(OpticalTriggerTest, CaptureLimitDisarmsAndArmsTheOtherChannels) {
  st.ChannelCount = 2;
  st.Multigraph = true;
  // The first capture uses up channel 1's limit. Channel 1 is then disarmed, channel 2 is armed,
  // and the percentage drops to 0, a threshold that 100 counts pass.
  a.controls.TriggerCaptureLimit = 1;
  EXPECT_TRUE(Scan(100, 8000, 1));  // channel 1 triggers and reaches its limit
  EXPECT_FALSE(a.controls.TriggerArmed[1]);
  EXPECT_TRUE(a.controls.TriggerArmed[2]);
  EXPECT_DOUBLE_EQ(a.controls.TriggerPercent, 0);
  EXPECT_TRUE(Scan(100, 100, 2));  // channel 2 captures its next scan whatever its level
  // Channel 2 stops after its capture and channel 1 is not armed again, so a peak of 9000 now
  // triggers on neither.
  EXPECT_FALSE(a.controls.TriggerArmed[2]);
  EXPECT_FALSE(Scan(100, 9000, 1));  // channel 1 is disarmed
  EXPECT_FALSE(Scan(100, 9000, 2));

  // A limit of 2 in single-graph operation: two captures, then the channel stops.
  st.Multigraph = false;
  a.controls.TriggerCaptureLimit = 2;
  a.controls.TriggerPercent = 50;
  // The captures of the first part were counted, so the counts go back to 0 before a limit of 2 is
  // tried.
  a.controls.TriggerCounts.fill(0);
  a.controls.TriggerArmed[1] = true;
  EXPECT_TRUE(Scan(100, 8000));
  EXPECT_TRUE(Scan(100, 8000));
  EXPECT_FALSE(Scan(100, 8000));
  EXPECT_FALSE(a.controls.TriggerArmed[2]);
}

// ---------------------------------------------------------------------------------------
// Baseline adjustment

TEST_F(ControlsTest, BaselineStepSizes) {
  // Upwards the step is 11 while it fits: 244 gives 255. From 245 to 253 it would pass 255, and
  // the listed odd values go to 254, the even ones to 255. Downwards it is 10 while it fits; below
  // 10 the listed odd values go to 1 and the even ones to 0, except that 1 goes to 0.
  const struct {
    int from;
    bool up;
    int to;
  } cases[] = {{0, true, 11},    {244, true, 255}, {245, true, 254}, {246, true, 255},
               {247, true, 254}, {249, true, 254}, {250, true, 255}, {251, true, 254},
               {252, true, 255}, {253, true, 254}, {255, true, 255}, {200, false, 190},
               {10, false, 0},   {9, false, 1},    {8, false, 0},    {7, false, 1},
               {5, false, 1},    {4, false, 0},    {3, false, 1},    {2, false, 0},
               {1, false, 0},    {0, false, 0}};
  for (const auto& c : cases) EXPECT_EQ(BaselineStep(c.from, c.up), c.to) << c.from << c.up;
}

// A unit whose pixel 10 reads 400 counts plus 5 per step of the baseline potentiometer.
class BaselineDevice : public testing::RecordingDevice {
 public:
  // Tests that depend on the first reading set this together with BaselineWorking, because
  // AutoDSFClick can accept a first scan without having sent a value.
  int pot = 0;
  int Scan(int channel, const float** s) override {
    const int r = RecordingDevice::Scan(channel, s);
    // The base class has already handed out the address of `buffer`, so writing pixel 10
    // afterwards still reaches the caller.
    buffer[10] = static_cast<float>(400 + 5 * pot + offset);
    return r;
  }
  void New(int op, int v, int t, int f) override {
    RecordingDevice::New(op, v, t, f);
    if (op == 1) pot = v;
  }
  int offset = 0;
};

class BaselineTest : public ControlsTest {
 protected:
  BaselineTest() {
    ctx.device = &unit;
    st.Gain.GainTableKind[1] = 1;
    st.Gain.CurrentGainLevel = 3;
    st.ChannelIntegrationMs[1] = 50;
    // 50 ms and 2 scans differ from the 10 ms and 1 scan the search works with, which makes the
    // restoring visible.
    st.IntegrationMs = st.ChannelIntegrationMs[1] = 50;
    st.ScansToAverage = 2;
  }
  Cmds PotCommands() const {
    Cmds out;
    for (const auto& c : unit.Commands())
      if (c.rfind("New(", 0) == 0) out.push_back(c);
    return out;
  }
  BaselineDevice unit;
};

TEST_F(BaselineTest, SearchesUpwardsUntilPixelTenIsInRange) {
  st.Gain.BaselineWorking = 0;
  unit.pot = 0;
  AutoDSFClick(a);
  // 400, 455, ... 700 is reached at 66 (730 counts).
  EXPECT_EQ(PotCommands(), (Cmds{"New(1,11,0,0)", "New(1,22,0,0)", "New(1,33,0,0)", "New(1,44,0,0)",
                                 "New(1,55,0,0)", "New(1,66,0,0)"}));
  // At 55 the pixel reads 675, still too low, and at 66 it reads 730. The result is stored under
  // channel 1 and gain level 3, as the constructor sets them.
  EXPECT_EQ(st.Gain.Baseline[1][3], 66);
  const auto cmds = unit.Commands();
  // The search runs with averaging 1 and at 10 ms; averaging and then the time are put back as the
  // last two commands.
  EXPECT_EQ(cmds.front(), "Update(1,1,0)");
  EXPECT_EQ(cmds[1], "Rate(10)");
  EXPECT_EQ(cmds[cmds.size() - 2], "Update(2,1,0)");
  EXPECT_EQ(cmds.back(), "Rate(50)");
  EXPECT_EQ(st.IntegrationMs, 50);
  EXPECT_EQ(view.log, (Cmds{"Hourglass", "Arrow"}));
  EXPECT_FALSE(st.ScanBusy);

  // Too high: the next run goes down (direction kept) in steps of 10.
  unit.offset = 300;  // pixel 10 = 700 + 5 * pot
  // The search starts at 700 + 5 * 150 = 1450 counts. 110 gives 1250 and is still too high; 100
  // gives 1200 and is accepted.
  st.Gain.BaselineWorking = 150;
  unit.pot = 150;
  unit.calls.clear();
  AutoDSFClick(a);
  EXPECT_EQ(PotCommands(), (Cmds{"New(1,140,0,0)", "New(1,130,0,0)", "New(1,120,0,0)",
                                 "New(1,110,0,0)", "New(1,100,0,0)"}));
  EXPECT_EQ(st.Gain.Baseline[1][3], 100);
}

TEST_F(BaselineTest, LimitsMissingScansAndPreconditions) {
  // In range at the top of the potentiometer: stored with "Hit MAX!".
  st.Gain.BaselineWorking = 255;
  unit.pot = 255;
  unit.offset = -900;  // 775 counts: in range at once
  dialogs.ExpectMessage(MessageKind::Warning, "Hit MAX!", kOk, DialogResult::Ok);
  AutoDSFClick(a);
  EXPECT_EQ(st.Gain.Baseline[1][3], 255);
  EXPECT_TRUE(PotCommands().empty());

  // Never in range: 41 tries, then "Aborting..." and the last value stays sent.
  unit.offset = -100000;
  unit.calls.clear();
  st.Gain.BaselineWorking = 0;
  dialogs.ExpectMessage(MessageKind::Warning, "Aborting...", kOk, DialogResult::Ok);
  AutoDSFClick(a);
  const auto pots = PotCommands();
  // From 0, 23 steps of 11 reach 253, and the remaining tries are spent at the top, where a step
  // from 255 stays at 255.
  EXPECT_EQ(pots.size(), 41u);
  EXPECT_EQ(pots.back(), "New(1,255,0,0)");

  // A scan that does not come within 20 polls beeps twice and keeps the direction.
  unit.offset = 0;
  unit.calls.clear();
  st.Gain.BaselineWorking = 100;
  unit.pot = 100;
  // Twenty pending results use up the polls, so the value moves on without a reading, 100 + 11 =
  // 111. The next scan reads 400 + 5 * 111 = 955, which is in range.
  for (int i = 0; i < 20; ++i) unit.scanResults.push_back(kScanPending);
  dialogs.ExpectBeep();
  dialogs.ExpectBeep();
  AutoDSFClick(a);
  EXPECT_EQ(PotCommands(), Cmds{"New(1,111,0,0)"});  // up: the last run's direction

  // Preconditions: Scope mode, single graph, a gain unit; a type-5 detector asks first.
  unit.calls.clear();
  // The conditions are tried one at a time: mode and gain kind are put right again before the next
  // is tested. The first two refuse without a prompt, the last through the answer Abort.
  st.MeasurementMode = state::ModeAbsorbance;
  AutoDSFClick(a);
  st.MeasurementMode = state::ModeScope;
  st.Gain.GainTableKind[1] = 0;
  AutoDSFClick(a);
  st.Gain.GainTableKind[1] = 1;
  st.ChannelDetectorType[1] = 5;
  dialogs.ExpectMessage(MessageKind::Confirmation, "Baseline adjust-> Make it DARK", kOk | kAbort,
                        DialogResult::Abort);
  AutoDSFClick(a);
  // Not even the averaging and time commands that open a search are sent.
  EXPECT_TRUE(unit.calls.empty());
}

}  // namespace
}  // namespace veridan::acquisition
