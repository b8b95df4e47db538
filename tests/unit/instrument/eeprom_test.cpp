// Unit EEPROM records: reading a blank and a programmed unit, the hot-pixel import, writing.
#include "core/instrument/eeprom.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "common/ini_file.h"
#include "core/instrument/gain.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::instrument {
namespace {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;

// A unit whose EEPROM is a map of 32-byte records; unknown addresses read as erased (0xFF).
class EepromDevice : public testing::RecordingDevice {
 public:
  std::map<std::uint16_t, EepromRecord> memory;
  // Addresses put here make the call return false after it has been recorded. A failed read leaves
  // the caller's buffer untouched, and a failed write leaves the old record in memory.
  std::set<std::uint16_t> failReads, failWrites;

  bool EeRead(std::uint16_t a, std::uint8_t* data) override {
    RecordingDevice::EeRead(a, data);
    if (failReads.count(a)) return false;
    EepromRecord r;
    r.fill(0xFF);
    if (auto it = memory.find(a); it != memory.end()) r = it->second;
    std::copy(r.begin(), r.end(), data);
    return true;
  }
  bool EeWrite(std::uint16_t a, const std::uint8_t* data) override {
    RecordingDevice::EeWrite(a, data);
    if (failWrites.count(a)) return false;
    // Exactly 32 bytes are taken, so the caller's buffer must hold a full record. An address not
    // yet in the map gets its entry here.
    std::copy(data, data + 32, memory[a].begin());
    return true;
  }
  void SetText(std::uint16_t a, const std::string& text) { memory[a] = TextRecord(text); }
  void SetCoefficient(std::uint16_t a, const std::string& value, char digit) {
    memory[a] = CoefficientRecord(value, digit);
  }
  // The lookup inserts a record when the address is absent, so check with memory.count before
  // calling this if the test is about a record not being written.
  std::string Text(std::uint16_t a) { return std::string(memory[a].begin(), memory[a].end()); }
};

class EepromTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("eeprom_test_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run of the same test may have left, since the folder name
    // depends on the test name alone.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // ctx_ was built while dir_ was still empty, so the folder has to be handed over again here.
    ctx_.installDir = dir_;
    ctx_.device = &device_;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Programs the four coefficient records. The last character of each record carries a setting of
  // its own: detector type in C1, unit revision in C2, SpectroType in C3 and SpectroVer in C4. The
  // digits 1 to 4 differ so that a mix-up between records shows.
  void ProgramUnit() {
    device_.SetCoefficient(kC1Record, "0.700000000000", '1');
    device_.SetCoefficient(kC2Record, "-0.000040000000", '2');
    device_.SetCoefficient(kC3Record, "350.000", '3');
    device_.SetCoefficient(kC4Record, "0.000000000000", '4');
  }
  common::IniFile Ini() { return common::IniFile(dir_ / "kv.ini"); }

  fs::path dir_;
  state::InstrumentState st_;
  testing::ScriptedDialogs dialogs_;
  testing::VirtualClock clock_;
  EepromDevice device_;
  // Built from the members above, so it must stay declared after them: members are initialised in
  // order of declaration.
  state::Context ctx_{st_, dialogs_, clock_, dir_};
};

TEST_F(EepromTest, BlankUnitLeavesTheSettingsInForce) {
  const auto before = st_.Wavelength.Coefficients[1];
  ReadUnitEeprom(ctx_, 1);
  // The erased first record ends the reading. One command goes out, none of the other records is
  // asked for, and no kv.ini is created.
  EXPECT_EQ(device_.Commands(), std::vector<std::string>{"EeRead(128)"});
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[1].C1, before.C1);
  EXPECT_FALSE(st_.Wavelength.CoefficientsChanged[1]);
  EXPECT_FALSE(fs::exists(dir_ / "kv.ini"));
}

TEST_F(EepromTest, ProgrammedUnitGivesProgramScaleCoefficientsAndOptions) {
  ProgramUnit();
  // One text carries several options: f1 comes back as gain table kind 1, g3 as gain level 3, and
  // H as one more hot pixel.
  device_.SetText(kUnitTextRecord, "SPX-200 H f1 g3 #4711");
  device_.SetText(kHotMapRecord1, "1=101  2=2040 ");
  // Ten fields of three characters, five gains and then five baselines, make 30 characters; two
  // blanks fill the record to 32.
  device_.SetText(kPotRecord, " 10 20 30 40 50  1  2  3  4  5  ");
  st_.SpectroType = 1;
  st_.SpectroVer = 4;
  // Set to 0 so that the read has an address to fill in; afterwards it equals the channel number,
  // 2.
  st_.ChannelAddress[2] = 0;
  ReadUnitEeprom(ctx_, 2);

  const auto& k = st_.Wavelength.Coefficients[2];
  // The stored values are scaled on the way in: 0.7 / 2 = 0.35 and -0.00004 / 4 = -0.00001, while
  // C3 stays at 350.
  EXPECT_DOUBLE_EQ(k.C1, 0.35);
  EXPECT_DOUBLE_EQ(k.C2, -0.00001);
  EXPECT_DOUBLE_EQ(k.C3, 350);
  EXPECT_EQ(st_.ChannelDetectorType[2], 1);
  EXPECT_EQ(st_.Unit.UnitRevision[2], 2);
  EXPECT_EQ(st_.SpectroType, 3);  // raised to the unit's digit
  EXPECT_EQ(st_.SpectroVer, 4);   // 4 is not above 4
  EXPECT_EQ(st_.ChannelAddress[2], 2);
  EXPECT_TRUE(st_.Wavelength.CoefficientsChanged[2]);
  EXPECT_EQ(st_.Gain.GainTableKind[2], 1);
  EXPECT_EQ(st_.Gain.CurrentGainLevel, 3);
  EXPECT_EQ(st_.Gain.Gain[2][5], 50);
  EXPECT_EQ(st_.Gain.Baseline[2][1], 1);

  const auto ini = Ini();
  EXPECT_EQ(ini.ReadInteger("Hotpix2", "Pix1", 0), 101);
  EXPECT_EQ(ini.ReadInteger("Hotpix2", "Pix2", 0), 2040);
  // The marker's pixel takes the first slot after the two entries of the map record, so there is a
  // Pix3 and no Pix4.
  EXPECT_EQ(ini.ReadInteger("Hotpix2", "Pix3", 0), 2050);  // the H marker
  EXPECT_FALSE(ini.ValueExists("Hotpix2", "Pix4"));
  EXPECT_FALSE(st_.Unit.HotMapMarker);
  EXPECT_EQ(device_.Commands().back(), "LoadMap");
}

TEST_F(EepromTest, UnitDigitsOutOfRangeAndBadNumbers) {
  ProgramUnit();
  device_.SetCoefficient(kC3Record, "350.000", '9');
  device_.SetCoefficient(kC1Record, "0.000000000000", '5');
  ReadUnitEeprom(ctx_, 1);
  EXPECT_EQ(st_.SpectroType, 3);                               // "9" leaves it unchanged
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[1].C1, 0.359);  // a zero keeps the setting
  EXPECT_EQ(st_.ChannelDetectorType[1], 5);
  EXPECT_EQ(Ini().ReadInteger("INGAAS", "NumPix", 0), 512);
  EXPECT_EQ(Ini().ReadInteger("INGAAS", "Channel", 0), 1);

  device_.SetCoefficient(kC2Record, "0.0000x", '1');
  const auto before = st_.Wavelength.Coefficients[1];
  dialogs_.ExpectBeep().ExpectMessage(MessageKind::Error, "OL eeRead", platform::kOk,
                                      DialogResult::Ok);
  ReadUnitEeprom(ctx_, 1);
  EXPECT_DOUBLE_EQ(st_.Wavelength.Coefficients[1].C3, before.C3);

  device_.failReads.insert(kC1Record);
  dialogs_.ExpectMessage(MessageKind::Error, "C1 eeRead Fails", platform::kOk, DialogResult::Ok);
  ReadUnitEeprom(ctx_, 1);
}

TEST_F(EepromTest, WriteCoefficientRecordsByteForByte) {
  st_.SpectroType = 3;
  st_.SpectroVer = 4;
  st_.ChannelDetectorType[1] = 1;
  st_.Unit.UnitRevision[1] = 1;
  dialogs_.ExpectMessage(MessageKind::Confirmation, "Saved to eeProm memory...", platform::kOk,
                         DialogResult::Ok);
  WriteUnitEeprom(ctx_, {0.5, -0.00002, 350, 0});
  // The value stands at the left and the digit in the last place, with blanks between: 14 + 17 + 1
  // = 32 characters. C3 is written with three decimals, the others with twelve.
  EXPECT_EQ(device_.Text(kC1Record), "0.500000000000                 1");
  EXPECT_EQ(device_.Text(kC2Record), "-0.000020000000                1");
  EXPECT_EQ(device_.Text(kC3Record), "350.000                        3");
  EXPECT_EQ(device_.Text(kC4Record), "0.000000000000                 4");
  const auto& boot = device_.memory[kBootRecord];
  EXPECT_EQ(boot[0], 0xB0);
  // The low vendor byte sits at 1 and the high product byte at 4, so each number is stored low
  // byte first.
  EXPECT_EQ(boot[1], kUnitVendorId & 0xFF);
  EXPECT_EQ(boot[4], kUnitProductId >> 8);
  EXPECT_EQ(boot[31], 0xFF);
}

TEST_F(EepromTest, WriteFailuresStopWithTheirMessage) {
  st_.SpectroType = 3;
  device_.failWrites.insert(kC3Record);
  dialogs_.ExpectMessage(MessageKind::Error, "C3 eeWrite fails", platform::kOk, DialogResult::Ok);
  WriteUnitEeprom(ctx_, {0.5, 0, 350, 0});
  // Records go out in the order C1 to C4 and the first failure ends the run. count() is used
  // because operator[] would create the record it looks for.
  EXPECT_EQ(device_.memory.count(kC4Record), 0u);
  EXPECT_EQ(device_.memory.count(kC2Record), 1u);  // records already written stay written

  // C1 is read before anything is written. The C3 write failure is still armed, but this read
  // stops the call first.
  device_.failReads.insert(kC1Record);
  dialogs_.ExpectMessage(MessageKind::Error, "eeRead fails - or no eeprom", platform::kOk,
                         DialogResult::Ok);
  WriteUnitEeprom(ctx_, {0.5, 0, 350, 0});
}

TEST_F(EepromTest, ServiceStepsWriteUnitTextAndHotMap) {
  st_.SpectroType = 3;
  std::ofstream(dir_ / "eesetup.") << "";
  device_.SetText(kUnitTextRecord, "OLD");
  const std::string caption = "EEPROM set-up";
  dialogs_.ExpectInput(caption, "Enter model-name   #serial-number", std::string(40, 'x'))
      .ExpectMessage(MessageKind::Error, "32 character max", platform::kOk, DialogResult::Ok)
      .ExpectInput(caption, "Enter model-name   #serial-number", "SPX H #12");
  dialogs_.ExpectInput(caption, "Hot Map NNNN 1 of 8 [0=exit]", "517")
      .ExpectInput(caption, "Hot Map NNNN 2 of 8 [0=exit]", "-1")
      .ExpectInput(caption, "Hot Map NNNN 3 of 8 [0=exit]", "2040")
      .ExpectInput(caption, "Hot Map NNNN 4 of 8 [0=exit]", "0")
      .ExpectInput(caption, "Enter OL rev#(m/m1=1): 0/1/2 ", "2", "0");
  dialogs_.ExpectMessage(MessageKind::Confirmation, "Saved to eeProm memory...", platform::kOk,
                         DialogResult::Ok);
  WriteUnitEeprom(ctx_, {0.5, 0, 350, 0});
  EXPECT_EQ(device_.Text(kUnitTextRecord), "SPX H #12" + std::string(23, ' '));
  EXPECT_EQ(device_.Text(kHotMapRecord1), "1=517  3=2040  " + std::string(17, ' '));
  EXPECT_EQ(device_.Text(kC2Record).back(), '2');  // the revision entered
}

TEST_F(EepromTest, GainMenusSendTheTableValues) {
  st_.Gain.GainTableKind[1] = 1;
  for (int s = 1; s <= 5; ++s) {
    st_.Gain.Gain[1][s] = static_cast<std::uint8_t>(10 * s);
    st_.Gain.Baseline[1][s] = static_cast<std::uint8_t>(s);
  }
  setx31Click(ctx_);
  Up3Click(ctx_);
  // Choosing setting 3 sends its gain, 30, and then its baseline, 3; the step up sends the
  // baseline alone, now 4. The first argument tells the two apart, 0 for gain and 1 for baseline.
  EXPECT_EQ(device_.Commands(),
            (std::vector<std::string>{"New(0,30,0,0)", "New(1,3,0,0)", "New(1,4,0,0)"}));
  EXPECT_EQ(st_.Gain.Baseline[1][3], 4);  // only setting 3 changed
  EXPECT_EQ(st_.Gain.Baseline[1][2], 2);
  EXPECT_FALSE(st_.ScanBusy);

  // A step that would leave 0..255 is dropped whole, not cut to the limit: 3 - 5 stays 3 and 252 +
  // 5 stays 252, while 5 - 5 = 0 and 249 + 5 = 254 just fit. The value is sent to the device even
  // when it did not change.
  const struct {
    std::uint8_t start;
    BaselineStep step;
    std::uint8_t end;
  } trims[] = {{3, BaselineStep::Down5, 3},   {252, BaselineStep::Up5, 252},
               {255, BaselineStep::Up1, 255}, {0, BaselineStep::Down1, 0},
               {5, BaselineStep::Down5, 0},   {249, BaselineStep::Up5, 254}};
  for (const auto& t : trims) {
    st_.Gain.BaselineWorking = t.start;
    TrimBaseline(ctx_, t.step);
    EXPECT_EQ(st_.Gain.BaselineWorking, t.end) << int(t.start);
    EXPECT_EQ(device_.Commands().back(), "New(1," + std::to_string(t.end) + ",0,0)");
  }

  // Nothing happens in multi-graph operation or without potentiometers.
  const auto sent = device_.Commands().size();
  st_.Multigraph = true;
  setx11Click(ctx_);
  st_.Multigraph = false;
  st_.Gain.GainTableKind[1] = 0;
  Up3Click(ctx_);
  EXPECT_EQ(device_.Commands().size(), sent);
}

TEST_F(EepromTest, PotRecordAndDigPotFile) {
  for (int s = 1; s <= 5; ++s) {
    st_.Gain.Gain[1][s] = static_cast<std::uint8_t>(10 * s);
    st_.Gain.Baseline[1][s] = static_cast<std::uint8_t>(s);
  }
  EXPECT_EQ(PotRecordText(st_, 1), " 10 20 30 40 50  1  2  3  4  5  ");
  Reset1Click(ctx_);
  EXPECT_EQ(device_.Text(kPotRecord), " 10 20 30 40 50  1  2  3  4  5  ");
  st_.CurrentChannel = 2;
  // The channel is checked before writing: on channel 2 the click gives this message in place of a
  // saved record.
  dialogs_.ExpectMessage(MessageKind::Error, "Must be chan1", platform::kOk, DialogResult::Ok);
  Reset1Click(ctx_);

  // The place of a line decides which setting it fills, not its leading number: "2 140 77" is
  // first after the title and sets setting 1. The values land in channel 1 although channel 2 is
  // current. Gains are cut to a byte, so 396 becomes 396 - 256 = 140.
  std::ofstream(dir_ / "DigPOT.dat") << "title\n2 140 77\n1 396 12\n3 3 3\n";
  EXPECT_FALSE(LoadDigPotFile(ctx_));  // stops at the fifth line, which is missing
  EXPECT_EQ(st_.Gain.Gain[1][1], 140);
  EXPECT_EQ(st_.Gain.Baseline[1][1], 77);
  EXPECT_EQ(st_.Gain.Gain[1][2], 396 & 0xFF);
  EXPECT_EQ(st_.Gain.Gain[1][4], 40);  // not reached: kept
  EXPECT_FALSE(LoadDigPotFile(ctx_));  // read once per run
}

}  // namespace
}  // namespace veridan::instrument
