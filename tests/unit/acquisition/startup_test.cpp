// Start-up and shutdown paths against the recording device: no device, first run after
// installation, library failure, channels that never deliver, and every exit path.
#include "core/acquisition/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/atomic_file.h"
#include "common/ini_file.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::acquisition {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// Googletest builds this fixture anew for each test. st, device, dialogs, clock, program, dir and
// acq come from EngineFixture, so a test arranges the device or the settings file first and then
// calls StartDevice and InitChannels, in that order.
class StartupTest : public ::testing::Test, public testing::EngineFixture {
 protected:
  // The stores are released up front so that StoresAllocated() tells whether the start itself
  // allocated them: true without a device, false after a library failure.
  StartupTest() { st.FreeStores(); }
  void WriteSettings(const std::string& text) {
    common::WriteFileAtomic(dir.path() / "kv.ini", text);
  }
  // Constructed at each call, so the checks look at the settings on disk and not at st. Callers
  // pass the opposite of the expected value as default, which makes a missing key fail the test
  // too.
  common::IniFile Saved() { return common::IniFile(dir.path() / "kv.ini"); }
};

TEST_F(StartupTest, NoDeviceFreezesDisplayAndKeepsLibraryAway) {
  device.deviceCount = 0;
  // The start says what was not found and how to try the program on the simulator.
  dialogs.ExpectMessage(MessageKind::Information, kNoInstrumentText, platform::kOk,
                        DialogResult::Ok);
  StartDevice(acq);
  dialogs.ExpectDone();
  EXPECT_TRUE(st.StoresAllocated());
  EXPECT_FALSE(st.DeviceReady);
  EXPECT_TRUE(st.DisplayFrozen);
  EXPECT_TRUE(st.ScanBusy);
  InitChannels(acq);
  // The whole command list is compared after both steps, so a channel command sent by InitChannels
  // without a device would show up here.
  EXPECT_EQ(device.Commands(), (std::vector<std::string>{"Init", "DevCount"}));
  EXPECT_EQ(program.log, std::vector<std::string>{"InstallExitHook"});

  dialogs.ExpectMessage(MessageKind::Confirmation, "Exiting program... ", platform::kOk,
                        DialogResult::Ok);
  ShutdownProgram(acq);
  EXPECT_EQ(device.Commands().back(), "Close");
  EXPECT_FALSE(Saved().ReadBool("Setup", "Installed", true));
}

TEST_F(StartupTest, NotInstalledOpensLibraryAtInitChannelsAndSavesInstalled) {
  WriteSettings("[Setup]\r\nInstalled=0\r\n");
  StartDevice(acq);
  // With Installed=0 the start leaves the library alone; the first command comes from
  // InitChannels.
  EXPECT_TRUE(device.calls.empty());
  EXPECT_TRUE(st.ScanBusy);
  InitChannels(acq);
  EXPECT_TRUE(st.DeviceReady);
  EXPECT_TRUE(st.Installed);
  EXPECT_FALSE(st.ScanBusy);
  EXPECT_FALSE(st.DisplayFrozen);
  EXPECT_EQ(device.Commands().front(), "Init");
  ShutdownProgram(acq);
  EXPECT_TRUE(Saved().ReadBool("Setup", "Installed", false));
}

// The first run after installation opens the library late; finding nothing is said there.
TEST_F(StartupTest, NotInstalledWithoutADeviceSaysSo) {
  WriteSettings("[Setup]\r\nInstalled=0\r\n");
  device.deviceCount = 0;
  StartDevice(acq);
  dialogs.ExpectMessage(MessageKind::Information, kNoInstrumentText, platform::kOk,
                        DialogResult::Ok);
  InitChannels(acq);
  dialogs.ExpectDone();
  EXPECT_FALSE(st.DeviceReady);
  EXPECT_TRUE(st.DisplayFrozen);
}

TEST_F(StartupTest, LibraryFailureSavesNotInstalledAndEnds) {
  struct FailingDevice : testing::RecordingDevice {
    int Init() override { throw std::runtime_error("driver missing"); }
  } failing;
  // StartDevice reaches the device through ctx, so the throwing one has to be in place before the
  // call.
  ctx.device = &failing;
  dialogs.ExpectMessage(MessageKind::Error,
                        "Interface or driver setup problem...\r\rCheck port assignments.",
                        platform::kOk, DialogResult::Ok);
  StartDevice(acq);
  EXPECT_TRUE(st.ShuttingDown);
  EXPECT_FALSE(st.StoresAllocated());
  EXPECT_EQ(program.log.back(), "EndApplication");
  EXPECT_FALSE(Saved().ReadBool("Setup", "Installed", true));

  // The next start runs without a device and makes no library call.
  state::InstrumentState st2;
  // The second state uses the same dir and therefore reads the Installed=false saved by the failed
  // start. Its own device has an empty call list, which shows that nothing was opened.
  testing::RecordingDevice device2;
  state::Context ctx2{st2, dialogs, clock, dir.path(), &device2, nullptr};
  Acquisition acq2(ctx2);
  StartDevice(acq2);
  EXPECT_TRUE(device2.calls.empty());
  EXPECT_TRUE(st2.ScanBusy);
}

TEST_F(StartupTest, ThreeDevicesWithOneConfiguredChannelBecomeMultigraph) {
  // The file says one channel and the library finds three; the number found wins.
  WriteSettings("[Setup]\r\nNumChans=1\r\n");
  device.deviceCount = 3;
  StartDevice(acq);
  InitChannels(acq);
  EXPECT_EQ(st.ChannelCount, 3);
  EXPECT_TRUE(st.Multigraph);
  for (int ch = 4; ch <= kMaxChannels; ++ch) EXPECT_EQ(st.ChannelAddress[ch], 0);
  EXPECT_EQ(ScannedChannels(), (std::vector<int>{1, 2, 3}));
  const auto cmds = device.Commands();
  // Each channel: a short first scan, its (blank) EEPROM, then its own integration time.
  const std::vector<std::string> tail(cmds.end() - 10, cmds.end());
  // Three commands for each of three channels make nine, and the closing Update is the tenth,
  // hence the ten entries in tail.
  EXPECT_EQ(tail, (std::vector<std::string>{"Rate(10)", "EeRead(128)", "Rate(30)", "Rate(10)",
                                            "EeRead(128)", "Rate(30)", "Rate(10)", "EeRead(128)",
                                            "Rate(30)", "Update(1,1,0)"}));
  // Each channel's times reach its own unit, not the one polled before it.
  EXPECT_EQ(device.rateChannels, (std::vector<int>{1, 1, 2, 2, 3, 3}));
  // The timer is off while the channels are set up and goes on again afterwards.
  EXPECT_EQ(program.log, (std::vector<std::string>{"InstallExitHook", "TimerOff", "TimerOn"}));
  EXPECT_FALSE(st.ScanBusy);
}

// Pending and timeout alternate in the 800 scripted results, so the wait must treat both as not
// finished yet.
TEST_F(StartupTest, ChannelThatNeverFinishesEndsTheProgram) {
  // Asked every 2 ms for 1.6 s (what 80 polls 20 ms apart allowed).
  for (int i = 0; i < 800; ++i)
    device.scanResults.push_back(i % 2 ? platform::kScanTimeout : platform::kScanPending);
  StartDevice(acq);
  dialogs.ExpectMessage(MessageKind::Error,
                        "Startup problem on chan1\r\rCheck if external trigger off", platform::kOk,
                        DialogResult::Ok);
  const auto before = clock.MonotonicMs();
  InitChannels(acq);
  EXPECT_EQ(ScannedChannels().size(), 800u);
  EXPECT_GE(clock.MonotonicMs() - before, 1600);
  EXPECT_TRUE(st.ShuttingDown);
  EXPECT_EQ(program.log.back(), "EndApplication");
}

TEST_F(StartupTest, SlowFirstScanWithinTheBudgetIsAccepted) {
  // After 799 pending answers the script is used up, and the 800th poll, the last in the budget,
  // gets the device's ordinary answer. One pending answer more would be the failure of the test
  // above.
  for (int i = 0; i < 799; ++i) device.scanResults.push_back(platform::kScanPending);
  StartDevice(acq);
  InitChannels(acq);
  EXPECT_EQ(ScannedChannels().size(), 800u);
  EXPECT_FALSE(st.ShuttingDown);
}

TEST_F(StartupTest, BusyFlagStillSetAfterTwentyPollsIsReportedAndStartupGoesOn) {
  StartDevice(acq);
  st.ScanBusy = true;
  const auto before = clock.MonotonicMs();
  dialogs.ExpectMessage(MessageKind::Error, "Startup problem1", platform::kOk, DialogResult::Ok);
  InitChannelSetup(acq);
  // Twenty polls in 200 ms are 10 ms apart. The time is read from the fixture's clock.
  EXPECT_GE(clock.MonotonicMs() - before, 200);
  EXPECT_FALSE(st.ScanBusy);
  EXPECT_EQ(ScannedChannels().size(), 1u);
}

TEST_F(StartupTest, GainTableKindSendsDeviceCommandsAfterStartup) {
  StartDevice(acq);
  // The kind is set for channel 1 between the start and the channel set-up, because the set-up is
  // the step that sends the table commands.
  st.Gain.GainTableKind[1] = 2;
  InitChannelSetup(acq);
  const auto cmds = device.Commands();
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "New(3,128,0,0)"), cmds.end());
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), "New(2,248,0,0)"), cmds.end());
}

TEST_F(StartupTest, ExitWhileStoredAbsorbanceShownSavesScopeModeAndRunsOnce) {
  StartDevice(acq);
  InitChannels(acq);
  st.MeasurementMode = state::ModeAbsorbance;
  // The exit message is expected in the tests that leave with a frozen display; those that leave
  // with a running one script no dialog.
  st.DisplayFrozen = true;
  st.Wavelength.Coefficients[1].C3 = 999;  // a temporary change is not saved
  dialogs.ExpectMessage(MessageKind::Confirmation, "Exiting program... ", platform::kOk,
                        DialogResult::Ok);
  ShutdownProgram(acq);
  // The second call must do nothing: one dialog is scripted, and Close and EndApplication are each
  // counted once.
  ShutdownProgram(acq);
  EXPECT_EQ(Saved().ReadInteger("Setup", "SpectroMode", 0), 1);
  const auto cmds = device.Commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "Close"), 1);
  EXPECT_EQ(std::count(program.log.begin(), program.log.end(), "EndApplication"), 1);
  // C3 is back at its backup value, so the 999 set above is gone from memory as well.
  EXPECT_EQ(st.Wavelength.Coefficients[1].C3, st.Wavelength.Channel1Backup.C3);
}

TEST_F(StartupTest, DarkAndReferenceMemorySurviveARestart) {
  StartDevice(acq);
  InitChannels(acq);
  st.DarkSpectra[1].fill(12.5f);
  // Dark and reference get different values, so a mix-up of the two stored sets would be noticed
  // after the restart.
  st.ReferenceSpectra[1].fill(4000);
  ShutdownProgram(acq);
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "KVDark1"));

  state::InstrumentState st2;
  testing::RecordingDevice device2;
  state::Context ctx2{st2, dialogs, clock, dir.path(), &device2, nullptr};
  Acquisition acq2(ctx2);
  StartDevice(acq2);
  EXPECT_FLOAT_EQ(st2.DarkSpectra[1][1000], 12.5f);
  EXPECT_FLOAT_EQ(st2.ReferenceSpectra[1][0], 4000);
}

}  // namespace
}  // namespace veridan::acquisition
