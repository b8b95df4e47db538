// Calibration set files: both layers written and read back, and the set dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/ini_file.h"
#include "core/radiometry/calibration.h"
#include "tests/unit/radiometry/radiometry_fixture.h"

namespace veridan::radiometry {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// Saves a three-channel setup to one set file, loads it over a changed setup, and then drives the
// dialog that leads to such a save. The round trip compares state fields, the text of the set and
// the ICF files unpacked from it. The dialog test queues its answers in the order the questions
// come, first without and then with a KV1.icf. Files are read here as raw bytes, because the
// checks look for exact CR LF pairs.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CalSetTest : public testing::RadiometryTest {};

TEST_F(CalSetTest, ThreeChannelsWithTheSecondMissingRoundTrip) {
  st.ChannelCount = 3;
  st.ChannelCalIntegrationMs[1] = 120;
  st.ChannelCalIntegrationMs[3] = 340;
  st.MultigraphStartNm[2] = 17;
  st.Radiometric.WattFluxCal = true;
  WriteIcf(1, 1.0e-4);
  WriteIcf(3, 3.0e-4);
  const auto set = dir / "KVCals" / "MyCal-DX2-cosine.CAL";
  std::filesystem::create_directories(set.parent_path());
  std::string error;
  ASSERT_TRUE(SaveCalibrationSet(ctx, set, error)) << error;
  const std::string text = Slurp(set);
  EXPECT_NE(text.find("CalName=MyCal-DX2-cosine.CAL"), std::string::npos);
  // Each ICF block in the set ends with a ":5" line, so counting those lines counts the blocks:
  // channels 1 and 3 have a file, channel 2 has none, which gives 2.
  std::size_t blocks = 0;
  for (auto at = text.find(":5\r\n"); at != std::string::npos; at = text.find(":5\r\n", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 2u);

  // Another setup in place, then the set is loaded back.
  for (int ch = 1; ch <= 3; ++ch)
    std::filesystem::remove(dir / ("KV" + std::to_string(ch) + ".icf"));
  // The state is made to differ from what was saved, so the checks after the load cannot pass on
  // old values.
  st.ChannelCalIntegrationMs.fill(999);
  st.Radiometric.WattFluxCal = false;
  st.MultigraphStartNm[2] = 0;
  st.IcfLoaded.fill(true);
  // With the file renamed, the CalName check shows that the name comes from the entry inside the
  // set and not from the path.
  std::filesystem::rename(set, dir / "renamed.CAL");
  ASSERT_TRUE(LoadCalibrationSet(rad, dir / "renamed.CAL", error)) << error;
  EXPECT_EQ(st.Radiometric.CalName, "MyCal-DX2-cosine.CAL");
  // In this name it is the piece between the two hyphens.
  EXPECT_EQ(st.Radiometric.CalNamePart1, "DX2");
  EXPECT_EQ(st.ChannelCalIntegrationMs[1], 120);
  EXPECT_EQ(st.ChannelCalIntegrationMs[3], 340);
  // Loading also sets the working integration time, which the fixture had put at 100.
  EXPECT_EQ(st.ChannelIntegrationMs[3], 340);
  EXPECT_EQ(st.MultigraphStartNm[2], 17);
  EXPECT_TRUE(st.Radiometric.WattFluxCal);
  EXPECT_EQ(st.Radiometric.FluxArea, 0.999999);
  EXPECT_EQ(st.MeasurementMode, state::ModeRadiometric);
  // The load has to clear this flag, set to true above, because the ICF files on disk have been
  // replaced.
  EXPECT_FALSE(st.IcfLoaded[1]);

  // Channel 1 gets the first block, channel 2 the second (channel 3's ICF), channel 3 nothing.
  auto v1 = files::ReadSpectrumData(dir / "KV1.icf");
  auto v2 = files::ReadSpectrumData(dir / "KV2.icf");
  ASSERT_TRUE(v1.data && v2.data);
  EXPECT_EQ(v1.data->y.size(), 2051u);
  EXPECT_FLOAT_EQ(v1.data->y[1000], 1.0e-4f);
  EXPECT_FLOAT_EQ(v2.data->y[1000], 3.0e-4f);
  EXPECT_EQ(v1.data->unitCode, 5);
  const std::string third = Slurp(dir / "KV3.icf");
  EXPECT_EQ(third.find_first_not_of("\r\n"), std::string::npos);  // at most the separator
  // Every block ends with its ":5" line.
  const std::string first = Slurp(dir / "KV1.icf");
  EXPECT_EQ(first.substr(first.size() - 4), ":5\r\n");
  EXPECT_EQ(Slurp(dir / "KV2.icf").substr(0, 2), "\r\n");  // the separator opens block 2
}

TEST_F(CalSetTest, TheDialogSavesOnlyWithACalibration) {
  dialogs
      .ExpectMessage(MessageKind::Information,
                     "Load Radiometer from Cal file?\rSave Radiometer to Cal = No",
                     platform::kYes | platform::kNo | platform::kCancel, DialogResult::No)
      .ExpectMessage(MessageKind::Information,
                     "Save current setup to Cal file?\r (All KVx.ICF files + settings)",
                     platform::kYes | platform::kCancel, DialogResult::Yes)
      .ExpectMessage(MessageKind::Error, "Kv1.icf file NOT found", platform::kOk, DialogResult::Ok);
  // No ICF file exists yet, so the save stops with the error before a file name is asked for.
  SetupandLoadCalibrationfile1Click(rad);
  EXPECT_TRUE(rad.s.CalSetHandled);
  dialogs.ExpectDone();

  WriteIcf(1, 1.0e-4);
  // Unlike the round trip, this test does not create KVCals, so the save has to work without the
  // folder being there beforehand.
  const auto set = dir / "KVCals" / "probe.CAL";
  dialogs
      .ExpectMessage(MessageKind::Information,
                     "Load Radiometer from Cal file?\rSave Radiometer to Cal = No",
                     platform::kYes | platform::kNo | platform::kCancel, DialogResult::No)
      .ExpectMessage(MessageKind::Information,
                     "Save current setup to Cal file?\r (All KVx.ICF files + settings)",
                     platform::kYes | platform::kCancel, DialogResult::Yes)
      .ExpectSaveFile(set)
      .ExpectMessage(MessageKind::Information, "Cal save completed", platform::kOk,
                     DialogResult::Ok);
  SetupandLoadCalibrationfile1Click(rad);
  EXPECT_TRUE(std::filesystem::exists(set));
  EXPECT_FALSE(st.ScanBusy);
  EXPECT_EQ(st.Radiometric.CalName, "probe.CAL");
}

}  // namespace
}  // namespace veridan::radiometry
