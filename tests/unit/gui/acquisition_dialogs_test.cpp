// The integration-time and optical-trigger forms: what they offer, what they accept, and that
// their answers reach the core commands (whose own messages still reach the user).
#include "gui/acquisition_dialogs.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "core/acquisition/acquisition_controls.h"
#include "sim/simulator.h"
#include "tests/support/recording_device.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::gui {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// The commands get their dialogs through forms, which wraps the scripted real dialogs. Answers
// taken from a form are served by forms, and questions the form does not cover reach real, where
// each test scripts the reply.
class AcquisitionDialogsTest : public ::testing::Test {
 protected:
  AcquisitionDialogsTest() {
    // Qt needs the application object before the first widget is built, and the tests build their
    // forms after this constructor.
    testing::App();
    st.AllocateStores(false);
    st.WarningMessagesOn = false;
    st.SpectroVer = 4;
  }
  void Multigraph(int channels) {
    st.ChannelCount = channels;
    st.Multigraph = true;
    // Channels count from 1, so index 0 stays untouched.
    for (int k = 1; k <= channels; ++k) st.ChannelHasData[k] = true;
  }

  // The order of these members matters: forms refers to real, ctx to the members above it, and acq
  // to ctx. Members are built in declaration order, so moving ctx or acq up would hand out
  // references to objects not yet constructed.
  state::InstrumentState st;
  testing::ScriptedDialogs real;
  FormDialogs forms{real};
  testing::VirtualClock clock;
  testing::RecordingDevice device;
  state::Context ctx{st, forms, clock, std::filesystem::temp_directory_path(), &device, nullptr};
  acquisition::Acquisition acq{ctx};
};

TEST_F(AcquisitionDialogsTest, IntegrationFormPreviewsAndRunsTheCommand) {
  st.IntegrationMs = 120;
  IntegrationDialog form(st);
  EXPECT_FALSE(form.ChannelShown());
  EXPECT_EQ(form.TimeEdit()->text(), "120");
  EXPECT_EQ(form.Preview()->text(), "120 ms, display refresh 40 ms");
  form.TimeEdit()->clear();
  // Typed keys pass the edit's input check, which is why the 2 and the 5 survive without the x.
  // The setText calls elsewhere in these tests set the text directly and do not exercise that
  // check.
  QTest::keyClicks(form.TimeEdit(), "2x5");  // the letter is refused
  EXPECT_EQ(form.TimeEdit()->text(), "25");
  // The m suffix means minutes, 1.5 * 60000 = 90000 ms. The refresh shown is a third of the time,
  // here 30000.
  form.TimeEdit()->setText("1.5m");
  EXPECT_EQ(form.Preview()->text(), "90000 ms, display refresh 30000 ms, external trigger capture");

  // The form holds only the time, so the command's own question about a long integration has to
  // come through to the user.
  real.ExpectMessage(MessageKind::Warning, "Set 1.5 minute integration time?",
                     platform::kYes | platform::kNo | platform::kAbort, DialogResult::Yes);
  ApplyIntegrationForm(acq, forms, form);
  EXPECT_EQ(st.IntegrationMs, 90000);
  EXPECT_TRUE(acq.controls.ExternalTriggerOn);
  EXPECT_EQ(device.Commands().back(), "Rate(90000)");
  // No answer from the form may be left over, or a later command could pick it up.
  EXPECT_TRUE(forms.Empty());
}

TEST_F(AcquisitionDialogsTest, IntegrationFormShowsTheMinimumAndTheChannelChoice) {
  st.SpectroVer = 1;
  st.XTimingLevel = 1;
  Multigraph(2);
  st.ChannelIntegrationMs[2] = 70;
  IntegrationDialog form(st);
  ASSERT_TRUE(form.ChannelShown());
  // The channel is chosen before the time is typed because changing it reloads the time edit with
  // that channel's value.
  form.ChannelBox()->setValue(2);
  EXPECT_EQ(form.TimeEdit()->text(), "70");  // the channel's own time is offered
  form.TimeEdit()->setText("2");
  EXPECT_EQ(form.Preview()->text(), "15 ms, display refresh 5 ms (minimum 15 ms)");
  // The 2 ms entered is raised to the 15 ms minimum. Only channel 2 changes, and the device
  // receives a single rate command.
  ApplyIntegrationForm(acq, forms, form);
  EXPECT_EQ(st.ChannelIntegrationMs[2], 15);
  EXPECT_EQ(st.ChannelIntegrationMs[1], 30);
  EXPECT_EQ(device.Commands(), std::vector<std::string>{"Rate(15)"});
}

TEST_F(AcquisitionDialogsTest, TriggerFormArmsAndLeavesTheQuestionsToTheCommand) {
  Multigraph(2);
  st.YFullScale = 65536;
  // With 0.5 nm per pixel from 300 nm, a wavelength of 800 falls on pixel (800 - 300) / 0.5 =
  // 1000. The threshold of 50% is half of the 65536 full scale, 32768.
  for (auto& k : st.Wavelength.Coefficients) k = {0.5, 0.0, 300.0, 0.0};
  TriggerSetupDialog form(acq);
  ASSERT_TRUE(form.ChannelShown());
  EXPECT_EQ(form.WavelengthEdit()->text(), "0");
  form.ChannelBox()->setValue(2);
  form.WavelengthEdit()->setText("800");
  form.ThresholdEdit()->setText("50%");
  form.LimitBox()->setValue(2);
  real.ExpectMessage(MessageKind::Confirmation, "Trigger threshold >=32768.000 ?",
                     platform::kNo | platform::kOk, DialogResult::Ok);
  real.ExpectMessage(MessageKind::Information, " Start optical trigger capture ?\r\r",
                     platform::kOk | platform::kCancel, DialogResult::Ok);
  ApplyTriggerForm(acq, forms, form);
  EXPECT_TRUE(st.OpticalTriggerMode);
  EXPECT_EQ(acq.controls.TriggerChannel, 2);
  EXPECT_EQ(acq.controls.TriggerPixel, 1000);
  EXPECT_EQ(acq.controls.TriggerCaptureLimit, 2);
  EXPECT_TRUE(acq.controls.TriggerArmed[2]);

  // A wavelength off the detector: the command asks again with its own boxes.
  TriggerSetupDialog again(acq);
  // The second form starts from what the first one left in acq: the wavelength comes back with two
  // decimals, the threshold as the text entered, not as 32768.
  EXPECT_EQ(again.WavelengthEdit()->text(), "800.00");
  EXPECT_EQ(again.ThresholdEdit()->text(), "50%");
  again.WavelengthEdit()->setText("5000");
  // On the same scale 5000 nm would be pixel 9400. The channel is asked for again too, and the 0
  // given for the wavelength disables the trigger mode that the first form had switched on.
  real.ExpectInput("Optical trigger setup", "Select trigger channel 1..2", "1");
  real.ExpectInput("Optical trigger wavelength -> chan 1", "0=disable  1=all  nnn.n=wavelength nm",
                   "0");
  ApplyTriggerForm(acq, forms, again);
  EXPECT_FALSE(st.OpticalTriggerMode);
  // The remaining answers of the refused form must be gone as well, not kept for the next dialog.
  EXPECT_TRUE(forms.Empty());
}

// The window on the simulated spectrometer: the acquisition controls and the unit's EEPROM
// through the window's own commands.
class RecordingAutoDialogs : public testing::AutoDialogs {
 public:
  std::map<std::string, std::string> defaults;  // last default offered per caption
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& def) override {
    // Recorded before the base class answers, so a test can check what was offered even when a
    // scripted answer replaces it. A second dialog with the same caption overwrites the entry.
    defaults[caption] = def;
    return AutoDialogs::Input(caption, prompt, def);
  }
};

class WindowOnSimulator : public testing::GuiFixture {
 protected:
  void SetUp() override {
    // The environment is set before the window exists, since the device library picks the
    // simulator from KVD_SIM. Noise is turned off so that readings repeat.
    setenv("KVD_SIM", "halogen", 1);
    setenv("KVD_SIM_NOISE", "0", 1);
    GuiFixture::SetUp();
    gui::MainWindowOptions o;
    o.installDir = install_;
    o.dialogs = &recorder;
    // Start-up on activation is off, so showing the window does not begin it; DoFormCreate is
    // called by hand once the pending events are processed.
    o.startOnActivation = false;
    window = std::make_unique<gui::MainWindow>(o);
    window->resize(1000, 700);
    window->show();
    QApplication::processEvents();
    window->DoFormCreate();
  }
  void TearDown() override {
    // The window holds a pointer to recorder, a member of this derived class that is destroyed
    // before the base's members, so the window has to be closed here. The variables are unset so
    // that later tests in the same process do not inherit the simulator.
    GuiFixture::TearDown();
    sim::Deactivate();
    unsetenv("KVD_SIM");
    unsetenv("KVD_SIM_NOISE");
  }
  // Runs until n more scans have been counted from now, and returns false if the limit is reached
  // first. Callers use it to let a new setting reach the simulator before inspecting it.
  bool Scans(int n) {
    auto& st = window->State();
    const int target = st.ScanCount + n;
    return RunUntil([&] { return st.ScanCount >= target; }, 20000);
  }
  RecordingAutoDialogs recorder;
};

TEST_F(WindowOnSimulator, ControlsAndUnitRecordsThroughTheWindow) {
  auto& st = window->State();
  ASSERT_TRUE(st.DeviceReady);
  const sim::UnitOptics optics = sim::OpticsOf(1);

  // The unit's coefficients are offered by the coefficient dialog in unit scale; "9" saves
  // them to the unit, which holds them in its record 128.
  recorder.answers["Unit calibration coefficients"] = {"9"};
  window->Action("Unitcalibrationcoef1")->trigger();
  const std::string c1 = recorder.defaults["Unit 1 c1"];
  // Unit scale doubles the simulator's c1, while the start wavelength c3 is offered unscaled.
  EXPECT_NEAR(std::stod(c1), 2 * optics.c1, 1e-9);
  EXPECT_NEAR(std::stod(recorder.defaults["Unit 1 c3 (start wavelength)"]), optics.c3, 1e-3);
  const auto ee = sim::Inspect(1).eeprom;
  // The record is compared as text: the bytes from offset 128 must equal the string the dialog
  // offered, digit for digit.
  EXPECT_EQ(std::string(ee.begin() + 128, ee.begin() + 128 + c1.size()), c1);
  EXPECT_NE(
      std::find(recorder.messages.begin(), recorder.messages.end(), "Saved to eeProm memory..."),
      recorder.messages.end());

  // Integration time from the menu, then from the slider.
  recorder.answers["Time ms/Min 1..60000/8.3M"] = {"120"};
  window->Action("DetectorIntegrationKHz1")->trigger();
  auto* slider = window->findChild<QSlider*>("TrackBar1");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->value(), 120);
  ASSERT_TRUE(Scans(2));
  EXPECT_DOUBLE_EQ(sim::Inspect(1).integrationMs, 120.0);
  // Moving the slider must take the same path as the menu, so both the state and the simulator are
  // checked for 40.
  slider->setValue(40);
  ASSERT_TRUE(Scans(2));
  EXPECT_EQ(st.IntegrationMs, 40);
  EXPECT_DOUBLE_EQ(sim::Inspect(1).integrationMs, 40.0);

  // Averaging three frames per spectrum.
  recorder.answers["Number of Scans to Average"] = {"3"};
  window->Action("NumberofScansToAverage1")->trigger();
  ASSERT_TRUE(Scans(2));
  // The count starts after two scans under the new setting, so earlier frames are left out. Three
  // further scans of three frames each make exactly 9.
  const auto frames = sim::Inspect(1).framesSent;
  ASSERT_TRUE(Scans(3));
  EXPECT_EQ(sim::Inspect(1).framesSent - frames, 9u);

  // Gain x3 of the unit's potentiometer record (gain 40, baseline 128).
  auto* gainMenu = window->Action("setx31");
  ASSERT_TRUE(gainMenu->isVisible());
  gainMenu->trigger();
  const auto cmds = sim::Inspect(1).commands;
  // Stops the test before size() - 2, which is unsigned and would wrap around on a shorter list.
  ASSERT_GE(cmds.size(), 2u);
  // The last two commands must be the gain, then the baseline, each as an index byte followed by
  // its value.
  EXPECT_EQ(cmds[cmds.size() - 2][0], 0);
  EXPECT_EQ(cmds[cmds.size() - 2][1], 40);
  EXPECT_EQ(cmds.back()[0], 1);
  EXPECT_EQ(cmds.back()[1], 128);
}

}  // namespace
}  // namespace veridan::gui
