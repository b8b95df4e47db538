// The export-parameters window over its logic: what it shows, OK refused while a check
// fails, the auto-set and export-switch buttons (offscreen Qt).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "gui/export_dialog.h"
#include "tests/support/scripted_dialogs.h"

namespace veridan::gui {
namespace {

TEST(ExportDialogWindow, ShowsTheGridRefusesBadValuesAndSwitchesExport) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name};
  QApplication app(argc, argv);

  state::InstrumentState st;
  // Linear calibration: 349.87 nm at pixel 10, 1011.2 nm at pixel 2050.
  const double c1 = (1011.2 - 349.87) / 2040;
  st.Wavelength.Coefficients[1] = {c1, 0, 349.87 - 10 * c1, 0};
  files::FileState fs;
  files::ExportDialogLogic logic(st, fs);
  testing::ScriptedDialogs dialogs;
  ExportDialog dialog(logic, dialogs);
  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.Activate();

  EXPECT_EQ(dialog.windowTitle(), "File save EXPORT parameters ...");
  EXPECT_EQ(dialog.MEStart()->text(), "350.00");
  EXPECT_EQ(dialog.MEIncrement()->text(), "0.50");
  EXPECT_EQ(dialog.MEEnd()->text(), "1011.00");
  EXPECT_EQ(dialog.Label2()->text(), "Channel 1");
  EXPECT_EQ(dialog.Button(1)->toolTip(), "Compute start from coefficients");
  EXPECT_EQ(dialog.Button(4)->text(), "Disable EXPORT and output all PIXEL wavelengths");

  // An end beyond the spectrometer's range: the message, and the dialog stays open.
  dialog.MEEnd()->setText("1020.00");
  dialogs.ExpectMessage(platform::MessageKind::Error, "End Wavelength too large", platform::kOk,
                        platform::DialogResult::Ok);
  dialog.OkButton()->click();
  EXPECT_EQ(finished.count(), 0);
  dialogs.ExpectDone();

  dialog.Button(3)->click();
  EXPECT_EQ(dialog.MEEnd()->text(), "1011.00");
  dialog.Button(4)->click();
  EXPECT_FALSE(fs.ExportEnabled);
  EXPECT_EQ(dialog.Label1()->text(), ">> Export DISABLED, output all PIXELs");
  dialog.MEStart()->setText("400.00");
  dialog.OkButton()->click();
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
  EXPECT_FLOAT_EQ(fs.Export[1].Start, 400.0f);
  EXPECT_FLOAT_EQ(fs.Export[1].End, 1011.0f);
}

}  // namespace
}  // namespace veridan::gui
