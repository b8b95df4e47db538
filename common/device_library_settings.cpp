// Key names and library defaults of the device library's settings.
#include "device_library_settings.h"

#include <cstdlib>

namespace veridan::common {

// Copies settings from an already loaded IniFile into one plain struct, with a default for each
// missing key and replacements for a few unusable values. Hot-pixel lists come from a separate
// call that uses the same channel numbers. The USB path functions change only the IniFile in
// memory, so the caller must save it. Apart from the file, an instrument family can be picked by
// name, or through the environment while a simulator is selected.
DeviceLibrarySettings ReadDeviceLibrarySettings(const IniFile& ini) {
  DeviceLibrarySettings s;
  const std::string setup = "Setup";
  s.DataSampleFreq = ini.ReadInteger(setup, "DataSampleFreq", 100);
  if (s.DataSampleFreq == 0) s.DataSampleFreq = 100;
  s.ScansToAvg = ini.ReadInteger(setup, "ScansToAvg", 1);
  s.PixSmoothing = ini.ReadInteger(setup, "PixSmoothing", 1);
  s.TempComp = ini.ReadInteger(setup, "TempComp", 0);
  s.NumChans = ini.ReadInteger(setup, "NumChans", 1);
  if (s.NumChans > kMaxChannels || s.NumChans < 1) s.NumChans = 1;
  s.SpectroType = ini.ReadInteger(setup, "SpectroType", 3);
  s.SpectroVer = ini.ReadInteger(setup, "SpectroVer", 4);
  s.SpectroBus = ini.ReadInteger(setup, "SpectroBus", 2);
  s.XTrate = ini.ReadInteger(setup, "XTrate", 0);
  s.SetEPP = ini.ReadInteger(setup, "SetEPP", 0);
  s.XTshift = ini.ReadBool(setup, "XTshift", true);
  s.R6OVRide = ini.ReadBool(setup, "R6OVRide", true);
  s.IgAvgBuf = ini.ReadBool(setup, "IgAvgBuf", false);
  // Runs over all eight channels whatever NumChans says; slot 0 keeps its initial value.
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    const std::string key = "Chan" + std::to_string(ch);
    // The struct's own value is the default: with no Chan2 key, ISABase[2] stays 784.
    s.ISABase[ch] = ini.ReadInteger("ISABase", key, s.ISABase[ch]);
    s.DetectorType[ch] = ini.ReadInteger("Detector", key, 1);
    s.UsbPath[ch] = ini.ReadString("USB", key, "");
  }
  s.InGaAsNumPix = ini.ReadInteger("INGAAS", "NumPix", 0);
  s.InGaAsChannel = ini.ReadInteger("INGAAS", "Channel", 0);
  if (s.InGaAsChannel == 0) s.InGaAsChannel = 8;
  for (int k = 1; k <= kMaxChannels; ++k) {
    const int vid = ini.ReadInteger("USBIDs", "Vid" + std::to_string(k), 0);
    const int pid = ini.ReadInteger("USBIDs", "Pid" + std::to_string(k), 0);
    // A missing or unreadable number reads as 0 and 0xFFFFFFFF as -1, so either drops the pair.
    // Kept pairs close up: with only pairs 1 and 3 valid, pair 3 sits at index 1.
    if (vid > 0 && vid <= 0xFFFF && pid > 0 && pid <= 0xFFFF) s.ExtraUsbIds.emplace_back(vid, pid);
  }
  s.SimScene = ini.ReadString("Simulator", "Scene", "");
  s.SimDevices = ini.ReadInteger("Simulator", "Devices", 1);
  s.SimNoise = ini.ReadBool("Simulator", "Noise", true);
  s.SimFault = ini.ReadString("Simulator", "Fault", "");
  s.SimFaultUnit = ini.ReadInteger("Simulator", "FaultUnit", 1);
  s.SimFaultAfter = ini.ReadInteger("Simulator", "FaultAfter", -1);
  s.SimReplugMs = ini.ReadInteger("Simulator", "ReplugMs", 10000);
  s.SimSample = ini.ReadString("Simulator", "Sample", "");
  s.SimModel = ini.ReadString("Simulator", "Model", "");
  s.FernDevice = ini.ReadString("FERNLine", "Device", "");
  return s;
}

HotPixelLists ReadHotPixelLists(const IniFile& ini) {
  HotPixelLists lists{};
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    const std::string section = "Hotpix" + std::to_string(ch);
    for (int k = 1; k <= 8; ++k) {
      // Keys count from 1 and slots from 0: Pix3 in Hotpix2 goes to lists[2][2].
      lists[ch][k - 1] = ini.ReadInteger(section, "Pix" + std::to_string(k), 0);
    }
  }
  return lists;
}

void WriteUsbPath(IniFile& ini, int channel, const std::string& path) {
  ini.WriteString("USB", "Chan" + std::to_string(channel), path);
}

void EraseUsbPaths(IniFile& ini) {
  ini.EraseSection("USB");
}

// Names must match exactly, in lower case. "usb" and "micronir" give the same three codes and
// differ only in MiniNIR.
std::optional<InstrumentFamily> InstrumentFamilyByName(const std::string& name) {
  if (name == "usb") return InstrumentFamily{3, 4, 2, false};
  // The port digitizers: EPP parallel port, and the ISA card, both with the 16-bit digitizer.
  if (name == "pb300") return InstrumentFamily{1, 4, 1, false};
  if (name == "ib300") return InstrumentFamily{2, 4, 1, false};
  if (name == "fernline") return InstrumentFamily{1, 5, 3, false};
  if (name == "micronir") return InstrumentFamily{3, 4, 2, true};
  return std::nullopt;
}

std::optional<InstrumentFamily> SimulatedInstrumentOverride(const std::string& settingsScene) {
  const char* name = std::getenv(kSimInstrumentEnv);
  if (!name || !*name) return std::nullopt;
  const char* scene = std::getenv("KVD_SIM");
  // An empty KVD_SIM counts as unset, but a scene in the settings still lets the override through.
  if (!(scene && *scene) && settingsScene.empty()) return std::nullopt;
  return InstrumentFamilyByName(name);
}

}  // namespace veridan::common
