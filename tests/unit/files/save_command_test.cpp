// The save command: file kinds and filters per mode, multi-graph naming, the export dialog
// on the way, early ends, write failures, SPC through GalacticSave, and quick save numbering.
#include <gtest/gtest.h>

#include <bit>

#include "common/atomic_file.h"
#include "common/number_format.h"
#include "tests/unit/files/file_commands_fixture.h"

namespace veridan::files {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using test::FileCommandsFixture;

// Returns the lines that end in CR LF, without the terminator. Text after the last CR LF is
// dropped without a failure: "a\r\nb" gives only "a". The line counts checked below therefore
// count finished lines only.
std::vector<std::string> Lines(const std::filesystem::path& p) {
  const std::string text = common::ReadWholeFile(p);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// Sets each flag through a reference, index 0 included, so that no channel is left waiting for its
// export dialog.
void ConfirmAllChannels(FileState& fs) {
  for (auto& c : fs.ExportConfirmed) c = true;
}

// Each row runs the whole command and looks at both the dialog and the file on disk. The row with
// mode 1 and the spectral ID flag must give .LIB and not .SSM, and the one with mode 3 and the
// time series flag must give .TS and not .TRM: these flags win over the measurement mode.
TEST(SaveCommand, KindAndFilterFollowTheModeAndTheDefaultExtensionIsAdded) {
  const struct Case {
    int mode;
    bool spectralId, timeSeries;
    const char* filter;
    const char* ext;
  } cases[] = {
      {1, false, false, "Tessaro Scope spectra (*.SSM);;Galactic Grams/32 SPC file format (*.SPC)",
       ".SSM"},
      {4, false, false, "Tessaro Scope spectra (*.SSM);;Galactic Grams/32 SPC file format (*.SPC)",
       ".SSM"},
      {2, false, false,
       "Tessaro Absorbance spectra (*.ABS);;Galactic Grams/32 SPC file format (*.SPC)", ".ABS"},
      {3, false, false,
       "Tessaro Transmission spectra (*.TRM);;Galactic Grams/32 SPC file format (*.SPC)", ".TRM"},
      {5, false, false,
       "Tessaro Irradiance spectra (*.IRR);;Galactic Grams/32 SPC file format (*.SPC)", ".IRR"},
      {1, true, false,
       "Tessaro LIBS/Spectral ID (*.LIB);;Galactic Grams/32 SPC file format (*.SPC)", ".LIB"},
      {3, false, true, "Tessaro Time Series (*.TS)", ".TS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    // A new fixture for each row, because the command leaves state behind. The file type chosen in
    // one save, for example, changes the filter order of the next.
    FileCommandsFixture f;
    auto& fs = f.acq->files;
    // With the export grid off the writer puts out one line for each of the 2051 pixels, which the
    // counts below depend on.
    fs.ExportEnabled = false;
    ConfirmAllChannels(fs);
    f.st.MeasurementMode = c.mode;
    f.st.SpectralIdMode = c.spectralId;
    fs.TimeSeriesMode = c.timeSeries;
    fs.TimeSeriesTraceCount = 1;
    common::WriteFileAtomic(f.File("kvds.wav"), "RIFF");
    // The answer has no extension, so a file found under "s" plus the row's extension shows that
    // the command added it.
    f.dialogs.ExpectSaveFile(f.File("s"));
    Sample1Click(*f.fc);

    // ASSERT rather than EXPECT, since the next lines index saves[0]. A failure here ends the
    // whole test, later rows included.
    ASSERT_EQ(f.dialogs.saves.size(), 1u);
    EXPECT_EQ(f.dialogs.saves[0].caption, "Save sample spectra to disk file...");
    EXPECT_EQ(f.dialogs.saves[0].filter, c.filter);
    const auto written = f.File(std::string("s") + c.ext);
    ASSERT_TRUE(std::filesystem::exists(written));
    const auto lines = Lines(written);
    // The irradiance file ends with a line holding its unit code, which is 5 with the fixture's
    // default unit settings.
    if (c.mode == 5) {
      EXPECT_EQ(lines.back(), ": 5");
    }
    if (c.timeSeries) {
      // No header; the last pixel carries the frozen display's mode for the reader.
      EXPECT_EQ(lines.size(), 2051u);
      // The 2 skips the two blanks between the columns. The time series row runs in mode 3, so the
      // value column of its last line reads 3.0000E+000.
      EXPECT_EQ(lines.back().substr(lines.back().find("  ") + 2), "3.0000E+000");
      EXPECT_FALSE(fs.ExportEnabled);
    } else {
      // Two header lines and 2051 pixels make 2053 lines; the unit code line makes 2054 in mode 5.
      EXPECT_EQ(lines.size(), 2u + 2051u + (c.mode == 5 ? 1u : 0u));
    }
    EXPECT_TRUE(fs.SaveCommandDone);
    EXPECT_FALSE(f.st.DisplayFrozen) << "the display it froze is live again";
    // Two snapshots go with a display that was live before the save. The multi-graph test below
    // starts with a frozen display and counts none.
    EXPECT_EQ(f.display.snapshots, 2);
    EXPECT_EQ(f.display.quietSnapshots, 2);
    // The flag has to be cleared again, or it would still be set for a later snapshot that is not
    // part of a save.
    EXPECT_FALSE(f.acq->controls.QuietSnapshot);
    EXPECT_EQ(f.sound.played, std::vector<std::filesystem::path>{f.File("kvds.wav")});
  }
}

TEST(SaveCommand, MultigraphWritesOneFilePerChannelAfterEachChannelsExportDialog) {
  FileCommandsFixture f;
  auto& fs = f.acq->files;
  f.st.Multigraph = true;
  f.st.ChannelCount = 3;
  f.st.DisplayFrozen = true;
  for (int n = 1; n <= 3; ++n) {
    // Each channel gets its own level, 100, 200 or 300, so a file written from the wrong channel
    // shows in its value column.
    f.st.ChannelSpectra[n]->fill(100.0f * n);
    f.st.Wavelength.Coefficients[n] = {0.3, 0, 400.0 + n, 0};
  }
  // The folder name has a dot of its own. The channel suffix must go before the extension of the
  // file name; a split at the first dot of the path would give v1-c1.2, which is checked for
  // below.
  std::filesystem::create_directories(f.File("v1.2"));
  f.dialogs.ExpectSaveFile(f.File("v1.2") / "run.SSM");
  Sample1Click(*f.fc);

  // The dialogs run in channel order, one for each channel, although the user names the file only
  // once.
  EXPECT_EQ(f.host.exportChannels, (std::vector<int>{1, 2, 3}));
  // Pixel 10 is at 403+n nm; plus 0.5, rounded half to even: 404, 406, 406.
  const float starts[] = {0, 404, 406, 406};
  for (int n = 1; n <= 3; ++n) {
    const auto path = f.File("v1.2") / ("run-c" + std::to_string(n) + ".SSM");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const auto lines = Lines(path);
    EXPECT_EQ(lines[2].substr(0, 7), common::FormatW7(starts[n]));
    EXPECT_EQ(lines[2].substr(9), common::FormatE5(100.0 * n));
    EXPECT_TRUE(fs.ExportConfirmed[n]);
  }
  EXPECT_FALSE(std::filesystem::exists(f.File("v1-c1.2")));
  EXPECT_TRUE(fs.SaveCommandDone);
  EXPECT_EQ(f.display.snapshots, 0) << "an already frozen display stays frozen";
}

TEST(SaveCommand, EarlyEndsLeaveTheCommandNotDoneButRestoreTheDisplay) {
  // A refused export dialog in multi-graph operation.
  {
    FileCommandsFixture f;
    f.st.Multigraph = true;
    f.st.ChannelCount = 3;
    // Plays a user who accepts channel 1 and refuses channel 2. Channel 3 is then not asked, which
    // gives the two dialogs counted below.
    f.host.exportUser = [&](ExportDialogLogic&) { return f.st.CurrentChannel != 2; };
    f.dialogs.ExpectSaveFile(f.File("run.SSM"));
    Sample1Click(*f.fc);
    EXPECT_EQ(f.host.exportDialogs, 2);
    // Channel 1 was accepted and still has no file: nothing is written until all the dialogs have
    // been accepted.
    EXPECT_FALSE(std::filesystem::exists(f.File("run-c1.SSM")));
    EXPECT_FALSE(f.acq->files.SaveCommandDone);
    EXPECT_FALSE(f.st.DisplayFrozen);
  }
  // Cancel on the library question; Yes and No choose the type.
  const struct {
    DialogResult answer;
    // Null marks the answer after which the save prompt must not open.
    const char* filterStart;
  } cases[] = {{DialogResult::Cancel, nullptr},
               {DialogResult::Yes, "Tessaro LIBS/Spectral ID (*.LIB)"},
               {DialogResult::No, "Tessaro Scope spectra (*.SSM)"}};
  for (const auto& c : cases) {
    FileCommandsFixture f;
    f.st.SpectralIdMode = true;
    f.host.libraryOpen = true;
    f.dialogs.ExpectMessage(MessageKind::Confirmation, "Add to library (.LIB)",
                            platform::kYes | platform::kNo | platform::kCancel, c.answer);
    // The empty answer is a user who cancels the save prompt. It is queued only for Yes and No, as
    // Cancel on the library question ends the command earlier.
    if (c.filterStart) f.dialogs.ExpectSaveFile(std::nullopt);
    Sample1Click(*f.fc);
    if (c.filterStart) {
      ASSERT_EQ(f.dialogs.saves.size(), 1u);
      // A search backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(f.dialogs.saves[0].filter.rfind(c.filterStart, 0), 0u) << f.dialogs.saves[0].filter;
      EXPECT_TRUE(f.acq->files.SaveCommandDone) << "a cancelled prompt ends normally";
    } else {
      EXPECT_TRUE(f.dialogs.saves.empty());
      EXPECT_FALSE(f.acq->files.SaveCommandDone);
    }
    EXPECT_FALSE(f.st.DisplayFrozen);
  }
}

TEST(SaveCommand, AFailedWriteIsReportedAndKeepsTheOldFile) {
  FileCommandsFixture f;
  f.acq->files.ExportEnabled = false;
  ConfirmAllChannels(f.acq->files);
  common::WriteFileAtomic(f.File("old.SSM"), "old content");
  // The throw comes after the command has started its write but before the new file takes the old
  // one's place, like a disk that fills up on the way. The exception's text must reach the user in
  // the message expected below.
  common::SetBeforeRenameHookForTesting(
      [](const std::filesystem::path&) { throw std::runtime_error("No space left on device"); });
  f.dialogs.ExpectSaveFile(f.File("old.SSM"));
  f.dialogs.ExpectMessage(MessageKind::Error, "No space left on device", platform::kOk,
                          DialogResult::Ok);
  Sample1Click(*f.fc);
  // The hook is global, so it must be removed before the test ends; otherwise later atomic writes
  // in this program would throw as well.
  common::SetBeforeRenameHookForTesting(nullptr);
  EXPECT_EQ(common::ReadWholeFile(f.File("old.SSM")), "old content");
  EXPECT_FALSE(f.acq->files.SaveCommandDone);
  EXPECT_FALSE(f.st.DisplayFrozen);
}

// ---- SPC ----

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // Builds the value from the highest byte down, so little-endian files read the same on any host:
  // 0B 00 00 00 gives 11. Without the cast a byte such as 0x80 could be sign-extended and set the
  // upper bits. The caller must make sure that four bytes exist at this offset.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
float F32(const std::string& b, std::size_t at) {
  // Takes over the bit pattern; a plain cast would convert the integer's value instead.
  return std::bit_cast<float>(U32(b, at));
}

TEST(GalacticSave, GridFromTheExportDialogAndYTypeByMode) {
  FileCommandsFixture f;
  auto& fs = f.acq->files;
  // 0.5 nm per pixel from 300 nm: 400 nm is pixel 200. The spectrum is 0.001 x wavelength,
  // so every grid point's value is known without interpolating by hand.
  f.st.Wavelength.Coefficients[1] = {0.5, 0, 300, 0};
  for (int i = 0; i <= kLastPixel; ++i) (*f.st.WorkSpectrum)[i] = 0.001f * (300.0f + 0.5f * i);
  f.st.MeasurementMode = state::ModeAbsorbance;
  // Plays the user leaving the three fields of the dialog in turn. 400 to 410 in steps of 1 gives
  // 11 points.
  f.host.exportUser = [&](ExportDialogLogic& d) {
    EXPECT_FALSE(d.Button4Visible) << "SPC files always use the grid";
    EXPECT_TRUE(d.MEStartExit("400.00", f.dialogs));
    EXPECT_TRUE(d.MEIncrementExit(" 1.00", f.dialogs));
    EXPECT_TRUE(d.MEEndExit("410.00", f.dialogs));
    return true;
  };
  common::WriteFileAtomic(f.File("kvds.wav"), "RIFF");
  // The extension is in lower case on purpose: it must select the SPC format just as .SPC does.
  f.dialogs.ExpectSaveFile(f.File("a.spc"));
  Sample1Click(*f.fc);

  const std::string b = common::ReadWholeFile(f.File("a.spc"));
  // 512 bytes of header, 11 X values of 4 bytes, 32 bytes of subheader and 11 Y values of 4 bytes.
  ASSERT_EQ(b.size(), 632u);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 128);
  EXPECT_EQ(static_cast<unsigned char>(b[1]), 0x4B);
  EXPECT_EQ(static_cast<unsigned char>(b[3]), 128);
  EXPECT_EQ(U32(b, 4), 11u);
  EXPECT_EQ(U32(b, 24), 1u);
  EXPECT_EQ(static_cast<unsigned char>(b[28]), 3);
  EXPECT_EQ(static_cast<unsigned char>(b[29]), 2) << "absorbance";
  for (std::size_t i = 8; i < 24; ++i) EXPECT_EQ(b[i], 0) << "first/last X are 0.0";
  // The subheader starts at 556, behind the X array, and the Y values at 588.
  const std::size_t sub = 512 + 44, ys = sub + 32;
  EXPECT_EQ(static_cast<unsigned char>(b[sub]), 0);
  EXPECT_EQ(static_cast<unsigned char>(b[sub + 1]), 128);
  for (int i = 0; i <= 10; ++i) {
    EXPECT_FLOAT_EQ(F32(b, 512 + 4 * i), 400.0f + i);
    // For i = 1 the grid asks for 401 nm, which is pixel 202 with the value 0.001 x 401 = 0.401.
    // The tolerance only covers float rounding.
    EXPECT_NEAR(F32(b, ys + 4 * i), 0.4 + 0.001 * i, 1e-6);
  }
  EXPECT_TRUE(fs.SpcSelected);
  EXPECT_TRUE(fs.ExportConfirmed[1]);
  EXPECT_EQ(f.sound.played.size(), 1u);

  // The next save offers SPC first; in the radiometric mode the Y type is emission (131), in
  // transmission 128; the confirmed grid is not asked for again.
  const struct {
    int mode;
    int yCode;
  } next[] = {
      {state::ModeRadiometric, 131}, {state::ModeTransmission, 128}, {state::ModeReference, 4}};
  // The same fixture goes through all three saves, so the SPC choice and the confirmed grid carry
  // over from one to the next.
  for (const auto& n : next) {
    f.st.MeasurementMode = n.mode;
    f.dialogs.ExpectSaveFile(f.File("b.SPC"));
    Sample1Click(*f.fc);
    EXPECT_EQ(f.dialogs.saves.back().filter,
              "Galactic Grams/32 SPC file format (*.SPC);;Tessaro " +
                  std::string(n.mode == 5   ? "Irradiance spectra (*.IRR)"
                              : n.mode == 3 ? "Transmission spectra (*.TRM)"
                                            : "Scope spectra (*.SSM)"));
    EXPECT_EQ(static_cast<unsigned char>(common::ReadWholeFile(f.File("b.SPC"))[29]), n.yCode);
  }
  // The one dialog is that of the first save; the three saves in the loop added none.
  EXPECT_EQ(f.host.exportDialogs, 1);

  // Back to a text file on the same grid, which now stops before its end wavelength.
  f.dialogs.ExpectSaveFile(f.File("c.SSM"));
  Sample1Click(*f.fc);
  EXPECT_EQ(f.host.exportDialogs, 1);
  // Choosing a name with a text extension also takes back the preference for SPC.
  EXPECT_FALSE(fs.SpcSelected);
  const auto lines = Lines(f.File("c.SSM"));
  // Two headers and the points 400 to 409. The SPC files on this grid had 410 as an eleventh
  // point.
  ASSERT_EQ(lines.size(), 2u + 10u);
  EXPECT_EQ(lines[2], " 400.00  4.0000E-001");
  EXPECT_EQ(lines.back(), " 409.00  4.0900E-001");
}

// An irradiance spectrum is saved with the format's emission type (131), not as counts (4).
TEST(GalacticSave, RadiometricSaveWritesTheEmissionType) {
  FileCommandsFixture f;
  f.st.MeasurementMode = state::ModeRadiometric;
  // The order is start, increment, end. The grid is set by hand because GalacticSave is called
  // directly here, without the command and its dialogs.
  f.acq->files.Export[1] = {400, 1, 410};
  f.acq->files.ExportConfirmed[1] = true;
  ASSERT_TRUE(GalacticSave(*f.fc, f.File("r.SPC")));
  EXPECT_EQ(static_cast<unsigned char>(common::ReadWholeFile(f.File("r.SPC"))[29]), 131);
}

// ---- Quick save ----

TEST(QuickSave, NumbersNeverOverwriteAndRestartWhenTheUserRenames) {
  FileCommandsFixture f;
  auto& fs = f.acq->files;
  fs.ExportEnabled = false;
  ConfirmAllChannels(fs);
  // A save under run07.SSM, then a file of the next number that someone else made.
  f.dialogs.ExpectSaveFile(f.File("run07.SSM"));
  Sample1Click(*f.fc);
  common::WriteFileAtomic(f.File("run2.SSM"), "keep me");

  // The user accepts each proposal as it is.
  const auto quick = [&](const std::optional<std::string>& answer) {
    const std::size_t before = f.dialogs.saves.size();
    f.dialogs.ExpectSaveFile(answer ? std::optional(f.File(*answer)) : std::nullopt);
    QDisk1Click(*f.fc);
    EXPECT_EQ(f.dialogs.saves.size(), before + 1);
    // The name the prompt opened with, which is the program's proposal and not the user's answer.
    return f.dialogs.saves.back().start.filename().string();
  };
  EXPECT_EQ(quick("run1.SSM"), "run1.SSM") << "run07.SSM exists: not offered again";
  // The counter holds the number after the one just used, so it moves to 2 after run1. Below it
  // goes to 4, because run2 was skipped and run3 used.
  EXPECT_EQ(f.fc->s.QuickSaveCounter, 2);
  EXPECT_EQ(quick("run3.SSM"), "run3.SSM") << "run2.SSM exists and is skipped";
  EXPECT_EQ(common::ReadWholeFile(f.File("run2.SSM")), "keep me");
  EXPECT_EQ(f.fc->s.QuickSaveCounter, 4);
  // The user types another name: the counter restarts for it.
  EXPECT_EQ(quick("blank.SSM"), "run4.SSM");
  // The typed name differs from the proposal run4, so it becomes the new base and numbering starts
  // again at 1.
  EXPECT_EQ(f.fc->s.QuickSaveCounter, 1);
  EXPECT_EQ(quick("blank1.SSM"), "blank1.SSM");
  for (const char* name : {"run07.SSM", "run1.SSM", "run3.SSM", "blank.SSM", "blank1.SSM"})
    EXPECT_TRUE(std::filesystem::exists(f.File(name))) << name;

  // A quick save that ends early does not count.
  f.host.libraryOpen = true;
  f.dialogs.ExpectMessage(MessageKind::Confirmation, "Add to library (.LIB)",
                          platform::kYes | platform::kNo | platform::kCancel, DialogResult::Cancel);
  QDisk1Click(*f.fc);
  // The save as blank1 had moved the counter from 1 to 2, and the cancelled one leaves it there.
  EXPECT_EQ(f.fc->s.QuickSaveCounter, 2);
}

TEST(QuickSave, ANameNotOnDiskIsProposedUnchangedFirst) {
  FileCommandsFixture f;
  f.fc->s.SaveDialogFileName = f.File("run07.SSM");
  // With the counter at 0 the name itself is tried before any number, and the proposal alone does
  // not move the counter.
  EXPECT_EQ(ProposeQuickSave(*f.fc), f.File("run07.SSM"));
  EXPECT_EQ(f.fc->s.QuickSaveCounter, 0);
  // In multi-graph operation the channel files decide.
  f.st.Multigraph = true;
  f.st.ChannelCount = 2;
  // One existing channel file is enough to make run07 taken, even though run07.SSM itself does not
  // exist. No channel file of run1 exists, so that name is free.
  common::WriteFileAtomic(f.File("run07-c2.SSM"), "x");
  EXPECT_EQ(ProposeQuickSave(*f.fc), f.File("run1.SSM"));
}

}  // namespace
}  // namespace veridan::files
