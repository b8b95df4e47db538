// The open command: up to eight files frozen as overlays with their legend, derivative and
// smoothing on the way in, radiometric units restored, episodic files refused for now.
#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "tests/unit/files/file_commands_fixture.h"

namespace veridan::files {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using test::FileCommandsFixture;

// A file in the export layout on 0.5 nm steps from 400 nm: value(k) at 400 + 0.5 k.
template <typename Value>
void WriteSpectrum(const std::filesystem::path& p, Value value, int points = 2051,
                   const std::string& trailer = "") {
  // Two quoted header lines come before the data. The test below expects the second, with its
  // leading quote mark, back as the saved status text.
  std::string text = "\" File: x\r\n\" Wave: 500.00nm  Counts 7\r\n";
  for (int k = 0; k < points; ++k)
    text += common::FormatW7(400 + 0.5 * k) + "  " + common::FormatFixed(value(k), 1, 1) + "\r\n";
  // The trailer follows the last data row directly, so it has to bring its own line end, as ":
  // 8\r\n" does.
  common::WriteFileAtomic(p, text + trailer);
}

// Joins the gtest fixture to the shared command fixture, whose state, scripted dialogs and
// recording host the tests read after calling Open1Click.
struct OpenTest : ::testing::Test, FileCommandsFixture {
  OpenTest() {
    // Pixel k of channel 1 sits exactly on the files' k-th wavelength.
    st.Wavelength.Coefficients[1] = {0.5, 0, 400, 0};
  }
};

TEST_F(OpenTest, EightOfNineFilesBecomeOverlaysWithTheirLegend) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i <= 9; ++i) {
    files.push_back(File("s" + std::to_string(i) + ".SSM"));
    // Each file is flat at its own level, 10 to 90, so a channel's value tells which file was
    // loaded into it.
    WriteSpectrum(files.back(), [&](int) { return 10.0 * i; });
  }
  // A channel other than the first, to show that the open leaves the viewed channel alone.
  st.ViewChannel = 3;
  dialogs.openAnswers.push_back(files);
  Open1Click(*fc);

  ASSERT_EQ(dialogs.opens.size(), 1u);
  EXPECT_EQ(dialogs.opens[0].caption, "Select multiple files via CTRL key (exit=>camera icon)");
  EXPECT_EQ(dialogs.opens[0].start, dir.path()) << "the data folder";
  EXPECT_EQ(dialogs.opens[0].filter,
            "Scope Spectra (*.SSM);;Absorbance Spectra (*.ABS);;Transmission Spectra (*.TRM);;"
            "Irradiance Spectra (*.IRR);;Episodic Spectra (*.EP*);;Time Series (*.TS*);;"
            "Reference Spectra (*.REF);;Dark Spectra (*.DRK);;LIBS/Spectral ID (*.LIB);;"
            "Other programs' spectra (*.jdx *.dx *.jcm *.spc *.csv *.txt)");
  // The ninth file is dropped without a message, and the eight kept stay in the order picked.
  EXPECT_EQ(fc->s.LoadedFileCount, 8);
  EXPECT_EQ(host.loadedFileCount, 8);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(fc->s.LoadedFileNames[i], files[i - 1].string());
    EXPECT_FLOAT_EQ((*st.ChannelSpectra[i])[0], 10.0f * i);
    EXPECT_FLOAT_EQ((*st.ChannelSpectra[i])[1000], 10.0f * i);
    EXPECT_FLOAT_EQ((*st.ChannelSpectra[i])[kLastPixel], 0.0f) << "the last pixel is never filled";
  }
  EXPECT_TRUE(st.DisplayFrozen);
  EXPECT_TRUE(st.OverlayOn);
  EXPECT_EQ(st.ViewChannel, 3);
  EXPECT_EQ(acq->files.LoadingFileIndex, 8);
  // The work spectrum ends up as the first overlay even though the loading index stays at the last
  // file, 8.
  EXPECT_EQ(*st.WorkSpectrum, *st.ChannelSpectra[1]);
  EXPECT_TRUE(st.SavedStatusValid);
  EXPECT_EQ(st.SavedStatusText, "\" Wave: 500.00nm  Counts 7");
  EXPECT_GE(repainter.count, 1);

  // Legend: a swatch in the channel colour, then the base name, one text height apart.
  ASSERT_EQ(host.canvas.items.size(), 16u);
  // Items alternate swatch and name, so file 3 has items 4 and 5, at y = 30 + 42 = 72. Swatches
  // start at x = 584 and names at 600.
  for (int i = 1; i <= 8; ++i) {
    const auto& swatch = host.canvas.items[2 * (i - 1)];
    const auto& text = host.canvas.items[2 * (i - 1) + 1];
    EXPECT_EQ(swatch.text, "     ");
    EXPECT_EQ(swatch.background, st.ChannelColor[i]);
    EXPECT_EQ(swatch.x, 800 - 27 * 8);
    EXPECT_EQ(swatch.y, 30 + 14 * i);
    EXPECT_EQ(text.text, "s" + std::to_string(i));
    EXPECT_EQ(text.background, graph::kWhite);
    EXPECT_EQ(text.x, 800 - 25 * 8);
  }
}

TEST_F(OpenTest, DerivativeAndSmoothingQuestions) {
  // y = k^2 on pixel k: two forward differences of gap 1 give exactly 2.
  WriteSpectrum(File("q.SSM"), [](int k) { return double(k) * k; });
  // First differences of k^2 are 2k + 1, and their differences are 2. The result is per pixel:
  // dividing by the 0.5 nm step twice would give 8.
  st.DerivativeOrder = 2;
  st.DerivativeType = 0;
  st.DerivativeGap = 1;
  dialogs.ExpectMessage(MessageKind::Confirmation, "Convert to differential spectra ?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  dialogs.openAnswers.push_back({File("q.SSM")});
  Open1Click(*fc);
  // Pixel 2000 keeps clear of the end, where a forward difference runs out of following points.
  for (int k : {0, 500, 2000}) EXPECT_FLOAT_EQ((*st.ChannelSpectra[1])[k], 2.0f) << k;
  dialogs.ExpectDone();

  // A single spike: smoothing accepted spreads it, the derivative declined.
  WriteSpectrum(File("spike.SSM"), [](int k) { return k == 1000 ? 1000.0 : 0.0; });
  // With both an order and a smoothing level set, two questions come, the derivative first. The
  // level appears in the second as "Sg 2".
  st.DerivativeOrder = 1;
  st.SavGolLevel = 2;
  dialogs.ExpectMessage(MessageKind::Confirmation, "Convert to differential spectra ?",
                        platform::kYes | platform::kNo, DialogResult::No);
  dialogs.ExpectMessage(MessageKind::Confirmation, "Apply Sg 2 smoothing ?",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  dialogs.openAnswers.push_back({File("spike.SSM")});
  Open1Click(*fc);
  const Spectrum& s = *st.ChannelSpectra[1];
  EXPECT_LT(s[1000], 1000.0f);
  // A forward difference would turn the spike negative here, so a positive value also shows that
  // the declined derivative was not applied.
  EXPECT_GT(s[1000], 0.0f);
  EXPECT_GT(s[999], 0.0f);
  EXPECT_EQ(s[999], s[1001]) << "symmetric smoothing";
  // Far outside the smoothing window, the zero baseline must stay exactly zero.
  EXPECT_EQ(s[500], 0.0f);
}

TEST_F(OpenTest, RadiometricFileRestoresItsUnitsAndReadouts) {
  // Fewer than 2051 points: the trailer is read.
  WriteSpectrum(
      File("lamp.IRR"), [](int) { return 1.0; }, 300, ": 8\r\n");
  dialogs.openAnswers.push_back({File("lamp.IRR")});
  Open1Click(*fc);
  EXPECT_EQ(st.MeasurementMode, state::ModeRadiometric);
  // The 8 comes from the trailer line ": 8". It is the unit code and is separate from the snapshot
  // mode, which is 5.
  EXPECT_EQ(acq->files.LoadedRadUnitCode, 8);
  EXPECT_EQ(acq->files.SnapshotMode, 5);
  EXPECT_EQ(RadUnitCode(st), 8) << "footcandles again, as saved";
  EXPECT_TRUE(st.LuxMode);
  // One lux is about 0.0929 footcandles, so this scale is what tells footcandles from lux while
  // LuxMode is on.
  EXPECT_DOUBLE_EQ(st.LuxScale, 0.0929);
  EXPECT_EQ(radiometry.readoutUpdates, 1);
}

TEST(RadiometricUnits, EveryCodeRoundTripsThroughTheSavedTrailer) {
  for (int code = 5; code <= 9; ++code) {
    state::InstrumentState st;
    // Leftover settings from another unit: a restore has to override them, or the code read back
    // would differ for some of the five.
    st.UwattScale = 100;
    st.MmoleMode = true;
    RestoreRadiometricUnits(st, code);
    EXPECT_EQ(RadUnitCode(st), code);
  }
  state::InstrumentState st;
  // With the watt flux calibration set, code 9 must bring a microwatt scale of 1000000.
  st.Radiometric.WattFluxCal = true;
  RestoreRadiometricUnits(st, 9);
  EXPECT_EQ(st.UwattScale, 1000000);
  // Reuses the state that code 9 has just set, so the fallback must also undo those units to read
  // back as 5.
  RestoreRadiometricUnits(st, 42);
  EXPECT_EQ(RadUnitCode(st), 5) << "unknown codes count as watts";
}

TEST_F(OpenTest, EpisodicFilesGoToTheViewerAndCancelChangesNothing) {
  // An empty answer stands for a cancelled dialog. The display must stay unfrozen and the file
  // count zero.
  dialogs.openAnswers.push_back({});
  st.ViewChannel = 2;
  Open1Click(*fc);
  EXPECT_FALSE(st.DisplayFrozen);
  EXPECT_EQ(fc->s.LoadedFileCount, 0);

  // A file too short for one episode: the viewer's questions, then its report.
  common::WriteFileAtomic(File("run.EP3"), "x");
  dialogs.openAnswers.push_back({File("run.EP3")});
  dialogs.ExpectMessage(MessageKind::Confirmation,
                        "Display full spectrum Episodic 3D graph ?\r(else select wavelength vs. "
                        "time)",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  dialogs.ExpectInput("Number of Episodes to skip", "", "0", "0");
  dialogs.ExpectMessage(MessageKind::Confirmation,
                        "Skip episode extraction to files ?\r\r[Yes for 3D episode display only]",
                        platform::kYes | platform::kNo, DialogResult::Yes);
  dialogs.ExpectMessage(MessageKind::Error, "Episodic file problem: " + File("run.EP3").string(),
                        platform::kOk, DialogResult::Ok);
  // The scripted answers above must be queued before this call and in the order asked; ExpectDone
  // then checks that none is left over.
  Open1Click(*fc);
  dialogs.ExpectDone();
  // Even after the error report the display is frozen and the file name stays in slot 1, which
  // decides the first filter of the next open.
  EXPECT_TRUE(st.DisplayFrozen);
  EXPECT_EQ(st.ViewChannel, 2);
  EXPECT_EQ(fc->s.LoadedFileNames[1], File("run.EP3").string());

  // After an episodic file the episodic filter comes first; otherwise the mode's filter.
  dialogs.openAnswers.push_back({});
  Open1Click(*fc);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(dialogs.opens.back().filter.rfind("Episodic Spectra (*.EP*)", 0), 0u);
  // The remembered episodic name has to go first, or it would still choose the filter instead of
  // the transmission mode.
  fc->s.LoadedFileNames[1].clear();
  st.DisplayFrozen = false;
  st.MeasurementMode = state::ModeTransmission;
  dialogs.openAnswers.push_back({});
  Open1Click(*fc);
  EXPECT_EQ(dialogs.opens.back().filter.rfind("Transmission Spectra (*.TRM);;Scope Spectra", 0),
            0u);
}

}  // namespace
}  // namespace veridan::files
