// The desktop folder by the XDG user-dirs rule, for the program's data folder and the set-up
// helper's launcher alike, so both land in the same folder.
#pragma once

#include <filesystem>
#include <string>

namespace veridan::common {

// The value of a user-dirs.dirs line: a shell string in double quotes with backslash
// escapes, "$HOME" or "$HOME/..." or an absolute path. Empty for anything else (a relative
// path is not valid in that file).
std::string UserDirsValue(std::string value, const std::filesystem::path& home);

// `desktopVar` (XDG_DESKTOP_DIR of the environment) when set, else the XDG_DESKTOP_DIR line of
// configHome/user-dirs.dirs, else home/Desktop.
std::filesystem::path DesktopFolder(const std::filesystem::path& home,
                                    const std::filesystem::path& configHome,
                                    const std::string& desktopVar);

}  // namespace veridan::common
