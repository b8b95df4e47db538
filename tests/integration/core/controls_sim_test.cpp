// Start-up, unit EEPROM, gain menus and acquisition controls of the program's core through
// libkvdll.so against the simulated spectrometer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/ini_file.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/acquisition/scan_cycle.h"
#include "core/acquisition/startup.h"
#include "core/devicelib/kvdll_device_api.h"
#include "core/graph/graph.h"
#include "core/instrument/eeprom.h"
#include "core/instrument/gain.h"
#include "core/instrument/settings.h"
#include "sim/simulator.h"
#include "tests/unit/acquisition/engine_fixture.h"
#include "tests/unit/graph/graph_fixture.h"

namespace veridan::acquisition {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using Bytes = std::vector<std::uint8_t>;

// Program time that is simulator time: waits advance the simulated clock (exposures and the
// library's deadlines follow it) and yield a moment to the library's reader thread.
class SimClock : public platform::Clock {
 public:
  // Real time plus the simulated offset, so it moves on by itself between waits; MonotonicMs moves
  // only through Wait.
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::now() + std::chrono::milliseconds(ms_);
  }
  // Elapsed times are sums of the waits made: three calls of Wait(5) read as 15 however long the
  // host took, which keeps timeouts independent of machine load.
  std::int64_t MonotonicMs() override { return ms_; }
  // A negative wait counts as zero, so time cannot run backwards. Even Wait(0) sleeps for the 300
  // microseconds, because the library's reader thread runs in real time and a polling loop would
  // otherwise starve it.
  void Wait(int ms) override {
    const int step = std::max(ms, 0);
    sim::AdvanceClock(std::chrono::milliseconds(step));
    ms_ += step;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }

 private:
  std::int64_t ms_ = 0;
};

// The library adapter with the last scan result kept for the test.
class ObservedDevice : public platform::DeviceApi {
 public:
  // Holds a reference, so the wrapped adapter must outlive this object; the fixture declares
  // `library` before `device` for that.
  explicit ObservedDevice(platform::DeviceApi& inner) : d_(inner) {}
  // Stays -1 until the first Scan. The flash test compares it with kScanPending to learn that an
  // exposure is under way.
  int lastScan = -1;
  int Init() override { return d_.Init(); }
  // The assignment's value is returned, so the caller gets the same code that was recorded.
  int Scan(int ch, const float** s) override { return lastScan = d_.Scan(ch, s); }
  void Rate(int ms) override { d_.Rate(ms); }
  void RateOn(int channel, int ms) override { d_.RateOn(channel, ms); }
  void Close() override { d_.Close(); }
  void Update(int a, int b, int c) override { d_.Update(a, b, c); }
  void XtMode(int m) override { d_.XtMode(m); }
  void XtRate(int c) override { d_.XtRate(c); }
  int DevCount() override { return d_.DevCount(); }
  bool EeRead(std::uint16_t a, std::uint8_t* d) override { return d_.EeRead(a, d); }
  bool EeWrite(std::uint16_t a, const std::uint8_t* d) override { return d_.EeWrite(a, d); }
  void LoadMap() override { d_.LoadMap(); }
  int Fifo() override { return d_.Fifo(); }
  void New(int o, int v, int t, int f) override { d_.New(o, v, t, f); }

 private:
  platform::DeviceApi& d_;
};

// The graph as the scan cycle's display (the acquisition engine exists before the graph).
using graph::GraphDisplay;

// The members are built before SetUp activates the simulator, so a test can still change the
// settings, the EEPROM image or the failure points. These must be in place before Start, which is
// where the unit is opened and its records are read.
class ControlsSimTest : public ::testing::Test {
 protected:
  // Noise is off because several tests compare exact values or rely on fixed thresholds.
  void SetUp() override {
    ::setenv("VERIDAN_HOME", dir.path().c_str(), 1);
    ::unsetenv("KVD_SIM");
    sim::Options o;
    o.scene = "halogen";
    o.noise = false;
    sim::Activate(o);
    Settings("");
  }
  // The device is closed while the simulator is still active, and only if start-up got as far as
  // initialising the library.
  void TearDown() override {
    if (acq.startup.LibraryInitialised) device.Close();
    sim::Deactivate();
  }
  // kv.ini: the unit's remembered port (so opening reports nothing new) and `text`.
  void Settings(const std::string& text) {
    // Opening the stream truncates the file, so a second call replaces the earlier settings rather
    // than adding to them. The temporary stream is closed at the end of the statement, so the text
    // is on disk before anything reads it.
    std::ofstream(dir.path() / "kv.ini") << "[USB]\nChan1=usb:1-1\n" << text;
  }
  // Start-up as the window runs it: settings, library, every channel's first scan and records.
  void Start() {
    StartDevice(acq);
    // A failed ASSERT returns from this helper alone: InitChannels is then skipped, but the
    // calling test body goes on.
    ASSERT_TRUE(st.DeviceReady);
    InitChannels(acq);
    ASSERT_FALSE(st.ShuttingDown);
  }
  // Runs scan ticks (the timer) until `count` more scans were processed.
  void Scans(int count, int maxTicks = 5000) {
    // The target is relative: with ScanCount at 7, Scans(2) runs until it reaches 9. The default
    // 5000 ticks of 5 ms bound the loop to 25 s of simulated time when no scans arrive.
    const int target = st.ScanCount + count;
    for (int i = 0; i < maxTicks && st.ScanCount < target; ++i) {
      DoScan(acq);
      clock.Wait(5);
    }
    ASSERT_GE(st.ScanCount, target);
  }
  // Both iterators must come from the same snapshot, hence the named copy. The default length is
  // one record: address 128 gives bytes 128 to 159.
  Bytes Eeprom(int address, int length = 32) {
    const auto snap = sim::Inspect(1);
    return Bytes(snap.eeprom.begin() + address, snap.eeprom.begin() + address + length);
  }
  static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
  // Potentiometer commands (opcodes 0 and 1) the unit received, as opcode/value pairs.
  static std::vector<std::pair<int, int>> PotCommands() {
    std::vector<std::pair<int, int>> out;
    // Order is kept and other opcodes are dropped, such as the 3 and 2 that end the start-up
    // sequence.
    for (const auto& c : sim::Inspect(1).commands)
      if (c[0] <= 1) out.emplace_back(c[0], c[1]);
    return out;
  }

  // Declaration order matters from here on: each member is built from ones above it, and
  // destruction runs in reverse, so the graph goes before the acquisition engine it refers to.
  testing::TempDir dir;
  state::InstrumentState st;
  testing::ScriptedDialogs dialogs;
  SimClock clock;
  devicelib::KvdllDeviceApi library{dialogs};
  ObservedDevice device{library};
  GraphDisplay display;
  testing::RecordingProgram program;
  // The context is given `device`, not `library`, so that scans pass through the recorder of
  // lastScan.
  state::Context ctx{st, dialogs, clock, dir.path(), &device, nullptr};
  Acquisition acq{ctx, [this] {
                    AcquisitionPorts p;
                    p.display = &display;
                    p.program = &program;
                    return p;
                  }()};
  testing::RecordingCanvas canvas{1000, 600};
  testing::RecordingHost host;
  graph::Graph graphView{acq, canvas, host};
  // Run for its side effects. It stands last because it links the display, built before the
  // engine, to the graph, built after it.
  bool wired = [this] {
    display.graph = &graphView;
    host.st = &st;
    return true;
  }();

  // Live traces drawn for channel 1 (erasing is done in white).
  int DrawnTraces() const {
    // The canvas operations are not cleared between calls, so this is the total since the test
    // began, not the traces of the latest scan.
    int n = 0;
    for (const auto& op : canvas.ops)
      if (op.kind == testing::CanvasOp::Polyline && op.colour == st.ChannelColor[1]) ++n;
    return n;
  }
};

// ---------------------------------------------------------------------------------------
// EEPROM at start-up

TEST_F(ControlsSimTest, ProgrammedUnitGivesItsCoefficientsGainAndHotPixelMap) {
  Start();
  const sim::UnitOptics optics = sim::OpticsOf(1);
  const auto& k = st.Wavelength.Coefficients[1];
  EXPECT_NEAR(k.C1, optics.c1, 1e-12);  // stored at twice the program scale
  EXPECT_NEAR(k.C2, optics.c2, 1e-12);  // four times
  EXPECT_NEAR(k.C3, optics.c3, 1e-9);
  EXPECT_NEAR(k.C4, optics.c4, 1e-12);
  EXPECT_NEAR(st.Wavelength.Channel1Backup.C1, optics.c1, 1e-12);
  // The same digits close the coefficient records in the write test below: '1' at 128, '3' at 192
  // and '4' at 224.
  EXPECT_EQ(st.ChannelDetectorType[1], 1);
  EXPECT_EQ(st.SpectroType, 3);
  EXPECT_EQ(st.SpectroVer, 4);
  // "f1 g2": potentiometers present, default gain 2, the record's values in the table.
  EXPECT_EQ(st.Gain.GainTableKind[1], 1);
  EXPECT_EQ(st.Gain.CurrentGainLevel, 2);
  // Element 0 is a zero slot, so level n reads element n: level 2 gives gain 20 and baseline 128,
  // the pair sent to the potentiometers below.
  EXPECT_EQ(st.Gain.Gain[1], (std::array<std::uint8_t, 6>{0, 10, 20, 40, 80, 160}));
  EXPECT_EQ(st.Gain.Baseline[1], (std::array<std::uint8_t, 6>{0, 128, 128, 128, 128, 128}));
  // Start-up applies gain 2, then the FIFO commands of a kind-1 unit.
  EXPECT_EQ(PotCommands(), (std::vector<std::pair<int, int>>{{0, 20}, {1, 128}}));
  const auto cmds = sim::Inspect(1).commands;
  // Two potentiometer and two FIFO commands make at least four. The check also keeps size() - 2
  // from wrapping round on an empty list.
  ASSERT_GE(cmds.size(), 4u);
  EXPECT_EQ(cmds[cmds.size() - 2][0], 3);
  EXPECT_EQ(cmds[cmds.size() - 2][1], 32);
  EXPECT_EQ(cmds.back()[0], 2);
  EXPECT_EQ(cmds.back()[1], 248);
  // Hot pixels of the unit, no 2050 marker without "H".
  common::IniFile ini(dir.path() / "kv.ini");
  EXPECT_EQ(ini.ReadInteger("Hotpix1", "Pix1", 0), sim::kHotPixels[0]);
  EXPECT_EQ(ini.ReadInteger("Hotpix1", "Pix2", 0), sim::kHotPixels[1]);
  EXPECT_EQ(ini.ReadInteger("Hotpix1", "Pix3", 0), sim::kHotPixels[2]);
  // A default of -1 tells a missing key from a stored 0, so this shows that the list ends after
  // three pixels.
  EXPECT_EQ(ini.ReadInteger("Hotpix1", "Pix4", -1), -1);
}

TEST_F(ControlsSimTest, HotMapMarkerAndDefaultGainThree) {
  sim::SetEepromImage(1, sim::EepromImage::HotMapAndGain);
  Start();
  common::IniFile ini(dir.path() / "kv.ini");
  EXPECT_EQ(ini.ReadInteger("Hotpix1", "Pix1", 0), 101);
  EXPECT_EQ(ini.ReadInteger("Hotpix1", "Pix2", 0), 2040);
  // With the marker, 2050 is appended after the unit's own two pixels.
  EXPECT_EQ(ini.ReadInteger("Hotpix1", "Pix3", 0), 2050);
  EXPECT_FALSE(st.Unit.HotMapMarker);  // used up by the import
  EXPECT_EQ(st.Gain.CurrentGainLevel, 3);
  EXPECT_EQ(st.Gain.Gain[1], (std::array<std::uint8_t, 6>{0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(st.Gain.Baseline[1], (std::array<std::uint8_t, 6>{0, 1, 2, 3, 4, 5}));
  // Level 3 picks element 3 of both tables: gain 30 and baseline 3.
  EXPECT_EQ(PotCommands(), (std::vector<std::pair<int, int>>{{0, 30}, {1, 3}}));
}

TEST_F(ControlsSimTest, BlankUnitKeepsTheSettingsSilently) {
  Settings("[Cal]\nc1a=0.41\nc1b=0.0002\nc1c=333\n");
  state::InstrumentState fromSettings;
  // The expected values come from the program's own loader on a separate state, so exact equality
  // is fair and c1d, which the file leaves out, needs no assumption here.
  instrument::LoadSettings(fromSettings, dir.path());
  sim::SetEepromImage(1, sim::EepromImage::Blank);
  Start();
  const auto& k = st.Wavelength.Coefficients[1];
  const auto& e = fromSettings.Wavelength.Coefficients[1];
  EXPECT_EQ(k.C1, e.C1);
  EXPECT_EQ(k.C2, e.C2);
  EXPECT_EQ(k.C3, e.C3);
  // Comparing two loaded states would also pass if both had ignored the file; this fixed value
  // rules that out.
  EXPECT_EQ(k.C3, 333.0);
  EXPECT_EQ(st.Gain.GainTableKind[1], 0);
  EXPECT_TRUE(instrument::GainMenusHidden(st));
  EXPECT_TRUE(PotCommands().empty());
  EXPECT_EQ(common::IniFile(dir.path() / "kv.ini").ReadInteger("Hotpix1", "Pix1", -1), -1);
}

TEST_F(ControlsSimTest, UnreadableRecordsEndTheReadWithTheirMessage) {
  sim::SetEepromImage(1, sim::EepromImage::BadNumbers);
  const auto before = st.Wavelength.Coefficients[1];
  // Beep and message are scripted before Start because the records are read, and the error raised,
  // inside it.
  dialogs.ExpectBeep();
  dialogs.ExpectMessage(MessageKind::Error, "OL eeRead", platform::kOk, DialogResult::Ok);
  Start();
  EXPECT_EQ(st.Wavelength.Coefficients[1].C3, before.C3);
  EXPECT_EQ(st.Gain.GainTableKind[1], 0);
}

TEST_F(ControlsSimTest, FailedTransferOfARecordStopsTheRead) {
  sim::SetEepromFailure(1, 192, sim::EepromFailure::Read);
  const auto before = st.Wavelength.Coefficients[1];
  dialogs.ExpectMessage(MessageKind::Error, "C3 eeRead Fails", platform::kOk, DialogResult::Ok);
  Start();
  // The C1 record at 128 lies before the failing one at 192, yet C1 keeps its earlier value: a
  // read that breaks off does not leave a partly replaced set.
  EXPECT_EQ(st.Wavelength.Coefficients[1].C1, before.C1);
}

// ---------------------------------------------------------------------------------------
// EEPROM writes

TEST_F(ControlsSimTest, CoefficientWriteLandsByteForByte) {
  // On a blank unit an untouched byte reads 0xFF, so whatever differs from that was put there by
  // the write.
  sim::SetEepromImage(1, sim::EepromImage::Blank);
  Start();
  dialogs.ExpectMessage(MessageKind::Confirmation, "Saved to eeProm memory...", platform::kOk,
                        DialogResult::Ok);
  instrument::UnitEepromWriter writer;
  std::string error;
  EXPECT_TRUE(writer.WriteUnitCoefficients(ctx, {0.5, -0.00002, 350.0, 0.0}, error));
  const std::string blanks(32, ' ');
  // Pads the value with blanks to 31 characters and puts the digit in the last byte: "350.000" is
  // 7 characters, then 24 blanks, then '3', 32 in all. The value must not exceed 31 characters.
  auto record = [&](const std::string& value, char digit) {
    return Text(value + blanks.substr(0, 31 - value.size()) + digit);
  };
  EXPECT_EQ(Eeprom(128), record("0.500000000000", '1'));   // detector type
  EXPECT_EQ(Eeprom(160), record("-0.000020000000", '0'));  // unit revision
  EXPECT_EQ(Eeprom(192), record("350.000", '3'));          // family
  EXPECT_EQ(Eeprom(224), record("0.000000000000", '4'));   // version
  Bytes boot(32, 0xFF);
  boot[0] = 0xB0;
  boot[1] = 0x09;
  boot[2] = 0x12;
  boot[3] = 0x56;
  boot[4] = 0x4B;
  // Comparing the full 32 bytes also shows that nothing past the fifth byte was touched.
  EXPECT_EQ(Eeprom(0), boot);
  EXPECT_EQ(Eeprom(32), Bytes(32, 0xFF));  // no service steps without "eesetup."
}

TEST_F(ControlsSimTest, WriteFailuresStopWithTheirMessages) {
  sim::SetEepromImage(1, sim::EepromImage::Blank);
  Start();
  const struct {
    int address;
    sim::EepromFailure failure;
    const char* message;
    int lastWritten;  // address of the last record that must be on the unit
  } cases[] = {
      {128, sim::EepromFailure::Read, "eeRead fails - or no eeprom", -1},
      {128, sim::EepromFailure::Write, "C1 eeWrite fails", -1},
      {160, sim::EepromFailure::Write, "C2 eeWrite fails", 128},
      {192, sim::EepromFailure::Write, "C3 eeWrite fails", 160},
      {224, sim::EepromFailure::Write, "C4 eeWrite fails", 192},
      {0, sim::EepromFailure::Write, "VID eeWrite fails", 224},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Wipes what the previous case wrote; otherwise its records would count as written here.
    sim::SetEepromImage(1, sim::EepromImage::Blank);
    sim::SetEepromFailure(1, c.address, c.failure);
    dialogs.ExpectMessage(MessageKind::Error, c.message, platform::kOk, DialogResult::Ok);
    instrument::WriteUnitEeprom(ctx, {0.5, -0.00002, 350.0, 0.0});
    // Checked inside the loop so that a message that never came is reported under its own case.
    dialogs.ExpectDone();
    for (int a : {128, 160, 192, 224}) {
      // A written record begins with a digit or a minus sign, so a first byte of 0xFF means the
      // record was not written.
      const bool written = Eeprom(a)[0] != 0xFF;
      // Records are written in rising address order with the one at 0 last. For "C3 eeWrite fails"
      // the limit is 160: 128 and 160 are present, 192 and 224 are not; for the VID case all four
      // are present.
      EXPECT_EQ(written, a <= c.lastWritten) << a;
    }
    // The next case may use another address, so this failure point would otherwise stay armed.
    sim::SetEepromFailure(1, c.address, sim::EepromFailure::None);
  }
}

// ---------------------------------------------------------------------------------------
// Gain menus

TEST_F(ControlsSimTest, GainMenusSendOpcodesAndSaveMeWritesTheRecord) {
  Start();
  // Start-up has already sent its own pair of commands; they are cut off below so that only the
  // menu clicks are compared.
  const auto before = PotCommands().size();
  instrument::x51Click(ctx);     // gain x5: 160, baseline 128
  instrument::Up3Click(ctx);     // "&Up1": 129 for setting 5
  instrument::setx21Click(ctx);  // gain x2: 20, baseline 128
  instrument::Down2Click(ctx);   // "Down&5": 123 for setting 2
  auto pots = PotCommands();
  pots.erase(pots.begin(), pots.begin() + static_cast<long>(before));
  // Choosing a gain sends both opcodes, while a baseline step sends opcode 1 alone: 128 + 1 = 129,
  // then 128 - 5 = 123.
  const std::vector<std::pair<int, int>> expected{{0, 160}, {1, 128}, {1, 129},
                                                  {0, 20},  {1, 128}, {1, 123}};
  EXPECT_EQ(pots, expected);
  EXPECT_EQ(st.Gain.CurrentGainLevel, 2);
  instrument::Reset1Click(ctx);
  // Five gains and five baselines in three-character fields, then two blanks: 15 + 15 + 2 = 32
  // bytes. Baselines 2 and 5 carry the steps made above, so the change to setting 5 outlived the
  // switch to setting 2.
  EXPECT_EQ(Eeprom(256), Text(" 10 20 40 80160128123128128129  "));

  sim::SetEepromFailure(1, 256, sim::EepromFailure::Write);
  dialogs.ExpectMessage(MessageKind::Error, "Dpot eeWrite fails", platform::kOk, DialogResult::Ok);
  instrument::Reset1Click(ctx);
}

// ---------------------------------------------------------------------------------------
// Acquisition controls

TEST_F(ControlsSimTest, IntegrationTimeFromTheDialogAndTheSliderReachesTheUnit) {
  Settings("[Setup]\nSpectroMsg=0\n");
  Start();
  // The dialog proposes the time the unit runs at (Dsf1, 30 ms by default), not the saved
  // general time (DataSampleFreq, 100 ms by default).
  ASSERT_DOUBLE_EQ(sim::Inspect(1).integrationMs, 30.0);
  dialogs.ExpectInput("Time ms/Min 1..60000/8.3M", "30", "250");
  DetectorIntegrationKHz1Click(acq);
  Scans(2);
  EXPECT_DOUBLE_EQ(sim::Inspect(1).integrationMs, 250.0);

  // The slider position is taken directly as milliseconds.
  TrackBar1Change(acq, 40);
  Scans(2);
  EXPECT_DOUBLE_EQ(sim::Inspect(1).integrationMs, 40.0);
  EXPECT_EQ(st.ChannelIntegrationMs[1], 40);

  // Averaging: each delivered spectrum now takes three frames of the unit.
  dialogs.ExpectInput("Number of Scans to Average", "1", "3");
  NumberofScansToAverage1Click(acq);
  // Lets the new averaging take hold before the frame count is read, so frames of the old setting
  // stay out of the difference.
  Scans(2);
  const auto frames = sim::Inspect(1).framesSent;
  Scans(4);
  // Four spectra of three frames each.
  EXPECT_EQ(sim::Inspect(1).framesSent - frames, 12u);
}

TEST_F(ControlsSimTest, TimingLevelKeepsTheChannelsTimeShownAndSent) {
  // Saved general time 100 ms, channel time 30 ms: the channel's time is the one in force.
  Settings("[Setup]\nSpectroMsg=0\nDataSampleFreq=100\nDsf1=30\nXTrate=2\n");
  Start();
  EXPECT_EQ(st.IntegrationMs, 30);
  // Each level keeps 30 ms, except where 30 ms is below its minimum (none here).
  for (const auto& [level, click] : std::vector<std::pair<int, void (*)(Acquisition&)>>{
           {0, N0standardfast1Click}, {1, N21Click}, {2, N31Click}}) {
    SCOPED_TRACE(level);
    click(acq);
    Scans(2);
    EXPECT_EQ(st.XTimingLevel, level);
    EXPECT_DOUBLE_EQ(sim::Inspect(1).integrationMs, 30.0);
    EXPECT_EQ(st.ChannelIntegrationMs[1], 30);
    EXPECT_EQ(st.IntegrationMs, 30);
  }
  // The dialog proposes the same time.
  dialogs.ExpectInput("Time ms/Min 1..60000/8.3M", "30", "30");
  DetectorIntegrationKHz1Click(acq);
}

TEST_F(ControlsSimTest, OpticalTriggerCapturesAFlashAndNotSteadyLight) {
  // 20 ms of halogen light stays far below half scale; a flash saturates.
  Settings("[Setup]\nSpectroMsg=0\nDataSampleFreq=20\nDsf1=20\n");
  Start();
  dialogs.ExpectInput("Optical trigger wavelength -> chan 1",
                      "0=disable  1=all  nnn.n=wavelength nm", "600");
  dialogs.ExpectInput("Optical trigger y-scale threshold", "nn.n=value  nn%=percent scale", "50%");
  // The scale is read after Start, and the text below must match the program's prompt to three
  // decimals, or the scripted confirmation would not be met.
  const double threshold = 0.5 * st.YFullScale;
  char text[64];
  std::snprintf(text, sizeof text, "Trigger threshold >=%.3f ?", threshold);
  dialogs.ExpectMessage(MessageKind::Confirmation, text, platform::kNo | platform::kOk,
                        DialogResult::Ok);
  dialogs.ExpectInput("Optical trigger mode", "0=continuous  n=# of trigs before capture", "0");
  dialogs.ExpectMessage(MessageKind::Information, " Start optical trigger capture ?\r\r",
                        platform::kOk | platform::kCancel, DialogResult::Ok);
  Flashcontrolparameters1Click(acq);
  // Stops here if the dialogs did not arm the trigger, since the pixel read next would then mean
  // nothing.
  ASSERT_TRUE(st.OpticalTriggerMode);
  const int pixel = acq.controls.TriggerPixel;
  EXPECT_NEAR(sim::PixelNm(sim::OpticsOf(1), pixel), 600.0, 0.5);

  Scans(6);
  EXPECT_EQ(DrawnTraces(), 0);
  EXPECT_LT((*st.ChannelSpectra[1])[pixel], threshold);
  EXPECT_GT((*st.ChannelSpectra[1])[pixel], 2000);  // the lamp is on

  // Flash while the next exposure runs.
  bool fired = false;
  // Ends at the first drawn trace, or after 5000 ticks if the trigger never fires.
  for (int i = 0; i < 5000 && DrawnTraces() == 0; ++i) {
    DoScan(acq);
    // A pending scan means an exposure is running, so the flash falls inside it. The flag limits
    // this to one flash, which is why exactly one trace is expected.
    if (!fired && device.lastScan == platform::kScanPending) {
      sim::FireFlash(60000);
      fired = true;
    }
    clock.Wait(2);
  }
  // Rules out a trace drawn by steady light before the flash was fired.
  ASSERT_TRUE(fired);
  EXPECT_EQ(DrawnTraces(), 1);
  EXPECT_GE((*st.AuxSpectrum)[pixel], threshold);
  EXPECT_GE((*st.ChannelSpectra[5])[pixel], threshold);

  // Six more scans under the lamp alone must neither add a trace nor overwrite the captured
  // spectrum.
  Scans(6);
  EXPECT_EQ(DrawnTraces(), 1);
  EXPECT_GE((*st.AuxSpectrum)[pixel], threshold);  // the capture is held
}

}  // namespace
}  // namespace veridan::acquisition
