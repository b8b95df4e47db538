// kv.ini load rules, the template save and persistence of the view switches.
#include "core/instrument/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/atomic_file.h"
#include "common/ini_file.h"

namespace veridan::instrument {
namespace {

namespace fs = std::filesystem;
using state::InstrumentState;

// Every test reads and writes real files in a folder of its own.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id too: two runs of the suite (two build trees) may run side by side.
    dir_ = fs::temp_directory_path() /
           ("settings_test_" + std::to_string(::getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // FailedSaveKeepsTheOldSettings installs a hook that throws. It is not tied to the fixture
    // object, so without this reset it would break saves in later tests of the same process.
    common::SetBeforeRenameHookForTesting(nullptr);
    fs::remove_all(dir_);
  }
  // Writes the text byte for byte and loads it into a new state, so no value can leak from one
  // case to the next. The list of problems is dropped; tests that need it call LoadSettings
  // themselves.
  InstrumentState Load(const std::string& ini) {
    std::ofstream(dir_ / "kv.ini", std::ios::binary) << ini;
    InstrumentState st;
    LoadSettings(st, dir_);
    return st;
  }
  fs::path dir_;
};

TEST_F(SettingsTest, DefaultsWithoutAFile) {
  InstrumentState st;
  LoadSettings(st, dir_);
  EXPECT_EQ(st.IntegrationMs, 100);
  EXPECT_EQ(st.TimerIntervalMs, 250);
  EXPECT_EQ(st.XTimingLevel, 2);
  EXPECT_EQ(st.ChannelCount, 1);
  EXPECT_EQ(st.ChannelAddress[1], 1);
  EXPECT_EQ(st.ChannelColor[1], 16711680u);
  EXPECT_DOUBLE_EQ(st.Wavelength.Coefficients[3].C2, 0.000155);
  // The shared csf value is 200 by default and fills in for channel 1, while channel 4 has a
  // default of its own, 30.
  EXPECT_EQ(st.ChannelCalIntegrationMs[1], 200);  // missing Csf1 takes csf
  EXPECT_EQ(st.ChannelCalIntegrationMs[4], 30);
  EXPECT_TRUE(st.WarningMessagesOn);
  EXPECT_EQ(st.SpectralIdLibraryFolder, "\\Raman");
}

TEST_F(SettingsTest, LoadRules) {
  // The XTrate rows show a lower limit on the integration time. With version 1, 10 ms is raised to
  // 15 at rate 1 and to 30 at rate 2; with version 2 at rate 0, 1 ms becomes 2. When an INGAAS
  // section gives a pixel count and channel, the 10 ms stays.
  const struct {
    const char* ini;
    std::function<void(const InstrumentState&)> check;
  } cases[] = {
      {"[Setup]\nDataSampleFreq=0\nTinterval=300\n",
       [](const InstrumentState& st) {
         // An integration time of 0 is replaced by 100, and the timer keeps the 300 from the file.
         // In the next row a time of 50 pulls the timer down to 50.
         EXPECT_EQ(st.IntegrationMs, 100);
         EXPECT_EQ(st.TimerIntervalMs, 300);
       }},
      {"[Setup]\nDataSampleFreq=50\nTinterval=300\n",
       [](const InstrumentState& st) { EXPECT_EQ(st.TimerIntervalMs, 50); }},
      {"[Setup]\nNumChans=9\n", [](const InstrumentState& st) { EXPECT_EQ(st.ChannelCount, 1); }},
      {"[Setup]\nNumChans=0\n", [](const InstrumentState& st) { EXPECT_EQ(st.ChannelCount, 1); }},
      {"[Setup]\nZoomSPX=500\nZoomEPX=400\n",
       [](const InstrumentState& st) {
         // A start beyond the end discards both values and shows the full range, unlike the next
         // row, where each end is limited separately: -5 to 0 and 3000 to 2050.
         EXPECT_EQ(st.ZoomStart, 0);
         EXPECT_EQ(st.ZoomEnd, 2050);
         EXPECT_FALSE(st.Zoomed);
       }},
      {"[Setup]\nZoomSPX=-5\nZoomEPX=3000\n",
       [](const InstrumentState& st) {
         EXPECT_EQ(st.ZoomStart, 0);
         EXPECT_EQ(st.ZoomEnd, 2050);
       }},
      {"[Setup]\nZoomSPX=100\nZoomEPX=600\n",
       [](const InstrumentState& st) {
         // The width is end less start, 600 - 100.
         EXPECT_EQ(st.ZoomWidth, 500);
         EXPECT_TRUE(st.Zoomed);
       }},
      {"[Setup]\nXTrate=1\nSpectroVer=1\nDataSampleFreq=10\n",
       [](const InstrumentState& st) { EXPECT_EQ(st.IntegrationMs, 15); }},
      {"[Setup]\nXTrate=0\nSpectroVer=2\nDataSampleFreq=1\n",
       [](const InstrumentState& st) { EXPECT_EQ(st.IntegrationMs, 2); }},
      {"[Setup]\nXTrate=2\nSpectroVer=1\nDataSampleFreq=10\n",
       [](const InstrumentState& st) { EXPECT_EQ(st.IntegrationMs, 30); }},
      {"[Setup]\nXTrate=2\nSpectroVer=1\nDataSampleFreq=10\n[INGAAS]\nNumPix=256\nChannel=1\n",
       [](const InstrumentState& st) { EXPECT_EQ(st.IntegrationMs, 10); }},
      {"[Cal]\ncsf=250\nCsf2=3000\nCsf5=3000\nap3=0\nap4=55.5\n",
       [](const InstrumentState& st) {
         // 3000 is refused for channel 2, which falls back to csf, but accepted for channel 5. The
         // two channels follow different rules, so do not merge them.
         EXPECT_EQ(st.ChannelCalIntegrationMs[2], 250);
         EXPECT_EQ(st.ChannelCalIntegrationMs[5], 3000);
         // An aperture of 0 is read as fully open, 100 percent; other values such as 55.5 pass
         // through.
         EXPECT_DOUBLE_EQ(st.Radiometric.AperturePercent[3], 100.0);
         EXPECT_DOUBLE_EQ(st.Radiometric.AperturePercent[4], 55.5);
       }},
      {"[Setup]\nMAXdsf=50\nMuxenabled=1\nMuxchans=0\n",
       [](const InstrumentState& st) {
         // A maximum of 50 is not accepted and becomes 1000.
         EXPECT_EQ(st.MaxIntegrationMs, 1000);
         // The enabled flag alone is not enough: with no positions the multiplexer stays off.
         EXPECT_FALSE(st.Mux.Enabled);
       }},
      {"[View]\nMultigraph=1\n[Setup]\nNumChans=1\n",
       [](const InstrumentState& st) { EXPECT_FALSE(st.Multigraph); }},
      {"[view]\nmultigraph=1\n[SETUP]\nnumchans=3\n",
       [](const InstrumentState& st) { EXPECT_TRUE(st.Multigraph); }},
      {"[Setup]\nMod32smoothing=1\nSpectroVer=3\nSpectroType=1\n",
       [](const InstrumentState& st) { EXPECT_FALSE(st.Mod32Enabled); }},
      {"[Setup]\nClrChan2=0xFF00\nDsf3=abc\n[USB]\nChan2=usb:1-4\n",
       [](const InstrumentState& st) {
         // Integers may be written in hex with a 0x prefix.
         EXPECT_EQ(st.ChannelColor[2], 0xFF00u);
         EXPECT_EQ(st.ChannelIntegrationMs[3], 30);  // unreadable integer: default
         // The flag follows the remembered USB path: Chan2 has one in the file, Chan1 does not.
         EXPECT_TRUE(st.ChannelHasData[2]);
         EXPECT_FALSE(st.ChannelHasData[1]);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    c.check(Load(c.ini));
  }
}

TEST_F(SettingsTest, UnparsableFloatIsReportedAndTakesItsDefault) {
  // One value is plain words and the other is a number too large for a double; both count as
  // unparsable.
  std::ofstream(dir_ / "kv.ini") << "[Cal]\nc1a=zero point three\nc1c=351\n[Setup]\nYs1=1e999\n";
  InstrumentState st;
  const auto problems = LoadSettings(st, dir_);
  ASSERT_EQ(problems.size(), 2u);
  // Problems come in the order the loader reads the keys, not in file order: Ys1 stands last in
  // the file but is reported first.
  EXPECT_NE(problems[0].find("'1e999' is not a valid floating point value ([Setup] Ys1 in "),
            std::string::npos)
      << problems[0];
  EXPECT_NE(problems[1].find("'zero point three' is not a valid floating point value"),
            std::string::npos)
      << problems[1];
  EXPECT_NE(problems[1].find("kv.ini"), std::string::npos);
  // The rest of the file still loads; the bad keys take their defaults.
  EXPECT_DOUBLE_EQ(st.Wavelength.Coefficients[1].C1, 0.359);
  EXPECT_DOUBLE_EQ(st.Wavelength.Coefficients[1].C3, 351);
  EXPECT_FLOAT_EQ(st.YMaxByMode[1], 0.0f);
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsReportedAndNeverSavedOver) {
  // A folder in kv.ini's place, and a file too large to be settings: both are reported and
  // neither the load nor a later save may replace what is there.
  std::filesystem::create_directory(dir_ / "kv.ini");
  InstrumentState st;
  auto problems = LoadSettings(st, dir_);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("it is a folder"), std::string::npos) << problems[0];
  EXPECT_EQ(st.ChannelCount, 1);
  // The save must refuse instead of starting from empty settings, which would replace whatever
  // could not be read.
  EXPECT_THROW(WriteSettingInteger(dir_, "Setup", "NumChans", 2), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "kv.ini"));
  std::filesystem::remove(dir_ / "kv.ini");

  {
    // The inner block closes the stream, so the full size is on disk before the load below.
    std::ofstream big(dir_ / "kv.ini", std::ios::binary);
    // Starts with a valid section, so the refusal can only come from the size and not from the
    // content.
    big << "[Setup]\nNumChans=3\n" << std::string(17u * 1024u * 1024u, ';');
  }
  problems = LoadSettings(st, dir_);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("too large"), std::string::npos) << problems[0];
  EXPECT_THROW(WriteSettingInteger(dir_, "Setup", "NumChans", 2), std::runtime_error);
  // The header plus 17 MiB of filler is more than the limit compared here; a file replaced by a
  // small new one would fall below it.
  EXPECT_GT(std::filesystem::file_size(dir_ / "kv.ini"), 17u * 1024u * 1024u);
}

TEST_F(SettingsTest, UnreadableForThisUserIsKeptAsItIs) {
  // Permission bits do not stop root from reading, so the load would succeed and the test would
  // prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file; run as an unprivileged user";
  std::ofstream(dir_ / "kv.ini") << "[Setup]\nNumChans=3\n";
  std::filesystem::permissions(dir_ / "kv.ini", std::filesystem::perms::none);
  InstrumentState st;
  const auto problems = LoadSettings(st, dir_);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Permission denied"), std::string::npos) << problems[0];
  // Replacing a file by rename needs rights on the folder, not on the file. The file's own
  // permissions would not prevent the loss, so the save has to refuse by itself.
  EXPECT_THROW(WriteSettingInteger(dir_, "Setup", "NumChans", 2), std::runtime_error);
  // Access is given back only to read the content and show that NumChans is still 3.
  std::filesystem::permissions(dir_ / "kv.ini", std::filesystem::perms::owner_all);
  EXPECT_EQ(common::IniFile(dir_ / "kv.ini").ReadInteger("Setup", "NumChans", 0), 3);
}

TEST_F(SettingsTest, FirstSaveUsesTheTemplateAndWritesCoefficients) {
  std::ofstream(dir_ / "kv.ini") << "[Setup]\nNumChans=2\n[Stale]\nx=1\n";
  // The template sets SpectroType to 1, while kv.ini lacks the key and the state loads 3. The
  // check after the save shows which of the two wins.
  std::ofstream(dir_ / "kv-new.ini") << "[Dealer]\nPhone=555\n[Setup]\nSpectroType=1\n";
  InstrumentState st;
  LoadSettings(st, dir_);
  st.Wavelength.Coefficients[2].C3 = 640;
  SaveSettings(st, dir_);

  const common::IniFile ini(dir_ / "kv.ini");
  EXPECT_EQ(ini.ReadString("Dealer", "Phone", ""), "555");   // the template's own keys
  EXPECT_FALSE(ini.SectionExists("Stale"));                  // the old file was replaced
  EXPECT_EQ(ini.ReadInteger("Setup", "SpectroType", 0), 3);  // saved keys win
  EXPECT_EQ(ini.ReadInteger("Setup", "Dsf1", 0), 30);
  // Coefficients are written for channel 0 and then up to the channel count, here 2, so c3a must
  // be missing.
  for (int ch = 0; ch <= 2; ++ch)
    EXPECT_TRUE(ini.ValueExists("Cal", "c" + std::to_string(ch) + "a")) << ch;
  EXPECT_FALSE(ini.ValueExists("Cal", "c3a"));
  // The last letter selects the coefficient, c for C3 and a for C1. C3 is stored with three
  // decimals and C1 with twelve.
  EXPECT_EQ(ini.ReadString("Cal", "c2c", ""), "640.000");
  EXPECT_EQ(ini.ReadString("Cal", "c1a", ""), "0.359000000000");
  EXPECT_EQ(ini.ReadString("Setup", "Ys1", "x"), "0.0");  // blanks of the field trimmed on read
  EXPECT_EQ(ini.ReadInteger("Setup", "XTshift", 0), 1);
  EXPECT_FALSE(ini.ValueExists("Setup", "Dpgain1c1"));  // no gain table on channel 1

  // A second save no longer consults the template.
  std::ofstream(dir_ / "kv-new.ini") << "[Other]\ny=2\n";
  SaveSettings(st, dir_);
  EXPECT_FALSE(common::IniFile(dir_ / "kv.ini").SectionExists("Other"));
}

TEST_F(SettingsTest, ViewSwitchesAndGainTablesSurviveARestart) {
  InstrumentState st;
  LoadSettings(st, dir_);
  st.GridOn = true;
  st.FatLine = false;
  st.BackgroundOn = true;
  // Marks channel 2 as having a gain table. The test above shows that a channel without one gets
  // no gain keys, so the values below would not be saved.
  st.Gain.GainTableKind[2] = 1;
  st.Gain.Gain[2][3] = 200;
  st.Gain.Baseline[2][5] = 7;
  st.RamanLaserNm = 785;
  st.YMaxByMode[2] = 2.5;
  SaveSettings(st, dir_);
  // A separate state, so the checked values can only have come through the file.
  InstrumentState back;
  LoadSettings(back, dir_);
  EXPECT_TRUE(back.GridOn);
  EXPECT_FALSE(back.FatLine);
  EXPECT_TRUE(back.BackgroundOn);
  EXPECT_EQ(back.Gain.Gain[2][3], 200);
  EXPECT_EQ(back.Gain.Baseline[2][5], 7);
  EXPECT_DOUBLE_EQ(back.RamanLaserNm, 785.0);
  EXPECT_DOUBLE_EQ(back.YMaxByMode[2], 2.5);
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldSettings) {
  std::ofstream(dir_ / "kv.ini") << "[Setup]\nDsf1=77\n";
  InstrumentState st;
  LoadSettings(st, dir_);
  st.ChannelIntegrationMs[1] = 5;
  // The hook runs just before the new file takes the old one's place, so throwing here imitates a
  // disk that fills up at the last moment.
  common::SetBeforeRenameHookForTesting(
      [](const fs::path&) { throw std::runtime_error("No space left on device"); });
  // The error must reach the caller, and the old 77 must still be on disk in place of the new 5.
  EXPECT_THROW(SaveSettings(st, dir_), std::runtime_error);
  EXPECT_EQ(common::IniFile(dir_ / "kv.ini").ReadInteger("Setup", "Dsf1", 0), 77);
}

TEST(SplitCalName, Parts) {
  state::RadiometricSettings rad;
  // The parts are the text between the two dashes and the text from the second dash up to the
  // extension.
  rad.CalName = "MyCal-Lamp42-Room3.cal";
  SplitCalName(rad);
  EXPECT_EQ(rad.CalNamePart1, "Lamp42");
  EXPECT_EQ(rad.CalNamePart2, "Room3");
  // Without the prefix the working text stays from the previous name.
  rad.CalName = "other.cal";
  SplitCalName(rad);
  EXPECT_EQ(rad.CalNamePart1, "Lamp42");
  // An empty name clears both parts, unlike a name that merely lacks the prefix.
  rad.CalName = "";
  SplitCalName(rad);
  EXPECT_EQ(rad.CalNamePart1, "");
  EXPECT_EQ(rad.CalNamePart2, "");
}

}  // namespace
}  // namespace veridan::instrument
