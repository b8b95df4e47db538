// kvdesktop's work: the desktop launcher, the menu entry of a relocated installation, the
// install folder's first contents and the check that spectrometers are reachable without root.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace veridan::kvdesktop {

// Everything the set-up reads from the process and the system, so tests can run it on
// temporary folders.
struct Environment {
  uid_t effectiveUid = 0;
  std::map<std::string, std::string> vars;  // HOME, XDG_*, VERIDAN_HOME, VERIDAN_SHARE, PATH
  std::filesystem::path prefix;             // the installation: bin/, share/, lib/ below it
  std::vector<std::filesystem::path> udevRuleDirs;
  std::string gio = "gio";  // marks a launcher trusted for the file manager

  std::string Var(const std::string& name) const;
  // The real process: /proc/self/exe gives the prefix, the udev folders are the system's.
  static Environment FromProcess();
};

struct Options {
  bool verbose = false;
  bool once = false;  // do nothing when an earlier run already completed for this user
  std::string installDir;
};

inline constexpr const char* kAppId = "org.veridan.Veridan";
inline constexpr const char* kUdevRuleName = "60-veridan.rules";

// Runs the set-up. What was done goes to `out` one line per step; the missing spectrometer
// access is the one failure reported on `err`; every other failure is silent unless
// `options.verbose`, which logs each step on `err`. Returns the exit status: 1 when refused
// (run as root), otherwise 0.
int RunSetup(const Environment& env, const Options& options, std::ostream& out, std::ostream& err);

// The user's desktop folder: XDG_DESKTOP_DIR, else the entry in user-dirs.dirs, else ~/Desktop.
std::filesystem::path DesktopFolder(const Environment& env);

// The per-user install folder: the option, VERIDAN_HOME, XDG_DATA_HOME/veridan,
// ~/.local/share/veridan.
std::filesystem::path InstallFolder(const Environment& env, const std::string& option);

// One argument of a desktop entry's Exec key, quoted when it needs to be.
std::string QuoteExecArgument(const std::string& arg);

// The installed menu entry rewritten to start `program` (wherever an Exec key names it) in
// `workingDir`, with `icon` when it is not empty.
std::string AdaptDesktopEntry(const std::string& entry, const std::filesystem::path& program,
                              const std::filesystem::path& workingDir, const std::string& icon);

// Puts `content` at `target`: an existing file is removed first, and the new one is created
// only where nothing exists, so a file that could not be removed is never overwritten.
// Returns an empty string on success, else why it failed.
std::string ReplaceFile(const std::filesystem::path& target, const std::string& content,
                        mode_t mode);

}  // namespace veridan::kvdesktop
