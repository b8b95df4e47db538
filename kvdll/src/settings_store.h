// The library's view of the settings file: read at open, hot-pixel lists on request, and the
// remembered USB paths written back.
#pragma once

#include <filesystem>
#include <string>

#include "common/device_library_settings.h"
#include "types.h"

namespace veridan::kvdll {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual common::DeviceLibrarySettings Read() = 0;
  virtual HotPixelMap ReadHotPixelMap() = 0;
  virtual void WriteUsbPath(int channel, const std::string& path) = 0;
  virtual void EraseUsbPaths() = 0;
};

// kv.ini in an install folder; every write re-reads the file first so keys the main program
// wrote in the meantime survive.
class IniSettingsStore : public SettingsStore {
 public:
  explicit IniSettingsStore(std::filesystem::path iniPath) : path_(std::move(iniPath)) {}
  common::DeviceLibrarySettings Read() override;
  HotPixelMap ReadHotPixelMap() override;
  void WriteUsbPath(int channel, const std::string& path) override;
  void EraseUsbPaths() override;

 private:
  std::filesystem::path path_;
};

// kv.ini of the install folder as resolved at each access, so a program that points
// VERIDAN_HOME elsewhere before opening the library is honoured.
class InstallDirSettingsStore : public SettingsStore {
 public:
  common::DeviceLibrarySettings Read() override { return Store().Read(); }
  HotPixelMap ReadHotPixelMap() override { return Store().ReadHotPixelMap(); }
  void WriteUsbPath(int channel, const std::string& path) override {
    Store().WriteUsbPath(channel, path);
  }
  void EraseUsbPaths() override { Store().EraseUsbPaths(); }

 private:
  static IniSettingsStore Store();
};

}  // namespace veridan::kvdll
