// The XDG desktop folder rule.
#include "common/user_dirs.h"

#include <fstream>

namespace veridan::common {

namespace fs = std::filesystem;

std::string UserDirsValue(std::string value, const fs::path& home) {
  // The size test keeps a single quote character from counting as both the opening and the closing
  // one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The backslash is dropped and the character after it copied as it is; a lone backslash at the
    // end stays.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    unescaped += value[i];
  }
  const std::string homeVar = "$HOME";
  if (unescaped.rfind(homeVar, 0) == 0) {
    const std::string rest = unescaped.substr(homeVar.size());
    // Only the whole name counts: "$HOMEWORK/x" passes the prefix test but not this one, and then
    // ends as empty because it does not start with a slash.
    if (rest.empty() || rest.front() == '/') return home.string() + rest;
  }
  return !unescaped.empty() && unescaped.front() == '/' ? unescaped : std::string();
}

fs::path DesktopFolder(const fs::path& home, const fs::path& configHome,
                       const std::string& desktopVar) {
  if (!desktopVar.empty()) return desktopVar;
  std::ifstream in(configHome / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    // An unusable value does not end the search, so the first line with a valid one wins. A
    // missing file gives no lines at all and leads to the default below.
    if (auto value = UserDirsValue(line.substr(key.size()), home); !value.empty()) return value;
  }
  return home / "Desktop";
}

}  // namespace veridan::common
