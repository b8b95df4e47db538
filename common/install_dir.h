// Where the program's own files live, shared by the main program and the device library.
#pragma once

#include <filesystem>
#include <string>

namespace veridan::common {

// The install folder: `override` when not empty, else $VERIDAN_HOME, else
// $XDG_DATA_HOME/veridan, else ~/.local/share/veridan. The folder is not created here.
std::filesystem::path ResolveInstallDir(const std::string& override = {});

// The settings file inside an install folder.
inline std::filesystem::path SettingsPath(const std::filesystem::path& installDir) {
  return installDir / "kv.ini";
}

}  // namespace veridan::common
