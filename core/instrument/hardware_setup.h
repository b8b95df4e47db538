// The hardware set-up window's logic: instrument family, digitizer and transport boxes, the
// port of a parallel-port or ISA digitizer, and the detector type of each channel. It writes
// kv.ini and portio.ini; nothing reaches the device before the next start.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/state/context.h"

namespace veridan::instrument {

inline constexpr const char* kHardwareSetupCaption = "Veridan  Hardware Setup";

enum class SetupBox : int {
  PbLink,    // "PB-Link cable"
  Lava,      // "LAVA Parallel PCI card"
  ResetUsb,  // "Reset USB chan paths "
  Kd12,      // "KD12 Digitizer"
  Kd14,      // "KD14 Digitizer"
  Kd16,      // "KD16 Digitizer"
  Orca,      // "ORCA-Line Spectro"
  Fern,      // "FERN-Line Spectro"
  MicroNir,  // "MicroNIR-512-1730nm+"
  Count
};
inline constexpr int kSetupBoxCount = static_cast<int>(SetupBox::Count);

// Caption of each box, in SetupBox order.
const char* SetupBoxCaption(SetupBox box);

struct PortButton {
  const char* caption;
  int port;
};
inline constexpr std::array<PortButton, 9> kPortButtons{{
    {"378 hex       lpt1", 888},
    {"278 hex       lpt2", 632},
    {"268 hex       lpt", 616},
    {"280 hex       lpt", 640},
    {"288 hex       lpt", 648},
    {"300 hex       isa", 768},
    {"310 hex       isa", 784},
    {"320 hex       isa", 800},
    {"330 hex       isa", 816},
}};
// Detector types 1..6.
inline constexpr std::array<const char*, 6> kDetectorTypeCaptions{
    "CCD 2048", "CCD 1024", "PDA 2048", "PDA 1024", "InGaAs 512", "InGaAs 1024"};

inline constexpr const char* kOtherOptionsAdvice =
    "Spectometers with standard USB cable (no silver 25 pin connector):\r> check ORCA-Line "
    "spectro box for ONYX-Star/LYNX-Line/MicroNIR\r\rSpectrometers with PB-Link cable (has "
    "silver 25 pin connector):\r> select Digitizer found on unit label and select PB-Link cable\r"
    " (can be PB300/ONYX-Star/LYNX-Line) If KD not found no check.";
inline constexpr const char* kRestartNotice =
    "Configuration updated.. Exit Veridan NOW, then\rrestart Veridan for changes to take effect.";

// A hexadecimal port text as the exit button reads it: hex digits only (blanks around them
// allowed), within the I/O space 0..0xFFFF.
std::optional<int> ParseHexPort(const std::string& text);

// The open window: what it shows and the rule each control applies. The Qt window and the
// tests call the same members.
class HardwareSetup {
 public:
  explicit HardwareSetup(state::Context& ctx) : ctx_(ctx) {}

  // The opening sequence (may ask for the default port set-up).
  void Open();

  // User actions.
  void ClickPortButton(int port);
  void SetPortText(const std::string& text) { portText_ = text; }
  void ClickTypeButton(int type);
  void StepChannel(int delta);  // the up/down control, +1 or -1
  void SetBox(SetupBox box, bool checked);
  void OtherOptionsClick();
  // "E&xit Setup": true when the window may close.
  bool ExitClick();
  // The closing sequence, however the window is closed.
  void Close();

  // What the window shows.
  bool Box(SetupBox box) const { return boxes_[static_cast<int>(box)]; }
  bool PortControlsEnabled() const { return portEnabled_; }
  int PortAddress() const { return portAddress_; }
  const std::string& PortText() const { return portText_; }
  int ShownChannel() const { return shownChannel_; }
  int ShownType() const;  // 1..6
  bool HardwareChanged() const { return hardwareChanged_; }
  bool DetectorChanged() const { return detectorChanged_; }

 private:
  void Check(SetupBox box, bool checked);  // a rule's change: applies that box's rule too
  void ApplyRule(SetupBox box, bool checked);
  void WriteFamily();
  void ShowPort(int port);

  state::Context& ctx_;
  std::array<bool, kSetupBoxCount> boxes_{};
  bool portEnabled_ = true;
  int portAddress_ = 0;
  int portAddressAtOpen_ = 0;
  std::string portText_;
  bool registryFresh_ = false;
  int shownChannel_ = 1;
  bool hardwareChanged_ = false;
  bool detectorChanged_ = false;
  bool opening_ = false;
  // Boxes whose rule is running: a nested rule never flips the box that started it.
  std::array<bool, kSetupBoxCount> inRule_{};
  bool writeType_ = false, writeMiniNir_ = false, eraseUsb_ = false;
};

// The window itself, shown modally; the Qt form in the GUI, scripted in tests.
class HardwareSetupView {
 public:
  virtual ~HardwareSetupView() = default;
  // Shows the window over `setup` until it closes (by the exit button or otherwise).
  virtual void Run(HardwareSetup& setup) = 0;
};

// "&Interface port and detector": open, let the user work, close.
void DriverportIRQ1Click(state::Context& ctx, HardwareSetupView& view);

}  // namespace veridan::instrument
