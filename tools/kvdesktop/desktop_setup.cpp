// kvdesktop's steps. The program shares no code with the rest of Veridan: it runs once per
// user after installation and must not depend on the libraries it helps to set up.
#include "desktop_setup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/user_dirs.h"

// Sets up one user's desktop for an installed Veridan: a launcher, a menu entry, a seeded install
// folder and a check of the udev rule. RunSetup runs the steps in order and hands each the same
// Environment, which FromProcess fills from the running process, and a Reporter. EntryFor builds
// the launcher text once for both places, and ReplaceFile writes it as well as the stamp that
// marks the set-up as done. A step that fails reports the reason and the next one still runs; only
// running as root makes the result nonzero.
extern char** environ;

namespace fs = std::filesystem;

namespace veridan::kvdesktop {

namespace {

constexpr const char* kDesktopFileSuffix = ".desktop";

std::string ReadWhole(const fs::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  // ok tells whether the file could be opened, which the returned text alone cannot show for an
  // empty file.
  ok = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path Home(const Environment& env) {
  const auto home = env.Var("HOME");
  // Var gives an empty string for an unset variable, so unset and empty lead to the same fallback
  // here and in the two XDG folders below.
  return home.empty() ? fs::path("/") : fs::path(home);
}

fs::path DataHome(const Environment& env) {
  const auto xdg = env.Var("XDG_DATA_HOME");
  return xdg.empty() ? Home(env) / ".local" / "share" : fs::path(xdg);
}

fs::path ConfigHome(const Environment& env) {
  const auto xdg = env.Var("XDG_CONFIG_HOME");
  return xdg.empty() ? Home(env) / ".config" : fs::path(xdg);
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent sees through links but needs the folders to exist; otherwise the normalized
  // spellings are compared.
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// The prefix's share folder is searched for menu entries and icons when it is one of the
// XDG data folders.
bool ShareIsSearched(const Environment& env) {
  // Decides two things: whether EntryFor must name the icon by its full path, and whether
  // PlaceMenuEntry has to write an entry at all. With XDG_DATA_DIRS unset, the prefix "/usr" is
  // searched, while "/opt/veridan" is not.
  const fs::path share = env.prefix / "share";
  if (SameFolder(share, DataHome(env))) return true;
  std::string dirs = env.Var("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::istringstream list(dirs);
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (!dir.empty() && SameFolder(share, dir)) return true;
  }
  return false;
}

// Runs `GIO set FILE metadata::trusted true`; any failure (no gio, no session bus, a file
// system without metadata) only leaves the launcher untrusted.
bool MarkTrusted(const std::string& gio, const fs::path& file) {
  // The child's standard streams go to /dev/null, so gio neither waits for input nor mixes its
  // messages into this program's output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv needs writable characters, so the fixed words are held in strings that live until the
  // spawn has returned.
  std::string set = "set", key = "metadata::trusted", value = "true", path = file.string();
  std::string program = gio;
  char* argv[] = {program.data(), set.data(), path.data(), key.data(), value.data(), nullptr};
  pid_t pid = 0;
  // The child gets the process's real environment, not env.vars, which holds only a few chosen
  // names and lacks what gio needs to find the session bus.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // gio may wait for a session bus that never answers; the set-up must not hang on it.
  int status = 0;
  // Polls every 10 ms, so after 1000 rounds, about ten seconds, the child is killed. The blocking
  // waitpid after the kill reaps it, so that no zombie is left.
  for (int waited = 0;; ++waited) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return false;
    if (waited >= 1000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    usleep(10000);
  }
  // Death by a signal counts as failure, just like a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program's path as the user's PATH finds it, or "" when it is not there.
std::string FindProgram(const Environment& env, const std::string& program) {
  // A name with a slash is taken as a path and not searched for in PATH.
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  std::istringstream path(env.Var("PATH"));
  std::string dir;
  while (std::getline(path, dir, ':')) {
    const fs::path candidate = fs::path(dir) / program;
    // Empty parts of PATH are skipped, although a shell would read them as the current folder.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Results go to out and problems to err, both unconditionally; Log lines appear on err only in
// verbose mode. Done also logs its line, so a verbose err shows the results in sequence with the
// other steps.
class Reporter {
 public:
  Reporter(std::ostream& out, std::ostream& err, bool verbose)
      : out_(out), err_(err), verbose_(verbose) {}
  void Done(const std::string& line) {
    out_ << line << "\n";
    Log(line);
  }
  void Log(const std::string& line) {
    if (verbose_) err_ << "kvdesktop: " << line << "\n";
  }
  void Problem(const std::string& line) { err_ << "kvdesktop: " << line << "\n"; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool verbose_;
};

// Returns the adapted entry, or an empty string when the installed one cannot be read; RunSetup
// then skips both the launcher and the menu entry.
std::string EntryFor(const Environment& env, Reporter& report) {
  const fs::path menuEntry =
      env.prefix / "share" / "applications" / (std::string(kAppId) + kDesktopFileSuffix);
  bool ok = false;
  const std::string entry = ReadWhole(menuEntry, ok);
  if (!ok) {
    report.Log("no launcher: the menu entry " + menuEntry.string() + " cannot be read");
    return {};
  }
  const fs::path bin = env.prefix / "bin";
  std::string icon;
  // A prefix outside the icon theme's search path needs the icon by its full path.
  const fs::path svg =
      env.prefix / "share/icons/hicolor/scalable/apps" / (std::string(kAppId) + ".svg");
  std::error_code ec;
  if (!ShareIsSearched(env) && fs::exists(svg, ec)) icon = svg.string();
  // A missing program is only noted, and the entry is still written with its path.
  if (!fs::exists(bin / "veridan", ec)) {
    report.Log("note: " + (bin / "veridan").string() + " does not exist yet");
  }
  return AdaptDesktopEntry(entry, bin / "veridan", bin, icon);
}

void PlaceLauncher(const Environment& env, const std::string& entry, Reporter& report) {
  const fs::path desktop = DesktopFolder(env);
  std::error_code ec;
  // The desktop folder is not created: without one there is simply no launcher.
  if (!fs::is_directory(desktop, ec)) {
    report.Log("no launcher: the desktop folder " + desktop.string() + " does not exist");
    return;
  }
  const fs::path target = desktop / (std::string(kAppId) + kDesktopFileSuffix);
  // Mode 0755 because desktops expect a launcher to be executable; the menu entry below does
  // without that bit.
  if (auto why = ReplaceFile(target, entry, 0755); !why.empty()) {
    report.Log("no launcher at " + target.string() + ": " + why);
    return;
  }
  std::string trust = "not marked trusted: no gio";
  // The mark is metadata on the file itself, so it can be set only after ReplaceFile has put the
  // new file in place.
  if (const auto gio = FindProgram(env, env.gio); !gio.empty()) {
    trust = MarkTrusted(gio, target) ? "marked trusted" : "not marked trusted: gio failed";
  }
  report.Log("launcher " + trust);
  report.Done("Desktop launcher: " + target.string());
}

void PlaceMenuEntry(const Environment& env, const std::string& entry, Reporter& report) {
  // A second entry in the user's folder would only shadow the installed one, which menus already
  // find.
  if (ShareIsSearched(env)) {
    report.Log("menu entry: provided by the installation in " + (env.prefix / "share").string());
    return;
  }
  const fs::path dir = DataHome(env) / "applications";
  std::error_code ec;
  // The error code is not examined here; if the folder is missing, ReplaceFile fails and its
  // reason is logged.
  fs::create_directories(dir, ec);
  const fs::path target = dir / (std::string(kAppId) + kDesktopFileSuffix);
  if (auto why = ReplaceFile(target, entry, 0644); !why.empty()) {
    report.Log("no menu entry at " + target.string() + ": " + why);
    return;
  }
  report.Done("Menu entry: " + target.string());
}

// Copies the shipped tree into the install folder, adding only what is not there yet. A second run
// therefore normally reports 0 files added.
void SeedInstallFolder(const Environment& env, const Options& options, Reporter& report) {
  const fs::path installDir = InstallFolder(env, options.installDir);
  const auto shareVar = env.Var("VERIDAN_SHARE");
  const fs::path shipped = shareVar.empty() ? env.prefix / "share" / "veridan" : fs::path(shareVar);
  std::error_code ec;
  if (!fs::is_directory(shipped, ec)) {
    report.Log("install folder not seeded: " + shipped.string() + " does not exist");
    return;
  }
  fs::create_directories(installDir, ec);
  // Success is judged by whether the folder exists now, not by the error code of the creation.
  if (!fs::is_directory(installDir, ec)) {
    report.Log("install folder " + installDir.string() + " cannot be created");
    return;
  }
  int added = 0, failed = 0;
  // increment(ec) reports a failure through ec instead of throwing, and the loop condition then
  // ends the walk. Errors on a single file go to step, so they do not stop the others.
  for (auto it = fs::recursive_directory_iterator(shipped, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The relative part keeps the layout: shipped/a/b.txt goes to installDir/a/b.txt.
    const fs::path target = installDir / fs::relative(it->path(), shipped);
    std::error_code step;
    if (it->is_directory(step)) {
      fs::create_directories(target, step);
    } else if (!fs::exists(fs::symlink_status(target, step))) {
      // The user's own files (settings, calibrations) are never replaced.
      if (fs::copy_file(it->path(), target, fs::copy_options::none, step)) {
        ++added;
      } else {
        ++failed;
        report.Log("not copied: " + target.string() + ": " + step.message());
      }
    }
  }
  std::string line = "Install folder: " + installDir.string() + " (" + std::to_string(added) +
                     (added == 1 ? " file" : " files") + " added)";
  if (failed > 0) report.Log(std::to_string(failed) + " files could not be copied");
  report.Done(line);
}

// Only looks for the rule file, in the order of udevRuleDirs; it installs nothing. Its absence
// goes through Problem, so the user sees the instructions without verbose mode.
void CheckSpectrometerAccess(const Environment& env, Reporter& report) {
  std::error_code ec;
  for (const auto& dir : env.udevRuleDirs) {
    if (fs::exists(dir / kUdevRuleName, ec)) {
      report.Log("spectrometer access: " + (dir / kUdevRuleName).string());
      report.Log("serial-port instruments also need group dialout, parallel-port ones lp");
      return;
    }
  }
  report.Problem(
      std::string("spectrometers cannot be opened without root: the udev rule ") + kUdevRuleName +
      " is not installed; as root copy " +
      (env.prefix / "lib/udev/rules.d" / kUdevRuleName).string() +
      " to /etc/udev/rules.d and run: udevadm control --reload-rules && udevadm trigger");
}

fs::path StampFile(const Environment& env) {
  return ConfigHome(env) / "veridan" / "kvdesktop.done";
}

}  // namespace

std::string Environment::Var(const std::string& name) const {
  const auto it = vars.find(name);
  return it == vars.end() ? std::string() : it->second;
}

// Copies just the variables listed here. A step that asks Var for another name gets an empty
// string until the name is added to this list.
Environment Environment::FromProcess() {
  Environment env;
  env.effectiveUid = geteuid();
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "XDG_DATA_HOME",
                           "XDG_DATA_DIRS", "VERIDAN_HOME", "VERIDAN_SHARE", "PATH"}) {
    if (const char* v = std::getenv(name)) env.vars[name] = v;
  }
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Going up twice drops the program name and its folder: "/opt/v/bin/kvdesktop" gives the prefix
  // "/opt/v". If the link cannot be read, "/usr" is assumed.
  env.prefix = ec ? fs::path("/usr") : exe.parent_path().parent_path();
  // The folders udev reads rules from.
  env.udevRuleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                      "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  return env;
}

fs::path DesktopFolder(const Environment& env) {
  return common::DesktopFolder(Home(env), ConfigHome(env), env.Var("XDG_DESKTOP_DIR"));
}

fs::path InstallFolder(const Environment& env, const std::string& option) {
  // The explicit option wins over VERIDAN_HOME, and the data folder is the last resort.
  if (!option.empty()) return option;
  if (auto home = env.Var("VERIDAN_HOME"); !home.empty()) return home;
  return DataHome(env) / "veridan";
}

std::string QuoteExecArgument(const std::string& arg) {
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  // A plain argument is returned unchanged. One with '%' takes the quoting path too, because the
  // sign has to be doubled there; an empty argument becomes a pair of quotes.
  if (!arg.empty() && arg.find_first_of(reserved) == std::string::npos &&
      arg.find('%') == std::string::npos) {
    return arg;
  }
  std::string quoted = "\"";
  for (char c : arg) {
    // Inside quotes these four characters need a backslash, and a literal '%' is doubled so that
    // it is not read as a field code.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The desktop entry format itself escapes backslashes once more in string values.
  std::string escaped;
  // This pass must follow the quoting, since it doubles the backslashes added there: a$b becomes
  // "a\$b" and then "a\\$b".
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Rewrites the entry line by line: program, working folder and, if given, icon are replaced, and
// other lines pass through unchanged. Keys with a language suffix, such as "Icon[de]=", do not
// match the prefixes and stay as they are.
std::string AdaptDesktopEntry(const std::string& entry, const fs::path& program,
                              const fs::path& workingDir, const std::string& icon) {
  const std::string name = program.filename().string();
  // Every Exec key (the main one and the actions') names the program by its path, keeping
  // the words around it (env settings, field codes such as %F).
  auto execLine = [&](const std::string& value) {
    std::istringstream words(value);
    std::string word, line = "Exec=";
    bool first = true;
    while (words >> word) {
      if (!first) line += ' ';
      // Only a word equal to the program's file name is replaced. With the program
      // /opt/v/bin/veridan, "env A=1 veridan %F" becomes "env A=1 /opt/v/bin/veridan %F". Runs of
      // blanks shrink to one space.
      line += word == name ? QuoteExecArgument(program.string()) : word;
      first = false;
    }
    return line;
  };
  std::istringstream in(entry);
  std::ostringstream out;
  std::string line;
  bool inMain = false;
  bool wrotePath = false;
  // Adds the Path key when the main group ends, which is at the next group header or at the end of
  // the text, hence the two calls. Setting wrotePath keeps later headers from adding it again.
  auto finishMain = [&] {
    if (inMain && !wrotePath) out << "Path=" << workingDir.string() << "\n";
    wrotePath = true;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      finishMain();
      inMain = line == "[Desktop Entry]";
      if (inMain) wrotePath = false;
      out << line << "\n";
      continue;
    }
    // Tested before inMain because the action groups carry Exec keys of their own.
    if (line.rfind("Exec=", 0) == 0) {
      out << execLine(line.substr(5)) << "\n";
      continue;
    }
    if (inMain) {
      if (line.rfind("TryExec=", 0) == 0) {
        out << "TryExec=" << program.string() << "\n";
        continue;
      }
      // An existing Path is dropped, since finishMain writes the new one; keeping it would give
      // the key twice.
      if (line.rfind("Path=", 0) == 0) continue;
      if (line.rfind("Icon=", 0) == 0 && !icon.empty()) {
        out << "Icon=" << icon << "\n";
        continue;
      }
    }
    out << line << "\n";
  }
  finishMain();
  return out.str();
}

// Returns an empty string on success and otherwise the reason. The old file is removed before the
// new one is written, so a failure after that leaves nothing at the target.
std::string ReplaceFile(const fs::path& target, const std::string& content, mode_t mode) {
  std::error_code ec;
  // symlink_status makes a link count as itself: the link is removed and the file it points to
  // stays untouched, and a dangling link does not go unnoticed.
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (!fs::remove(target, ec) || ec) {
      return "the existing file cannot be removed" + (ec ? ": " + ec.message() : std::string());
    }
  }
  // O_EXCL: whatever appeared there in the meantime is left alone.
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  const char* data = content.data();
  std::size_t left = content.size();
  // write may take only part of the data, so the loop goes on from where it stopped. An
  // interrupted call is repeated, and a result of 0 is reported as EIO because errno says nothing
  // then.
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(n < 0 ? errno : EIO);
      close(fd);
      // A partly written file is removed, so that the desktop does not pick up half an entry.
      unlink(target.c_str());
      return why;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The mode is set explicitly because a restrictive umask would drop the executable bit the
  // desktop needs to start a launcher.
  const bool finished = fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // close may change errno, so the reason of a failed fchmod or fsync is saved first. The saved
  // value is reported when one of those failed, the current one when only close did.
  const int saved = errno;
  if (close(fd) != 0 || !finished) {
    unlink(target.c_str());
    return std::strerror(finished ? errno : saved);
  }
  return {};
}

int RunSetup(const Environment& env, const Options& options, std::ostream& out, std::ostream& err) {
  Reporter report(out, err, options.verbose);
  // Checked before anything is written, because files made as root would belong to root and could
  // land in root's home instead of the user's.
  if (env.effectiveUid == 0) {
    report.Problem(
        "refusing to run as root: run kvdesktop as the user who will use Veridan (spectrometer "
        "access comes from the udev rule, not from root)");
    return 1;
  }
  std::error_code ec;
  const fs::path stamp = StampFile(env);
  // Only the existence of the stamp is tested, and only with options.once; without it the set-up
  // runs again in full.
  if (options.once && fs::exists(stamp, ec)) {
    report.Log("already set up for this user (" + stamp.string() + ")");
    return 0;
  }
  report.Log("installation: " + env.prefix.string());
  if (const std::string entry = EntryFor(env, report); !entry.empty()) {
    PlaceLauncher(env, entry, report);
    PlaceMenuEntry(env, entry, report);
  }
  SeedInstallFolder(env, options, report);
  CheckSpectrometerAccess(env, report);
  // The stamp is written last, but also when earlier steps only logged trouble, so a later run
  // with options.once does not try them again. Failing to write it is logged and leaves the result
  // at 0.
  fs::create_directories(stamp.parent_path(), ec);
  if (auto why = ReplaceFile(stamp, "", 0644); !why.empty()) {
    report.Log("cannot record the set-up in " + stamp.string() + ": " + why);
  }
  return 0;
}

}  // namespace veridan::kvdesktop
