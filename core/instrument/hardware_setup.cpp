// The hardware set-up window's rules, its opening and closing sequences, and the files it writes.
#include "core/instrument/hardware_setup.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "common/device_library_settings.h"
#include "common/ini_file.h"
#include "common/portio_settings.h"
#include "core/instrument/settings.h"

namespace veridan::instrument {

namespace {

constexpr const char* kSetup = "Setup";
// The answer is read in Open: Yes gives port 632 (0x278), and anything else gives 768 (0x300).
constexpr const char* kFreshPortQuestion =
    "Default setup will be configured.\rYes=PB300 parallel port (278h)\r No=IB300 pc plug-in "
    "(300h)";
constexpr const char* kUsbQuestion =
    "Clear path memory for USB ports?\r( for multi-spectro re-install )";

// Digits are filled from the right, four bits at a time, so the text always has four digits: 632
// becomes "0278". Bits above the low 16 are dropped.
std::string Hex4(int value) {
  static const char* digits = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = digits[value & 15];
  return s;
}

// 0x378 is lpt1 although it lies in the ISA card's range.
bool IsaPort(int port) {
  return port >= 768 && port <= 1023 && port != 888;
}

// Out-of-range types fall back to 1 rather than to the nearest bound, so both 0 and 7 give 1.
int ClampType(int type) {
  return type >= 1 && type <= 6 ? type : 1;
}

}  // namespace

// The captions follow the order of SetupBox and are indexed by its value, so a box added to the
// enum needs its caption at the same place. Count is not a valid argument.
const char* SetupBoxCaption(SetupBox box) {
  static constexpr std::array<const char*, kSetupBoxCount> captions{
      "PB-Link cable",     "LAVA Parallel PCI card", "Reset USB chan paths ",
      "KD12 Digitizer",    "KD14 Digitizer",         "KD16 Digitizer",
      "ORCA-Line Spectro", "FERN-Line Spectro",      "MicroNIR-512-1730nm+"};
  return captions[static_cast<std::size_t>(box)];
}

// Only blanks at the ends are skipped. A blank inside, a sign or an "0x" prefix gives nullopt, as
// does empty or all-blank text.
std::optional<int> ParseHexPort(const std::string& text) {
  std::size_t b = text.find_first_not_of(' ');
  std::size_t e = text.find_last_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  long value = 0;
  for (std::size_t i = b; i <= e; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isxdigit(c)) return std::nullopt;
    // "278" runs through 2, 39 and 632.
    value = value * 16 + (std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    // Testing after each digit keeps the value small however long the text is, so it cannot
    // overflow.
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<int>(value);
}

// The clamp affects only what is shown; an out-of-range type stays in the state until a type is
// chosen.
int HardwareSetup::ShownType() const {
  return ClampType(ctx_.state.ChannelDetectorType[shownChannel_]);
}

void HardwareSetup::ShowPort(int port) {
  portAddress_ = port;
  portText_ = Hex4(port);
}

// Sets the window from the state and the stored port. While opening_ is set, Check only ticks
// boxes and runs no rule, so showing the current set-up neither changes it nor clears other boxes.
void HardwareSetup::Open() {
  auto& st = ctx_.state;
  opening_ = true;
  registryFresh_ = false;
  shownChannel_ = 1;
  boxes_.fill(false);

  const auto portio = common::ReadPortIoSettings(common::PortIoPath(ctx_.installDir));
  if (portio.present) {
    portAddress_ = portio.IoPortAddress;
  } else {
    // A fresh registry makes Close write the port settings even when the port is left as it was.
    registryFresh_ = true;
    // With a bus already configured the question is skipped and the default base is shown. The
    // flag is taken back, so Close then writes only if the port is changed.
    if (st.SpectroBus != 0) {
      portAddress_ = common::kDefaultPortBase;
      registryFresh_ = false;
    } else {
      const auto answer = ctx_.dialogs.Message(platform::MessageKind::Confirmation, "",
                                               kFreshPortQuestion, platform::kYes | platform::kNo);
      portAddress_ = answer == platform::DialogResult::Yes ? 632 : 768;
    }
  }
  // Close compares the port text with this value to see whether the user changed the port.
  portAddressAtOpen_ = portAddress_;

  // Type 3, the ORCA-Line setting, is kept; types 1 and 2 are derived again from the port, so 768
  // gives 2 and 632 gives 1.
  if (st.SpectroType != 3) st.SpectroType = IsaPort(portAddress_) ? 2 : 1;

  switch (st.SpectroVer) {
    case 2:
      Check(SetupBox::Kd12, true);
      break;
    case 3:
      Check(SetupBox::Kd14, true);
      break;
    case 4:
      Check(SetupBox::Kd16, true);
      // Version 4 alone means only the KD16 box; ORCA-Line needs type 3 as well.
      Check(SetupBox::Orca, st.SpectroType == 3);
      break;
    default:
      break;
  }
  switch (st.SpectroBus) {
    case 1:
      Check(SetupBox::Lava, true);
      break;
    case 2:
      Check(SetupBox::PbLink, true);
      portEnabled_ = false;
      break;
    case 3:
      Check(SetupBox::Fern, true);
      portEnabled_ = false;
      break;
    default:
      break;
  }
  Check(SetupBox::MicroNir, st.MiniNIR);

  hardwareChanged_ = false;
  detectorChanged_ = false;
  ShowPort(portAddress_);
  opening_ = false;
}

void HardwareSetup::ClickPortButton(int port) {
  ShowPort(port);
}

// The state changes at once, but the settings file is written only by Close, which looks at
// detectorChanged_.
void HardwareSetup::ClickTypeButton(int type) {
  ctx_.state.ChannelDetectorType[shownChannel_] = ClampType(type);
  detectorChanged_ = true;
}

void HardwareSetup::StepChannel(int delta) {
  const int before = ShownType();
  // Moves one channel whatever the size of delta, and stops at the first and last channel.
  shownChannel_ = std::clamp(shownChannel_ + (delta > 0 ? 1 : -1), 1, veridan::kMaxChannels);
  // Showing another type checks its button, which counts as choosing it.
  if (ShownType() != before) ClickTypeButton(ShownType());
}

// Does nothing when the box already has the wanted value or when its own rule is still running.
// Rules call each other through here, and these two tests end the recursion.
void HardwareSetup::Check(SetupBox box, bool checked) {
  const auto i = static_cast<std::size_t>(box);
  if (boxes_[i] == checked || inRule_[i]) return;
  boxes_[i] = checked;
  if (!opening_) ApplyRule(box, checked);
}

void HardwareSetup::SetBox(SetupBox box, bool checked) {
  const auto i = static_cast<std::size_t>(box);
  if (boxes_[i] == checked) return;
  boxes_[i] = checked;
  // Cleared before the rule runs, because the rule and those nested in it set these flags to tell
  // WriteFamily what else to write. Clearing them later would lose that.
  writeType_ = writeMiniNir_ = eraseUsb_ = false;
  ApplyRule(box, checked);
  // Unticking the reset box or declining its question leaves nothing to write.
  if (box == SetupBox::ResetUsb && !eraseUsb_) return;
  WriteFamily();
}

// Nested Check calls change SpectroVer, SpectroBus and portEnabled_ too. Each branch that ticks a
// family, digitizer or link box therefore clears the others first and sets its own values last;
// assigned earlier, they would be overwritten.
void HardwareSetup::ApplyRule(SetupBox box, bool checked) {
  auto& st = ctx_.state;
  const auto i = static_cast<std::size_t>(box);
  inRule_[i] = true;
  switch (box) {
    case SetupBox::PbLink:
      if (checked) {
        Check(SetupBox::Lava, false);
        Check(SetupBox::Fern, false);
        portEnabled_ = false;
        st.SpectroBus = 2;
        // Open ticks FERN-Line from bus 3 alone, so version 5 can be in force without that box.
        // Clearing the box then does nothing, and this line drops the version.
        if (st.SpectroVer == 5) st.SpectroVer = 1;
      } else {
        st.SpectroBus = 0;
        portEnabled_ = true;
      }
      break;
    case SetupBox::Lava:
      if (checked) {
        // FERN-Line first: clearing it checks PB-Link, which is cleared after it.
        Check(SetupBox::Fern, false);
        // Coming from FERN-Line, the call above leaves bus 2 with PB-Link ticked; this one makes
        // it bus 0 and enables the port controls, and bus 1 is set below.
        Check(SetupBox::PbLink, false);
        portEnabled_ = true;
        st.SpectroBus = 1;
        if (st.SpectroVer == 5) st.SpectroVer = 1;
      } else {
        st.SpectroBus = 0;
      }
      break;
    case SetupBox::Kd12:
    case SetupBox::Kd14:
    case SetupBox::Kd16:
      if (checked) {
        for (SetupBox other : {SetupBox::Kd12, SetupBox::Kd14, SetupBox::Kd16}) {
          if (other != box) Check(other, false);
        }
        Check(SetupBox::Fern, false);
        // Must come last: clearing another digitizer or FERN-Line sets version 1. Going from KD12
        // to KD14, the version runs 2, 1, 3.
        st.SpectroVer = box == SetupBox::Kd12 ? 2 : box == SetupBox::Kd14 ? 3 : 4;
      } else {
        st.SpectroVer = 1;
        // Bus 3 belongs to FERN-Line, so a unit left without a digitizer moves to the PB-Link
        // cable.
        if (st.SpectroBus == 3) {
          st.SpectroBus = 2;
          Check(SetupBox::PbLink, true);
        }
      }
      break;
    case SetupBox::Fern:
      if (checked) {
        // ORCA-Line comes first because clearing it ticks PB-Link, which the next turn clears.
        for (SetupBox other : {SetupBox::Orca, SetupBox::PbLink, SetupBox::Lava, SetupBox::Kd12,
                               SetupBox::Kd14, SetupBox::Kd16}) {
          Check(other, false);
        }
        // Clearing PB-Link enables the port controls, so they are disabled only after the loop.
        portEnabled_ = false;
        st.SpectroVer = 5;
        st.SpectroBus = 3;
        // The stored USB paths are erased in the same write that records the new family.
        eraseUsb_ = true;
      } else {
        st.SpectroVer = 1;
        st.SpectroBus = 2;
        Check(SetupBox::PbLink, true);
      }
      break;
    case SetupBox::Orca:
      if (checked) {
        Check(SetupBox::Kd12, false);
        Check(SetupBox::Kd14, false);
        Check(SetupBox::Kd16, true);
        Check(SetupBox::PbLink, true);
        Check(SetupBox::Fern, false);
        // The nested rules can leave version 1, as clearing FERN-Line does, so the ORCA-Line
        // values are fixed here.
        st.SpectroVer = 4;
        st.SpectroBus = 2;
        st.SpectroType = 3;
      } else {
        st.SpectroType = 1;
        st.SpectroVer = 1;
        Check(SetupBox::Kd16, false);
        st.SpectroBus = 2;
        Check(SetupBox::PbLink, true);
      }
      writeType_ = true;
      break;
    case SetupBox::MicroNir:
      if (checked) {
        st.MiniNIR = true;
        Check(SetupBox::Orca, true);
        // If ORCA-Line was already ticked, its rule did not run, so its values and the write flag
        // are set here too.
        st.SpectroVer = 4;
        st.SpectroBus = 2;
        st.SpectroType = 3;
        writeType_ = true;
      } else {
        st.MiniNIR = false;
        // The running link cannot be taken down cleanly: hold everything until the restart.
        st.DisplayFrozen = true;
        st.ScanBusy = true;
      }
      writeMiniNir_ = true;
      break;
    case SetupBox::ResetUsb:
      if (checked &&
          ctx_.dialogs.Message(platform::MessageKind::Confirmation, "", kUsbQuestion,
                               platform::kYes | platform::kNo) == platform::DialogResult::Yes) {
        eraseUsb_ = true;
      }
      break;
    case SetupBox::Count:
      break;
  }
  // A USB reset counts as a change only once WriteFamily has saved the erasure.
  if (box != SetupBox::ResetUsb) hardwareChanged_ = true;
  inRule_[i] = false;
}

// Runs on each click that changes a box, not at closing. Version and bus are written every time;
// the type and MiniNIR only when a rule touched them.
void HardwareSetup::WriteFamily() {
  const auto& st = ctx_.state;
  try {
    common::IniFile ini(ctx_.installDir / kSettingsFileName);
    ini.WriteInteger(kSetup, "SpectroVer", st.SpectroVer);
    ini.WriteInteger(kSetup, "SpectroBus", st.SpectroBus);
    if (writeType_) ini.WriteInteger(kSetup, "SpectroType", st.SpectroType);
    if (writeMiniNir_) ini.WriteBool(kSetup, "MiniNIR", st.MiniNIR);
    if (eraseUsb_) common::EraseUsbPaths(ini);
    ini.Save();
    if (eraseUsb_) hardwareChanged_ = true;
  } catch (const std::exception& e) {
    ctx_.dialogs.ShowError(e.what());
  }
}

void HardwareSetup::OtherOptionsClick() {
  ctx_.dialogs.Message(platform::MessageKind::Information, "", kOtherOptionsAdvice, platform::kOk);
}

// With PB-Link ticked the port is unused, so its text is not checked. Otherwise bad text keeps the
// window open.
bool HardwareSetup::ExitClick() {
  if (Box(SetupBox::PbLink)) return true;
  if (const auto port = ParseHexPort(portText_)) {
    portAddress_ = *port;
    return true;
  }
  ctx_.dialogs.Beep();
  ctx_.dialogs.ShowError("Invalid hex port " + portText_);
  return false;
}

void HardwareSetup::Close() {
  auto& st = ctx_.state;
  if (detectorChanged_) {
    try {
      common::IniFile ini(ctx_.installDir / kSettingsFileName);
      bool ingaas = false;
      for (int ch = 1; ch <= veridan::kMaxChannels; ++ch) {
        const int type = st.ChannelDetectorType[ch];
        ini.WriteInteger("Detector", "Chan" + std::to_string(ch), type);
        if (type != 5 && type != 6) continue;
        ingaas = true;
        // The 512-pixel InGaAs array shows 495 pixels behind the 12-bit digitizer.
        const int pixels =
            type == 6 ? 1024 : (st.SpectroVer == 3 || st.SpectroVer == 4 ? 512 : 495);
        // The section has room for one channel, so when several are InGaAs the highest-numbered
        // one wins, in the file and in the state.
        ini.WriteInteger("INGAAS", "Channel", ch);
        ini.WriteBool("INGAAS", "DoublePix", false);
        ini.WriteInteger("INGAAS", "NumPix", pixels);
        st.InGaAsChannel = ch;
        st.InGaAsDoublePix = false;
        st.InGaAsNumPix = pixels;
      }
      if (!ingaas) {
        ini.EraseSection("INGAAS");
        st.InGaAsNumPix = 0;
      }
      ini.Save();
    } catch (const std::exception& e) {
      ctx_.dialogs.ShowError(e.what());
    }
  }

  const auto port = ParseHexPort(portText_);
  // The text is read again because the window can close without ExitClick; unreadable text is
  // passed over silently here. Bus 2 needs no port.
  if (st.SpectroBus != 2 && port && (*port != portAddressAtOpen_ || registryFresh_)) {
    portAddress_ = *port;
    const bool isa = IsaPort(portAddress_);
    st.SpectroType = isa ? 2 : 1;
    if (portAddress_ != portAddressAtOpen_) {
      hardwareChanged_ = true;
      try {
        WriteSettingInteger(ctx_.installDir, kSetup, "SpectroType", st.SpectroType);
      } catch (const std::exception& e) {
        ctx_.dialogs.ShowError(e.what());
      }
    }
    if (registryFresh_) ctx_.dialogs.ShowInformation("New registry setup (or read problem)...");
    common::PortIoUpdate update;
    update.IoPortAddress = portAddress_;
    if (isa) {
      // Sixteen ports per channel: three channels give 48. From eight channels on, the count is
      // left as PortIoUpdate has it.
      if (st.ChannelCount < 8) update.IoPortCount = 16 * st.ChannelCount;
    } else {
      update.IoPortCount = 8;
      // Port 632 (0x278) gives 1658 (0x67A).
      if (portAddress_ < 1024) update.ExtendedAddress = portAddress_ + 0x402;
    }
    bool written = true;
    try {
      common::WritePortIoSettings(common::PortIoPath(ctx_.installDir), update);
    } catch (const std::exception&) {
      // The closing notice below still asks for a restart; the library reports what it lacks.
      written = false;
    }
    if (written) {
      ctx_.dialogs.ShowWarning(
          "Registry updated.. Exit Veridan NOW, then\rrestart for changes to take effect.");
      st.DeviceOpen = true;
      // Cleared so that the general restart notice below does not follow this one.
      hardwareChanged_ = false;
      detectorChanged_ = false;
    }
  }

  if (hardwareChanged_ || detectorChanged_) {
    ctx_.dialogs.ShowWarning(kRestartNotice);
    st.DeviceOpen = true;
  }
}

// The set-up object lives for one showing, so each opening starts from the state and the files.
// Close runs after Run returns, whichever way the window was closed.
void DriverportIRQ1Click(state::Context& ctx, HardwareSetupView& view) {
  HardwareSetup setup(ctx);
  setup.Open();
  view.Run(setup);
  setup.Close();
}

}  // namespace veridan::instrument
