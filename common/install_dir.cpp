// Install-folder resolution: one rule for every process so that the library and the program
// always read the same kv.ini.
#include "install_dir.h"

#include <cstdlib>

namespace veridan::common {

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

std::filesystem::path ResolveInstallDir(const std::string& override) {
  if (!override.empty()) return std::filesystem::path(override);
  if (auto home = Env("VERIDAN_HOME"); !home.empty()) return home;
  if (auto xdg = Env("XDG_DATA_HOME"); !xdg.empty()) return std::filesystem::path(xdg) / "veridan";
  auto home = Env("HOME");
  if (home.empty()) home = "/tmp";
  return std::filesystem::path(home) / ".local" / "share" / "veridan";
}

}  // namespace veridan::common
