// The subset of kv.ini the device library reads when it opens, with the library's own
// defaults (some differ from the main program's), and the keys it writes back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ini_file.h"

namespace veridan::common {

inline constexpr int kMaxChannels = 8;

// USB identifiers of the instrument family: matched by the library, answered by the
// simulator, written into a unit's EEPROM boot header. Provisional until the instruments'
// own identifiers are known; other units are added through the settings (section USBIDs).
inline constexpr int kInstrumentVendorId = 0x1209;
inline constexpr int kInstrumentProductId = 0x4B56;

struct DeviceLibrarySettings {
  int DataSampleFreq = 100;  // ms; 0 becomes 100
  int ScansToAvg = 1;
  int PixSmoothing = 1;
  int TempComp = 0;
  int NumChans = 1;  // above 8 or below 1 becomes 1
  int SpectroType = 3;
  int SpectroVer = 4;
  int SpectroBus = 2;
  int XTrate = 0;  // the main program's default is 2; the library's is 0
  int SetEPP = 0;
  bool XTshift = true;
  bool R6OVRide = true;
  bool IgAvgBuf = false;
  // Indexed by channel 1..8; element 0 unused.
  std::array<int, kMaxChannels + 1> ISABase{0, 768, 784, 800, 816, 832, 848, 864, 880};
  int InGaAsNumPix = 0;
  int InGaAsChannel = 8;  // a stored 0 is read as 8
  std::array<int, kMaxChannels + 1> DetectorType{0, 1, 1, 1, 1, 1, 1, 1, 1};
  std::array<std::string, kMaxChannels + 1> UsbPath{};
  // Further USB vendor/product pairs the library accepts besides its built-in table
  // (section "USBIDs", keys Vid1/Pid1..Vid8/Pid8, 0x hex allowed); a pair with a 0 is skipped.
  // Kept out of section "USB" because a path-memory reset erases that section.
  std::vector<std::pair<int, int>> ExtraUsbIds{};
  // The simulated instruments (section "Simulator"): an empty Scene means real hardware.
  std::string SimScene{};
  int SimDevices = 1;
  bool SimNoise = true;
  // A simulated fault (keys Fault, FaultUnit, FaultAfter, ReplugMs); an empty Fault means none.
  std::string SimFault{};
  int SimFaultUnit = 1;
  int SimFaultAfter = -1;  // frames before the fault starts; -1: the fault's own default
  int SimReplugMs = 10000;
  std::string SimSample{};
  std::string SimModel{};  // [Simulator] Model: the model of each unit, comma separated
  // The FERN-Line instrument through a serial device node (section "FERNLine", key Device:
  // e.g. /dev/ttyUSB0 of the kernel's ftdi_sio driver); empty: libftdi1 over USB.
  std::string FernDevice{};  // [Simulator] Sample: dye, red, green, blue, amber
};

// Per channel 1..8 the hot-pixel list (sections Hotpix1..Hotpix8, keys Pix1..Pix8, missing = 0);
// element 0 unused.
using HotPixelLists = std::array<std::array<int, 8>, kMaxChannels + 1>;

DeviceLibrarySettings ReadDeviceLibrarySettings(const IniFile& ini);

// An instrument family by the name a one-run selection gives it (usb, pb300, ib300, fernline,
// micronir): the [Setup] codes the hardware set-up would write for it.
struct InstrumentFamily {
  int SpectroType = 3;
  int SpectroVer = 4;
  int SpectroBus = 2;
  bool MiniNIR = false;
};
std::optional<InstrumentFamily> InstrumentFamilyByName(const std::string& name);
// The names above, "|"-separated, for help texts.
inline constexpr const char* kInstrumentFamilyNames = "usb|pb300|ib300|fernline|micronir";

// KVD_SIM_INSTRUMENT=<name> in the environment: the family the simulator stands in for during
// this run, whatever kv.ini says; honoured only while a simulator is selected (by KVD_SIM or
// [Simulator] Scene), so real hardware is never addressed as the wrong family.
inline constexpr const char* kSimInstrumentEnv = "KVD_SIM_INSTRUMENT";
std::optional<InstrumentFamily> SimulatedInstrumentOverride(const std::string& settingsScene);

// Read by the library only on request (KVDloadMap), never when it opens.
HotPixelLists ReadHotPixelLists(const IniFile& ini);

// The library remembers the device path bound to each channel in section "USB".
void WriteUsbPath(IniFile& ini, int channel, const std::string& path);

// A path-memory reset forgets every remembered device path at once.
void EraseUsbPaths(IniFile& ini);

}  // namespace veridan::common
