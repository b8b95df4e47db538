// kv.ini access of the device library.
#include "settings_store.h"

#include "common/ini_file.h"
#include "common/install_dir.h"

namespace veridan::kvdll {

// Reads and writes the settings through a fresh ini object on each call, so no file content is
// held between calls. Reads return values to the caller; the two USB path writers load, change one
// thing and save.
common::DeviceLibrarySettings IniSettingsStore::Read() {
  auto settings = common::ReadDeviceLibrarySettings(common::IniFile(path_));
  // A one-run family for the simulator (the command-line tool's --instrument).
  if (const auto family = common::SimulatedInstrumentOverride(settings.SimScene)) {
    // Only these three fields change, and only in the returned copy; Read does not save, so the
    // simulated family stays out of the file.
    settings.SpectroType = family->SpectroType;
    settings.SpectroVer = family->SpectroVer;
    settings.SpectroBus = family->SpectroBus;
  }
  return settings;
}

HotPixelMap IniSettingsStore::ReadHotPixelMap() {
  return common::ReadHotPixelLists(common::IniFile(path_));
}

void IniSettingsStore::WriteUsbPath(int channel, const std::string& path) {
  common::IniFile ini(path_);
  common::WriteUsbPath(ini, channel, path);
  ini.Save();
}

void IniSettingsStore::EraseUsbPaths() {
  common::IniFile ini(path_);
  common::EraseUsbPaths(ini);
  ini.Save();
}

IniSettingsStore InstallDirSettingsStore::Store() {
  return IniSettingsStore(common::SettingsPath(common::ResolveInstallDir()));
}

}  // namespace veridan::kvdll
