// Folders of the program on Linux: install folder seeding, drive-root folders, the desktop,
// and file lookup that ignores case as the original file system did.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veridan::platform {

// Copies every file of `templateDir` (recursively) that is missing under `installDir`; never
// overwrites. Creates `installDir` when needed. Returns the files copied (relative paths).
std::vector<std::filesystem::path> SeedInstallFolder(const std::filesystem::path& installDir,
                                                     const std::filesystem::path& templateDir);

// The shipped installation data: $VERIDAN_SHARE, else <exe>/../share/veridan when it exists,
// else the source tree's data folder the build was configured with.
std::filesystem::path ShippedDataDir();

// A folder the original kept at a drive root ("c:\X"): $VERIDAN_ROOT/X, VERIDAN_ROOT
// defaulting to $HOME.
std::filesystem::path DriveRootFolder(const std::string& name);

// The user's desktop: XDG_DESKTOP_DIR from ~/.config/user-dirs.dirs, else ~/Desktop.
std::filesystem::path DesktopDir();

// Finds `name` in `dir` regardless of letter case; the exact spelling wins when present.
std::optional<std::filesystem::path> FindFileCaseInsensitive(const std::filesystem::path& dir,
                                                             const std::string& name);

// `dir/name` when a file of that name exists in any case, else `dir/name` as given, so that
// new files take the spelling the system gives.
std::filesystem::path ResolveFile(const std::filesystem::path& dir, const std::string& name);

}  // namespace veridan::platform
