// The export-parameters dialog without its window: defaults from the calibration, the
// order of the close checks, the auto-set buttons, and the per-pixel switch.
#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "tests/unit/files/file_commands_fixture.h"

namespace veridan::files {
namespace {

using platform::DialogResult;
using platform::MessageKind;
using test::FileCommandsFixture;

// Linear calibration through 349.87 nm at pixel 10 and 1011.2 nm at pixel 2050.
state::WavelengthCoefficients Calibration() {
  const double c1 = (1011.2 - 349.87) / 2040;
  return {c1, 0, 349.87 - 10 * c1, 0};
}

TEST(ExportDialog, DefaultsFromTheCalibration) {
  FileCommandsFixture f;
  auto& fs = f.acq->files;
  f.st.ChannelCount = 3;
  f.st.Wavelength.Coefficients[1] = Calibration();
  f.st.Wavelength.Coefficients[2] = Calibration();
  f.st.Wavelength.Coefficients[3] = {0, 0, 0, 0};   // not calibrated
  f.st.Wavelength.Coefficients[4] = Calibration();  // not configured
  fs.Export[2] = {123, 1, 456};
  auto& d = f.fc->exportDialog;
  d.FormCreate();
  EXPECT_FLOAT_EQ(fs.Export[1].Start, 350.0f);
  EXPECT_FLOAT_EQ(fs.Export[1].End, 1011.0f);
  EXPECT_FLOAT_EQ(fs.Export[1].Increment, 0.5f);  // 661/0.25 > 2050 >= 661/0.5
  EXPECT_FLOAT_EQ(fs.Export[2].Start, 123.0f) << "a grid already set is kept";
  EXPECT_FLOAT_EQ(fs.Export[3].Start, 0.0f);
  EXPECT_FLOAT_EQ(fs.Export[4].Start, 0.0f);

  // Showing the dialog replaces what was typed before with the defaults.
  f.st.CurrentChannel = 2;
  fs.SpcSelected = false;
  d.FormActivate();
  EXPECT_EQ(d.MEStartText, "350.00");
  EXPECT_EQ(d.MEIncrementText, "0.50");
  EXPECT_EQ(d.MEEndText, "1011.00");
  EXPECT_EQ(d.Label2Text, "Channel 2");
  EXPECT_TRUE(d.Button4Visible);
  EXPECT_TRUE(d.Label1Visible);
  EXPECT_FLOAT_EQ(fs.Export[2].Start, 350.0f);
  fs.SpcSelected = true;
  d.FormActivate();
  EXPECT_FALSE(d.Button4Visible);
  EXPECT_FALSE(d.Label1Visible);
}

TEST(ExportDialog, CloseChecksInOrderAndAutoSetButtons) {
  FileCommandsFixture f;
  f.st.Wavelength.Coefficients[1] = Calibration();  // whole range 349 .. 1011
  auto& d = f.fc->exportDialog;
  d.FormActivate();

  EXPECT_TRUE(d.MEStartExit(" 3 40.00", f.dialogs)) << "blanks inside are dropped";
  EXPECT_TRUE(d.MEEndExit("1020.00", f.dialogs));
  f.dialogs.ExpectMessage(MessageKind::Error, "Start Wavelength too small", platform::kOk,
                          DialogResult::Ok);
  f.dialogs.ExpectMessage(MessageKind::Error, "End Wavelength too large", platform::kOk,
                          DialogResult::Ok);
  EXPECT_FALSE(d.DoClose(false, f.dialogs));
  f.dialogs.ExpectDone();

  // The buttons restore the defaults; the increment checked last.
  d.Button1Click();
  d.Button3Click();
  EXPECT_EQ(d.MEStartText, "350.00");
  EXPECT_EQ(d.MEEndText, "1011.00");
  EXPECT_TRUE(d.MEIncrementExit("0.25", f.dialogs));
  f.dialogs.ExpectMessage(MessageKind::Error, "Increment too small", platform::kOk,
                          DialogResult::Ok);
  EXPECT_FALSE(d.DoClose(false, f.dialogs));
  d.Button2Click();
  EXPECT_EQ(d.MEIncrementText, "0.50");
  EXPECT_TRUE(d.DoClose(false, f.dialogs));

  // Cancel closes whatever the fields hold; a typo beeps and the edit shows the last value.
  EXPECT_TRUE(d.MEStartExit("1", f.dialogs));
  EXPECT_TRUE(d.DoClose(true, f.dialogs));
  f.dialogs.ExpectBeep();
  EXPECT_FALSE(d.MEEndExit("10x1", f.dialogs));
  EXPECT_EQ(d.MEEndText, "1011.00");
  EXPECT_FLOAT_EQ(d.Grid().End, 1011.0f);
}

TEST(ExportDialog, Button4SwitchesBetweenGridAndEveryPixel) {
  FileCommandsFixture f;
  auto& fs = f.acq->files;
  auto& d = f.fc->exportDialog;
  f.host.exportUser = [](ExportDialogLogic& dlg) {
    dlg.Button4Click();
    return true;
  };
  f.dialogs.ExpectSaveFile(f.File("p.SSM"));
  Sample1Click(*f.fc);
  EXPECT_FALSE(fs.ExportEnabled);
  EXPECT_EQ(d.Button4Caption, "Enable EXPORT -> output SPECIFIED wavelengths ");
  EXPECT_EQ(d.Label1Text, ">> Export DISABLED, output all PIXELs");
  // Header, status line and one line per pixel.
  const std::string text = common::ReadWholeFile(f.File("p.SSM"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 2051);

  // Export1Click shows it again; switched back on, the next save is on the grid.
  Export1Click(*f.fc);
  EXPECT_TRUE(fs.ExportEnabled);
  EXPECT_EQ(d.Button4Caption, "Disable EXPORT and output all PIXEL wavelengths");
  EXPECT_EQ(d.Label1Text, ">> Export ENABLED as specified above");
  f.dialogs.ExpectSaveFile(f.File("g.SSM"));
  Sample1Click(*f.fc);
  EXPECT_EQ(f.host.exportDialogs, 2) << "the grid was confirmed for this channel";
  // Default calibration: 203.61 nm at pixel 10 gives start 204, 1587.34 nm at pixel 2050
  // end 1587; 0.75 nm is the first multiple of 0.25 within 2050 steps; 204 + 0.75 k < 1587
  // for k = 0 .. 1843.
  const std::string grid = common::ReadWholeFile(f.File("g.SSM"));
  EXPECT_EQ(std::count(grid.begin(), grid.end(), '\n'), 2 + 1844);
  EXPECT_NE(grid.find("\r\n 204.00  "), std::string::npos);
  EXPECT_NE(grid.find("\r\n1586.25  "), std::string::npos);
  EXPECT_EQ(grid.find("\r\n1587.00  "), std::string::npos);
}

}  // namespace
}  // namespace veridan::files
