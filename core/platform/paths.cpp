// Linux forms of the original's fixed Windows folders.
#include "paths.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "common/text.h"
#include "common/user_dirs.h"

#ifndef VERIDAN_SOURCE_DATA_DIR
// Finds the program's folders from environment variables with fallbacks, fills the install folder
// from a template and looks files up by name in any letter case. Env turns an unset variable into
// an empty string, so set-but-empty and unset lead to the same fallback. The environment is read
// again on each call and no result is cached.
#define VERIDAN_SOURCE_DATA_DIR ""
#endif

namespace fs = std::filesystem;

namespace veridan::platform {

namespace {

using common::Lower;
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

fs::path HomeDir() {
  auto home = Env("HOME");
  return home.empty() ? fs::path("/tmp") : fs::path(home);
}
}  // namespace

// Existing targets are left alone, so edited files survive a repeated run. An error while
// advancing the walk ends it quietly with the list so far, whereas a failed folder creation or
// copy throws.
std::vector<fs::path> SeedInstallFolder(const fs::path& installDir, const fs::path& templateDir) {
  std::vector<fs::path> copied;
  fs::create_directories(installDir);
  std::error_code ec;
  if (!fs::is_directory(templateDir, ec)) return copied;
  for (auto it = fs::recursive_directory_iterator(templateDir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto rel = fs::relative(it->path(), templateDir);
    const auto target = installDir / rel;
    if (it->is_directory()) {
      fs::create_directories(target);
    } else if (it->is_regular_file() && !fs::exists(target)) {
      fs::create_directories(target.parent_path());
      fs::copy_file(it->path(), target, fs::copy_options::skip_existing);
      copied.push_back(rel);
    }
  }
  return copied;
}

// VERIDAN_SHARE is taken without checking that it exists. Otherwise a program at /opt/x/bin/tool
// looks for /opt/x/share/veridan.
fs::path ShippedDataDir() {
  if (auto share = Env("VERIDAN_SHARE"); !share.empty()) return share;
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto installed = exe.parent_path().parent_path() / "share" / "veridan";
    if (fs::is_directory(installed, ec)) return installed;
  }
  return fs::path(VERIDAN_SOURCE_DATA_DIR);
}

fs::path DriveRootFolder(const std::string& name) {
  auto root = Env("VERIDAN_ROOT");
  return (root.empty() ? HomeDir() : fs::path(root)) / name;
}

fs::path DesktopDir() {
  const auto config = Env("XDG_CONFIG_HOME");
  return common::DesktopFolder(HomeDir(), config.empty() ? HomeDir() / ".config" : fs::path(config),
                               Env("XDG_DESKTOP_DIR"));
}

// When several names differ only in case and none is exact, the first one the directory lists
// wins, and that order is not fixed. An unreadable folder gives nullopt.
std::optional<fs::path> FindFileCaseInsensitive(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  const auto wanted = Lower(name);
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (Lower(it->path().filename().string()) == wanted) return it->path();
  }
  return std::nullopt;
}

// The returned path may name a file that does not exist, so callers that read must still handle a
// failed open.
fs::path ResolveFile(const fs::path& dir, const std::string& name) {
  return FindFileCaseInsensitive(dir, name).value_or(dir / name);
}

}  // namespace veridan::platform
