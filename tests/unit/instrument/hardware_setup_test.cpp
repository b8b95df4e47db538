// The hardware set-up window: box rules and the codes they leave in kv.ini (as the device
// library reads them at the next start), the port file, detector types and the exit check.
#include "core/instrument/hardware_setup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/atomic_file.h"
#include "common/device_library_settings.h"
#include "common/ini_file.h"
#include "common/portio_settings.h"
#include "core/instrument/settings.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::instrument {
namespace {

namespace fs = std::filesystem;
using platform::DialogResult;
using platform::MessageKind;

// The tests that expect this text on Close are those where portio.ini is written; tests whose
// changes stay in kv.ini expect kRestartNotice instead.
constexpr const char* kRegistryUpdated =
    "Registry updated.. Exit Veridan NOW, then\rrestart for changes to take effect.";

// Each test gets its own folder with real ini files, and the window under test is built on demand
// by Dlg(). Tests that loop over cases share that folder, so every case rewrites the files it
// depends on.
class HardwareSetupTest : public ::testing::Test {
 protected:
  HardwareSetupTest() {
    // The process id and test name together keep parallel runs apart. The folder is still removed
    // first, because process ids are reused and an aborted run may have left files behind.
    dir_ = fs::temp_directory_path() /
           ("hwsetup-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~HardwareSetupTest() override { fs::remove_all(dir_); }

  // kv.ini with a family, remembered USB paths, and the state loaded from it.
  void Install(int type, int ver, int bus, bool miniNir = false) {
    // The temporary stream truncates the old file and is closed at the end of this statement, so
    // LoadSettings below sees the complete text and nothing from a previous case.
    std::ofstream(dir_ / "kv.ini")
        << "[Setup]\r\nSpectroType=" << type << "\r\nSpectroVer=" << ver << "\r\nSpectroBus=" << bus
        << "\r\nMiniNIR=" << (miniNir ? 1 : 0) << "\r\n[USB]\r\nChan1=usb:1-1\r\nChan2=usb:1-2\r\n";
    LoadSettings(st_, dir_);
  }
  // The address goes out in decimal, so 632 in the file is port 278h. The Interrupt key acts as a
  // marker, since a rewrite by the window drops it, while the Linux section has to survive that
  // rewrite.
  void InstallPortIo(int address) {
    std::ofstream(dir_ / "portio.ini")
        << "[Section0]\nIoPortAddress=" << address
        << "\nIoPortCount=8\nInterrupt=7\n[Linux]\nParport=/dev/parport1\n";
  }
  common::DeviceLibrarySettings Library() const {
    // Parses the file afresh on each call, so the tests compare what reached the disk rather than
    // what st_ holds.
    return common::ReadDeviceLibrarySettings(common::IniFile(dir_ / "kv.ini"));
  }
  bool UsbPathsKept() const { return common::IniFile(dir_ / "kv.ini").SectionExists("USB"); }
  // Queues the expected message, so it has to be called before the Close that shows it.
  void ExpectRestartNotice() {
    dialogs_.ExpectMessage(MessageKind::Warning, kRestartNotice, platform::kOk, DialogResult::Ok);
  }

  fs::path dir_;
  state::InstrumentState st_;
  testing::ScriptedDialogs dialogs_;
  testing::VirtualClock clock_;
  // Built from the three members above and so declared after them. The folder is left empty here
  // because dir_ gets its value only in the constructor body; Dlg() fills it in.
  state::Context ctx_{st_, dialogs_, clock_, {}};
  // Creates the window on first use. A looping test calls setup_.reset() before each case, so that
  // the next Dlg() starts a new window on the newly loaded state instead of one carrying earlier
  // change flags.
  HardwareSetup& Dlg() {
    ctx_.installDir = dir_;
    if (!setup_) setup_ = std::make_unique<HardwareSetup>(ctx_);
    return *setup_;
  }
  // Declared last so that it is destroyed first, while the context it was built on still exists.
  std::unique_ptr<HardwareSetup> setup_;
};

// One user change from a known family; the codes the library will read, the boxes shown.
TEST_F(HardwareSetupTest, EachBoxLeavesTheCodesOfItsFamily) {
  using B = SetupBox;
  struct Case {
    const char* name;
    int type, ver, bus;  // before
    B box;
    bool checked;
    int wantType, wantVer, wantBus;  // read back by the library
    bool usbErased;
    std::vector<B> shownChecked;  // every other box is clear
  };
  // How the rows read: version 1 checks no box, 2 is Kd12, 3 is Kd14, 4 is Kd16 and 5 is Fern; bus
  // 0 checks no box, 1 is Lava, 2 is PbLink and 3 goes with Fern; type 3 is Orca. So codes 3, 4, 2
  // must show Orca, Kd16 and PbLink together.
  const Case cases[] = {
      {"orca from KD12 on LAVA",
       1,
       2,
       1,
       B::Orca,
       true,
       3,
       4,
       2,
       false,
       {B::Orca, B::Kd16, B::PbLink}},
      {"orca from fern", 1, 5, 3, B::Orca, true, 3, 4, 2, false, {B::Orca, B::Kd16, B::PbLink}},
      {"orca cleared", 3, 4, 2, B::Orca, false, 1, 1, 2, false, {B::PbLink}},
      {"fern from orca", 3, 4, 2, B::Fern, true, 1, 5, 3, true, {B::Fern}},
      {"fern cleared", 1, 5, 3, B::Fern, false, 1, 1, 2, false, {B::PbLink}},
      {"KD14 from KD12", 1, 2, 0, B::Kd14, true, 1, 3, 0, false, {B::Kd14}},
      // Clearing FERN-Line falls back to the USB cable.
      {"KD12 on fern", 1, 5, 3, B::Kd12, true, 1, 2, 2, false, {B::Kd12, B::PbLink}},
      {"KD12 cleared", 1, 2, 2, B::Kd12, false, 1, 1, 2, false, {B::PbLink}},
      {"LAVA from PB-Link", 1, 2, 2, B::Lava, true, 1, 2, 1, false, {B::Lava, B::Kd12}},
      {"LAVA from fern", 1, 5, 3, B::Lava, true, 1, 1, 1, false, {B::Lava}},
      {"LAVA cleared", 1, 3, 1, B::Lava, false, 1, 3, 0, false, {B::Kd14}},
      {"PB-Link from LAVA", 1, 4, 1, B::PbLink, true, 1, 4, 2, false, {B::PbLink, B::Kd16}},
      {"PB-Link cleared", 1, 4, 2, B::PbLink, false, 1, 4, 0, false, {B::Kd16}},
      {"PB-Link from fern", 1, 5, 3, B::PbLink, true, 1, 1, 2, false, {B::PbLink}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup_.reset();
    // With bus 0 and no port file, Open asks a set-up question, as
    // FreshParallelPortCreatesThePortFile shows. Writing the file first keeps the bus 0 rows free
    // of that dialog.
    InstallPortIo(632);
    Install(c.type, c.ver, c.bus);
    Dlg().Open();
    Dlg().SetBox(c.box, c.checked);
    EXPECT_TRUE(Dlg().HardwareChanged());
    // Read before any Close: the codes must be in kv.ini as soon as the box is clicked.
    const auto lib = Library();
    EXPECT_EQ(lib.SpectroVer, c.wantVer);
    EXPECT_EQ(lib.SpectroBus, c.wantBus);
    // For the other boxes only the type in the state is compared. The row "fern from orca" expects
    // 1 there although kv.ini was installed with 3.
    if (c.box == B::Orca) {
      EXPECT_EQ(lib.SpectroType, c.wantType);  // written by this box only
    }
    EXPECT_EQ(st_.SpectroType, c.wantType);
    EXPECT_EQ(st_.SpectroVer, c.wantVer);
    EXPECT_EQ(st_.SpectroBus, c.wantBus);
    EXPECT_EQ(UsbPathsKept(), !c.usbErased);
    // Goes through every box, not just the expected ones, so a box that should have been cleared
    // as a side effect fails as well. The cast relies on the boxes being numbered from 0 without
    // gaps.
    for (int b = 0; b < kSetupBoxCount; ++b) {
      const bool want = std::find(c.shownChecked.begin(), c.shownChecked.end(),
                                  static_cast<B>(b)) != c.shownChecked.end();
      EXPECT_EQ(Dlg().Box(static_cast<B>(b)), want) << SetupBoxCaption(static_cast<B>(b));
    }
    // Port controls are off for the USB cable and FERN-Line.
    EXPECT_EQ(Dlg().PortControlsEnabled(), c.wantBus == 0 || c.wantBus == 1);
  }
}

TEST_F(HardwareSetupTest, OpeningShowsTheSettingsAndWritesNothing) {
  // 300h is stored as 768 and must come back in the field as four hex digits, "0300".
  InstallPortIo(0x300);
  Install(3, 4, 2, true);
  // The whole text is kept, so that even a rewrite with equal values but different layout would be
  // noticed.
  const auto before = common::ReadWholeFile(dir_ / "kv.ini");
  Dlg().Open();
  EXPECT_TRUE(Dlg().Box(SetupBox::Kd16));
  EXPECT_TRUE(Dlg().Box(SetupBox::Orca));
  EXPECT_TRUE(Dlg().Box(SetupBox::PbLink));
  EXPECT_TRUE(Dlg().Box(SetupBox::MicroNir));
  EXPECT_FALSE(Dlg().PortControlsEnabled());
  EXPECT_EQ(Dlg().PortText(), "0300");
  EXPECT_FALSE(Dlg().HardwareChanged());
  EXPECT_EQ(common::ReadWholeFile(dir_ / "kv.ini"), before);
  Dlg().Close();  // nothing changed: no notice, no port file rewrite
  // Interrupt is lost whenever the port file is rewritten, so finding it proves that Close left
  // the file alone.
  EXPECT_NE(common::ReadWholeFile(dir_ / "portio.ini").find("Interrupt"), std::string::npos);
}

TEST_F(HardwareSetupTest, MicroNirOnAndOff) {
  InstallPortIo(632);
  Install(1, 2, 0);
  Dlg().Open();
  // Turning this box on forces the same codes as Orca, type 3, version 4 and bus 2, starting here
  // from 1, 2, 0.
  Dlg().SetBox(SetupBox::MicroNir, true);
  auto ini = common::IniFile(dir_ / "kv.ini");
  // The default is the opposite of the expected value, here and in the check after switching off,
  // so a missing key fails both. Switching off must therefore write a 0, not delete the key.
  EXPECT_TRUE(ini.ReadBool("Setup", "MiniNIR", false));
  EXPECT_EQ(Library().SpectroType, 3);
  EXPECT_EQ(Library().SpectroVer, 4);
  EXPECT_EQ(Library().SpectroBus, 2);
  EXPECT_TRUE(Dlg().Box(SetupBox::Orca));

  Dlg().SetBox(SetupBox::MicroNir, false);
  EXPECT_FALSE(common::IniFile(dir_ / "kv.ini").ReadBool("Setup", "MiniNIR", true));
  // While the window is open the display is frozen and scanning is held. Both are checked before
  // Close, which must leave the device open.
  EXPECT_TRUE(st_.DisplayFrozen);
  EXPECT_TRUE(st_.ScanBusy);
  ExpectRestartNotice();
  Dlg().Close();
  EXPECT_TRUE(st_.DeviceOpen);
}

TEST_F(HardwareSetupTest, ResetUsbPathsOnlyAfterYes) {
  for (const auto answer : {DialogResult::No, DialogResult::Yes}) {
    SCOPED_TRACE(platform::ToString(answer));
    setup_.reset();
    InstallPortIo(632);
    Install(3, 4, 2);
    Dlg().Open();
    // The question is asked inside SetBox, so the answer has to be queued before the call.
    dialogs_.ExpectMessage(MessageKind::Confirmation,
                           "Clear path memory for USB ports?\r( for multi-spectro re-install )",
                           platform::kYes | platform::kNo, answer);
    Dlg().SetBox(SetupBox::ResetUsb, true);
    const bool yes = answer == DialogResult::Yes;
    // After No the section stays and nothing counts as a change; after Yes both flip together.
    EXPECT_EQ(UsbPathsKept(), !yes);
    EXPECT_EQ(Dlg().HardwareChanged(), yes);
    Dlg().SetBox(SetupBox::ResetUsb, false);  // clearing the box does nothing
    EXPECT_EQ(Dlg().HardwareChanged(), yes);
    dialogs_.ExpectDone();
  }
}

TEST_F(HardwareSetupTest, FreshParallelPortCreatesThePortFile) {
  // InstallPortIo is left out on purpose: a missing portio.ini on bus 0 is what makes Open ask for
  // the default port.
  Install(1, 2, 0);
  dialogs_.ExpectMessage(MessageKind::Confirmation,
                         "Default setup will be configured.\rYes=PB300 parallel port (278h)\r "
                         "No=IB300 pc plug-in (300h)",
                         platform::kYes | platform::kNo, DialogResult::Yes);
  Dlg().Open();
  EXPECT_EQ(Dlg().PortText(), "0278");
  // ExitClick only decides whether the window may close. The two notices are queued after it
  // because they come from Close, the information first and then the warning.
  EXPECT_TRUE(Dlg().ExitClick());
  dialogs_.ExpectMessage(MessageKind::Information, "New registry setup (or read problem)...",
                         platform::kOk, DialogResult::Ok);
  dialogs_.ExpectMessage(MessageKind::Warning, kRegistryUpdated, platform::kOk, DialogResult::Ok);
  Dlg().Close();
  const auto portio = common::ReadPortIoSettings(dir_ / "portio.ini");
  EXPECT_TRUE(portio.present);
  EXPECT_EQ(portio.IoPortAddress, 632);
  EXPECT_EQ(portio.IoPortCount, 8);
  // The second section holds the base address plus 402h.
  EXPECT_EQ(common::IniFile(dir_ / "portio.ini").ReadInteger("Section1", "IoPortAddress", 0),
            0x278 + 0x402);  // 1658
  // Type 1 goes with the parallel port chosen by Yes; the next test shows type 2 for addresses in
  // the ISA range.
  EXPECT_EQ(st_.SpectroType, 1);
  EXPECT_TRUE(st_.DeviceOpen);
}

TEST_F(HardwareSetupTest, PortChangesWriteCountsAndType) {
  struct Case {
    const char* name;
    int channels;
    const char* text;  // typed into the port field
    int wantCount;
    int wantType;
    int wantExtended;  // Section1, 0: not written
  };
  // ISA rows take 16 ports per channel, so one channel gives 16 and two give 32, while eight
  // channels leave the 8 that InstallPortIo wrote. Only 378h and 268h get an extended address
  // here: 378h + 402h = 77Ah and 268h + 402h = 66Ah. 1000h is type 1 but gets none.
  const Case cases[] = {
      {"isa, two channels", 2, "310", 32, 2, 0},
      {"isa, eight channels: count left as it was", 8, "330", 8, 2, 0},
      {"3BC lies in the ISA range", 1, "3bc", 16, 2, 0},
      {"378 is lpt1", 3, "378", 8, 1, 0x77A},
      {"above the ISA range", 1, "1000", 8, 1, 0},
      {"268 with blanks", 1, " 268 ", 8, 1, 0x66A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup_.reset();
    fs::remove(dir_ / "portio.ini");
    // No row types 278, so each one is a real change from this starting address and must end in a
    // rewrite.
    InstallPortIo(0x278);
    Install(1, 2, 0);
    // Set after Install, because loading a kv.ini without NumChans puts the count back to 1.
    st_.ChannelCount = c.channels;
    Dlg().Open();
    Dlg().SetPortText(c.text);
    ASSERT_TRUE(Dlg().ExitClick());
    dialogs_.ExpectMessage(MessageKind::Warning, kRegistryUpdated, platform::kOk, DialogResult::Ok);
    Dlg().Close();
    dialogs_.ExpectDone();
    const common::IniFile ini(dir_ / "portio.ini");
    // The expected value comes from the same parser the window's header offers. For " 268 " the
    // extended address in the table also pins the result, as 66Ah less 402h is 268h.
    EXPECT_EQ(ini.ReadInteger("Section0", "IoPortAddress", 0), *ParseHexPort(c.text));
    EXPECT_EQ(ini.ReadInteger("Section0", "IoPortCount", 0), c.wantCount);
    EXPECT_FALSE(ini.ValueExists("Section0", "Interrupt"));
    EXPECT_EQ(ini.ReadString("Linux", "Parport", ""), "/dev/parport1");
    EXPECT_EQ(ini.ReadInteger("Section1", "IoPortAddress", 0), c.wantExtended);
    EXPECT_EQ(st_.SpectroType, c.wantType);
    EXPECT_EQ(Library().SpectroType, c.wantType);
  }
}

TEST_F(HardwareSetupTest, InvalidPortKeepsTheWindowOpen) {
  InstallPortIo(632);
  // Bus 1 keeps the port in use; the check at the end shows that the field is ignored on bus 2.
  Install(1, 2, 1);
  Dlg().Open();
  // Empty, not hex, five digits, a sign and a 0x prefix are all refused. The message repeats the
  // text as typed, and the same window takes the next attempt.
  for (const char* text : {"", "XYZ", "12345", "-278", "0x278"}) {
    SCOPED_TRACE(text);
    Dlg().SetPortText(text);
    dialogs_.ExpectBeep();
    dialogs_.ExpectMessage(MessageKind::Error, std::string("Invalid hex port ") + text,
                           platform::kOk, DialogResult::Ok);
    EXPECT_FALSE(Dlg().ExitClick());
  }
  // With the USB cable the port does not matter.
  Dlg().SetBox(SetupBox::PbLink, true);
  EXPECT_TRUE(Dlg().ExitClick());
}

TEST_F(HardwareSetupTest, InGaAsDetectorsWriteTheirPixelCounts) {
  struct Case {
    int ver, type, want;
  };
  // The pixel count depends on version and type: type 5 gives 495 on version 2 but 512 on versions
  // 3 and 4, and type 6 gives 1024 on version 1. Install rewrites kv.ini for each case, so no
  // INGAAS section carries over.
  for (const Case c : {Case{2, 5, 495}, Case{3, 5, 512}, Case{4, 5, 512}, Case{1, 6, 1024}}) {
    SCOPED_TRACE(std::to_string(c.ver) + "/" + std::to_string(c.type));
    setup_.reset();
    InstallPortIo(632);
    Install(1, c.ver, 2);
    Dlg().Open();
    Dlg().StepChannel(+1);
    EXPECT_EQ(Dlg().ShownChannel(), 2);
    Dlg().ClickTypeButton(c.type);
    ExpectRestartNotice();
    Dlg().Close();
    const common::IniFile ini(dir_ / "kv.ini");
    EXPECT_EQ(ini.ReadInteger("INGAAS", "Channel", 0), 2);
    EXPECT_EQ(ini.ReadInteger("INGAAS", "NumPix", 0), c.want);
    // Read with a default of true, so the key must really have been written as off.
    EXPECT_FALSE(ini.ReadBool("INGAAS", "DoublePix", true));
    EXPECT_EQ(ini.ReadInteger("Detector", "Chan2", 0), c.type);
    EXPECT_EQ(Library().InGaAsNumPix, c.want);
    EXPECT_EQ(Library().DetectorType[2], c.type);
    EXPECT_EQ(st_.InGaAsNumPix, c.want);
    EXPECT_EQ(st_.InGaAsChannel, 2);
  }
}

TEST_F(HardwareSetupTest, BrowsingToAnotherTypeCountsAsAChange) {
  InstallPortIo(632);
  std::ofstream(dir_ / "kv.ini") << "[Setup]\nSpectroBus=2\n[Detector]\nChan3=5\n"
                                    "[INGAAS]\nChannel=3\nNumPix=512\n";
  LoadSettings(st_, dir_);
  Dlg().Open();
  Dlg().StepChannel(+1);  // channel 2, type 1 as channel 1: no change
  EXPECT_FALSE(Dlg().DetectorChanged());
  // Channel 3 is type 5 and the channel before it was type 1. Showing a different type sets the
  // change flag although no type button was clicked.
  Dlg().StepChannel(+1);
  EXPECT_EQ(Dlg().ShownType(), 5);
  EXPECT_TRUE(Dlg().DetectorChanged());
  // Ten steps from channel 3 would reach 13; the window stops at 8.
  for (int i = 0; i < 10; ++i) Dlg().StepChannel(+1);
  EXPECT_EQ(Dlg().ShownChannel(), 8);
  Dlg().ClickTypeButton(1);  // back to a CCD on 8; channel 3 stays InGaAs
  ExpectRestartNotice();
  Dlg().Close();
  EXPECT_EQ(common::IniFile(dir_ / "kv.ini").ReadInteger("Detector", "Chan3", 0), 5);

  // With no InGaAs channel left the section goes.
  setup_.reset();
  // The state is loaded again from the file the first window wrote, so this half begins like a
  // restart, with channel 3 as the InGaAs channel.
  LoadSettings(st_, dir_);
  Dlg().Open();
  Dlg().StepChannel(+1);
  Dlg().StepChannel(+1);
  Dlg().ClickTypeButton(3);
  ExpectRestartNotice();
  Dlg().Close();
  EXPECT_FALSE(common::IniFile(dir_ / "kv.ini").SectionExists("INGAAS"));
  EXPECT_EQ(st_.InGaAsNumPix, 0);
  EXPECT_EQ(Library().InGaAsNumPix, 0);
}

TEST_F(HardwareSetupTest, HandlerRunsTheWindowBetweenOpenAndClose) {
  InstallPortIo(632);
  Install(1, 2, 2);
  // Stands in for the real window. The handler calls Run once, between its own Open and Close, so
  // all user actions take place in here.
  struct View : HardwareSetupView {
    void Run(HardwareSetup& s) override {
      s.SetBox(SetupBox::Fern, true);
      s.OtherOptionsClick();
      // A failed ASSERT returns from Run only; the handler and the checks after it still go on.
      ASSERT_TRUE(s.ExitClick());
    }
  } view;
  // Both messages are queued before the handler starts, since it runs from Open to Close in one
  // call: the advice comes from OtherOptionsClick and the restart notice from Close.
  dialogs_.ExpectMessage(MessageKind::Information, kOtherOptionsAdvice, platform::kOk,
                         DialogResult::Ok);
  ExpectRestartNotice();
  // Dlg() normally sets the folder. It is not used here because the handler is given the context
  // directly.
  ctx_.installDir = dir_;
  DriverportIRQ1Click(ctx_, view);
  EXPECT_EQ(Library().SpectroBus, 3);
  EXPECT_EQ(Library().SpectroVer, 5);
  EXPECT_FALSE(UsbPathsKept());
}

}  // namespace
}  // namespace veridan::instrument
