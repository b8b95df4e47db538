// kvdesktop on temporary home folders and installations.
#include "desktop_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace veridan::kvdesktop;

namespace {

// A missing file gives an empty string instead of an exception, so a launcher that was not written
// shows up as a failed search in the test.
std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders too. fs::perms::unknown serves as "leave the mode alone".
void Write(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::unknown) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of this statement, so a script written here is
  // complete and can be executed right afterwards.
  std::ofstream(p) << text;
  if (perms != fs::perms::unknown) fs::permissions(p, perms);
}

// Holds two groups with an Exec line each, only the first with %F, so the tests can tell a rewrite
// of the main entry from one of the action.
constexpr const char* kMenuEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Veridan\n"
    "Exec=veridan %F\n"
    "Icon=org.veridan.Veridan\n"
    "\n"
    "[Desktop Action Simulator]\n"
    "Name=Simulator\n"
    "Exec=env KVD_SIM=halogen veridan\n";

// Builds a home folder, an installation and a udev rule folder below one temporary root.
// Everything the setup reads about its surroundings goes through env_, so a test can change the
// user, the variables or the search folders without touching the real ones.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kvdesktop-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    home_ = root_ / "home";
    // The space forces quoting wherever the program path ends up on an Exec line.
    prefix_ = root_ / "opt with space";
    fs::create_directories(home_ / "Desktop");
    Write(prefix_ / "bin/veridan", "#!/bin/sh\n", fs::perms::owner_all);
    Write(prefix_ / "share/applications/org.veridan.Veridan.desktop", kMenuEntry);
    Write(prefix_ / "share/icons/hicolor/scalable/apps/org.veridan.Veridan.svg", "<svg/>");
    Write(prefix_ / "share/veridan/General.hlp", "shipped help\n");
    Write(prefix_ / "share/veridan/KVCIE.DAT", "shipped table\n");
    Write(root_ / "rules/60-veridan.rules", "# rule\n");
    // Any user id but 0 will do; it is set explicitly so that the tests do not depend on the
    // account running them.
    env_.effectiveUid = 1000;
    env_.prefix = prefix_;
    // PATH holds only the test's own bin folder, which keeps a gio installed on the machine from
    // being found. Unless FakeGio was called there is none.
    env_.vars = {{"HOME", home_.string()}, {"PATH", (root_ / "bin").string()}};
    // The first folder does not exist, so the rule has to be found by searching on to the second.
    env_.udevRuleDirs = {root_ / "etc-rules", root_ / "rules"};
    env_.gio = "gio";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Both streams are emptied first, so the assertions after a second call see only that call's
  // output.
  int Run(Options options = {}) {
    out_.str("");
    err_.str("");
    return RunSetup(env_, options, out_, err_);
  }

  // A gio stand-in that records its arguments, or fails.
  void FakeGio(int exitCode) {
    // The script appends its arguments to gio.log as one line per call, so the log shows the
    // number of calls as well as their content. It uses nothing beyond the shell itself, as PATH
    // offers no other commands.
    Write(root_ / "bin/gio",
          "#!/bin/sh\necho \"$@\" >> '" + (root_ / "gio.log").string() + "'\nexit " +
              std::to_string(exitCode) + "\n",
          fs::perms::owner_all);
  }

  fs::path Launcher() const { return home_ / "Desktop/org.veridan.Veridan.desktop"; }

  fs::path root_, home_, prefix_;
  Environment env_;
  std::ostringstream out_, err_;
};

// Only the path is worked out: in the first case nothing exists below root, and the answer is
// still home/Desktop. A relative entry is ignored in favour of that default.
TEST(DesktopFolderTest, FollowsTheUserDirsRules) {
  const fs::path root = fs::temp_directory_path() / ("kvdesktop-dirs-" + std::to_string(getpid()));
  struct Case {
    const char* name;
    std::string env;        // XDG_DESKTOP_DIR
    std::string configVar;  // XDG_CONFIG_HOME relative to root, or empty for ~/.config
    std::string userDirs;   // contents of user-dirs.dirs, or empty for none
    fs::path expected;
  } cases[] = {
      {"no file", "", "", "", root / "home/Desktop"},
      {"home relative", "", "", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       root / "home/Schreibtisch"},
      {"absolute", "", "", "# c\nXDG_DESKTOP_DIR=\"/srv/desk top\"\n", "/srv/desk top"},
      {"home itself", "", "", "XDG_DESKTOP_DIR=\"$HOME\"\n", root / "home"},
      {"escaped quote", "", "", "XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"\n", root / "home/a\"b"},
      {"relative is invalid", "", "", "XDG_DESKTOP_DIR=\"Desk\"\n", root / "home/Desktop"},
      {"other config home", "", "cfg", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", root / "home/Bureau"},
      {"environment wins", "/env/desk", "", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "/env/desk"},
  };
  for (const auto& c : cases) {
    // Without this the user-dirs.dirs of one case would still be there for the next.
    fs::remove_all(root);
    Environment env;
    env.vars["HOME"] = (root / "home").string();
    // The variable is left unset rather than set to an empty text, so the cases without it
    // exercise the file lookup.
    if (!c.env.empty()) env.vars["XDG_DESKTOP_DIR"] = c.env;
    fs::path config = root / "home/.config";
    if (!c.configVar.empty()) {
      config = root / c.configVar;
      env.vars["XDG_CONFIG_HOME"] = config.string();
    }
    if (!c.userDirs.empty()) Write(config / "user-dirs.dirs", c.userDirs);
    EXPECT_EQ(DesktopFolder(env), c.expected) << c.name;
  }
  fs::remove_all(root);
}

// A plain path stays unquoted. The dollar sign gets two backslashes in the file, one for the
// quoting rule and one because desktop entry values are unescaped once before that. A percent sign
// is doubled, as a single one would start a field code such as %F.
TEST(QuoteExecArgumentTest, QuotesReservedCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/usr/bin/veridan", "/usr/bin/veridan"},
      {"/opt/my apps/veridan", "\"/opt/my apps/veridan\""},
      {"/opt/$x/veridan", "\"/opt/\\\\$x/veridan\""},
      {"/opt/100%/veridan", "\"/opt/100%%/veridan\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteExecArgument(c.in), c.out) << c.in;
}

TEST_F(SetupTest, RefusesToRunAsRootAndTouchesNothing) {
  env_.effectiveUid = 0;
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(err_.str().find("refusing to run as root"), std::string::npos);
  EXPECT_FALSE(fs::exists(Launcher()));
  // The launcher alone would not prove that the check comes first, so the seeded data folder is
  // checked too.
  EXPECT_FALSE(fs::exists(home_ / ".local/share/veridan"));
}

TEST_F(SetupTest, PlacesAnExecutableTrustedLauncherStartingTheInstalledProgram) {
  FakeGio(0);
  ASSERT_EQ(Run(), 0);
  const std::string launcher = Read(Launcher());
  const std::string program = (prefix_ / "bin/veridan").string();
  // %F stays outside the quotes; inside them it would not be expanded as a field code.
  EXPECT_NE(launcher.find("Exec=\"" + program + "\" %F\n"), std::string::npos) << launcher;
  // Path is a plain value and not a command line, so the space in the prefix needs no quotes here.
  EXPECT_NE(launcher.find("Path=" + (prefix_ / "bin").string() + "\n"), std::string::npos);
  // The prefix is not an XDG data folder, so the icon is named by its path.
  EXPECT_NE(launcher.find("Icon=" + prefix_.string() +
                          "/share/icons/hicolor/scalable/apps/org.veridan.Veridan.svg\n"),
            std::string::npos);
  // The action starts the same program, its other keys unchanged.
  EXPECT_NE(
      launcher.find("[Desktop Action Simulator]\nName=Simulator\nExec=env KVD_SIM=halogen \"" +
                    program + "\"\n"),
      std::string::npos)
      << launcher;
  // The search starts at the action group, so this shows that Path was added to the main group
  // only.
  EXPECT_EQ(launcher.find("Path=", launcher.find("[Desktop Action")), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(Launcher().c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // Comparing the whole log shows that gio ran exactly once, with the launcher's final path.
  EXPECT_EQ(Read(root_ / "gio.log"), "set " + Launcher().string() + " metadata::trusted true\n");
  EXPECT_NE(out_.str().find("Desktop launcher: " + Launcher().string()), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(SetupTest, MissingOrFailingGioLeavesTheLauncherInPlace) {
  // -1 stands for no gio on PATH, 3 for one that exits with an error. Marking the launcher as
  // trusted is optional, so neither case may change the exit code or print anything.
  for (int gio : {-1, 3}) {
    fs::remove_all(root_ / "bin");
    if (gio >= 0) FakeGio(gio);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(fs::exists(Launcher())) << gio;
    EXPECT_EQ(err_.str(), "") << gio;
  }
}

TEST_F(SetupTest, ReplacesAnOldLauncherButNeverWhatItCannotRemove) {
  Write(Launcher(), "old launcher\n");
  ASSERT_EQ(Run(), 0);
  EXPECT_NE(Read(Launcher()).find("[Desktop Entry]"), std::string::npos);

  // A non-empty folder of that name cannot be removed: it stays as it was, silently.
  fs::remove(Launcher());
  Write(Launcher() / "keep.txt", "mine\n");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Read(Launcher() / "keep.txt"), "mine\n");
  // A launcher that was not written must not be announced either.
  EXPECT_EQ(out_.str().find("Desktop launcher"), std::string::npos);
  EXPECT_EQ(err_.str(), "");

  // With --verbose the failed step is logged.
  Options verbose;
  verbose.verbose = true;
  ASSERT_EQ(Run(verbose), 0);
  EXPECT_NE(err_.str().find("no launcher at " + Launcher().string()), std::string::npos);
}

TEST_F(SetupTest, WithoutADesktopFolderOrMenuEntryTheOtherStepsStillRun) {
  fs::remove_all(home_ / "Desktop");
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(home_ / "Desktop")) << "a missing desktop is not created";
  EXPECT_TRUE(fs::exists(home_ / ".local/share/veridan/General.hlp"));

  // The desktop folder is put back so that the missing menu entry, the launcher's template, is the
  // only reason left for having no launcher.
  fs::create_directories(home_ / "Desktop");
  fs::remove(prefix_ / "share/applications/org.veridan.Veridan.desktop");
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(Launcher()));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(SetupTest, SeedsTheInstallFolderWithoutReplacingTheUsersFiles) {
  const fs::path install = root_ / "inst";
  // One of the two shipped files already exists with other content, so the run must skip it, copy
  // only KVCIE.DAT and count 1 file.
  Write(install / "General.hlp", "edited by the user\n");
  Options options;
  options.installDir = install.string();
  ASSERT_EQ(Run(options), 0);
  EXPECT_EQ(Read(install / "General.hlp"), "edited by the user\n");
  EXPECT_EQ(Read(install / "KVCIE.DAT"), "shipped table\n");
  EXPECT_NE(out_.str().find("Install folder: " + install.string() + " (1 file added)"),
            std::string::npos);

  // Without the option the folder follows VERIDAN_HOME, then XDG_DATA_HOME.
  EXPECT_EQ(InstallFolder(env_, ""), home_ / ".local/share/veridan");
  env_.vars["XDG_DATA_HOME"] = (root_ / "data").string();
  EXPECT_EQ(InstallFolder(env_, ""), root_ / "data/veridan");
  env_.vars["VERIDAN_HOME"] = (root_ / "vh").string();
  EXPECT_EQ(InstallFolder(env_, ""), root_ / "vh");
}

TEST_F(SetupTest, MissingUdevRuleIsTheOneReportedProblem) {
  fs::remove_all(root_ / "rules");
  fs::remove_all(home_ / "Desktop");  // a silent failure beside it
  ASSERT_EQ(Run(), 0);
  const std::string err = err_.str();
  EXPECT_NE(err.find("the udev rule 60-veridan.rules is not installed"), std::string::npos);
  // The message names the rule file below the prefix, so the user learns which file to install.
  EXPECT_NE(err.find((prefix_ / "lib/udev/rules.d/60-veridan.rules").string()), std::string::npos);
  // One newline means one message: the missing desktop folder adds none, and the exit code stays
  // 0.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // The files are still handled.
  EXPECT_TRUE(fs::exists(home_ / ".local/share/veridan/KVCIE.DAT"));
}

// Desktops look for menu entries in the XDG data folders. The default prefix is not among them, so
// the user's own applications folder gets an entry that points to the program.
TEST_F(SetupTest, AMenuEntryOnlyForAnInstallationOutsideTheDataFolders) {
  ASSERT_EQ(Run(), 0);
  const fs::path menu = home_ / ".local/share/applications/org.veridan.Veridan.desktop";
  ASSERT_TRUE(fs::exists(menu));
  EXPECT_NE(Read(menu).find("Exec=\"" + (prefix_ / "bin/veridan").string()), std::string::npos);

  // The entry from the first run would otherwise still exist and hide whether the second run wrote
  // one.
  fs::remove(menu);
  // With prefix/share listed, the shipped entry is already visible, and a second one would only
  // duplicate it.
  env_.vars["XDG_DATA_DIRS"] = "/usr/share:" + (prefix_ / "share").string();
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(menu));
  // The themed icon name stays when the theme can find it.
  EXPECT_NE(Read(Launcher()).find("Icon=org.veridan.Veridan\n"), std::string::npos);
}

TEST_F(SetupTest, OnceRunsOnlyTheFirstTime) {
  Options once;
  once.once = true;
  ASSERT_EQ(Run(once), 0);
  ASSERT_TRUE(fs::exists(Launcher()));
  // Deleting the launcher makes a repeated run visible: if the setup did its work again, the file
  // would be back.
  fs::remove(Launcher());
  ASSERT_EQ(Run(once), 0);
  EXPECT_FALSE(fs::exists(Launcher()));
  EXPECT_EQ(out_.str(), "");
  // The record of the first run affects only calls with once set; the default options ignore it.
  ASSERT_EQ(Run(), 0) << "without --once it runs again";
  EXPECT_TRUE(fs::exists(Launcher()));
}

}  // namespace
