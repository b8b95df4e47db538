// Linux forms of the original's folders.
#include "core/platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "common/install_dir.h"

namespace veridan::platform {
namespace {

namespace fs = std::filesystem;

// Each test builds a small folder tree with Put, calls the path functions on it and compares the
// returned paths or, through Get, the file contents. The tree lies in a temporary folder named
// after the running test and is removed before and after it. Environment variables outlive a test,
// so the tests set or clear those they depend on before the calls.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("paths_test_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Files left by a run that was broken off would otherwise be found by the lookups.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  static void Put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // next call reads it.
    std::ofstream(p) << text;
  }
  static std::string Get(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path root_;
};

TEST_F(PathsTest, SeedingCopiesOnlyMissingFiles) {
  Put(root_ / "share/kv-new.ini", "template");
  Put(root_ / "share/help/General.hlp", "help");
  Put(root_ / "home/kv-new.ini", "user edited");
  const auto copied = SeedInstallFolder(root_ / "home", root_ / "share");
  // The returned paths are relative to the folders, and kv-new.ini is absent because home already
  // had it.
  EXPECT_EQ(copied, std::vector<fs::path>{fs::path("help/General.hlp")});
  EXPECT_EQ(Get(root_ / "home/kv-new.ini"), "user edited");
  EXPECT_EQ(Get(root_ / "home/help/General.hlp"), "help");
  EXPECT_TRUE(SeedInstallFolder(root_ / "home", root_ / "share").empty());
}

TEST_F(PathsTest, CaseInsensitiveLookupPrefersExactSpelling) {
  Put(root_ / "Spec1.TSS", "a");
  EXPECT_EQ(FindFileCaseInsensitive(root_, "spec1.tss"), root_ / "Spec1.TSS");
  EXPECT_FALSE(FindFileCaseInsensitive(root_, "spec2.tss").has_value());
  EXPECT_EQ(ResolveFile(root_, "KVDark1"), root_ / "KVDark1");  // new files keep the given name
  // The same call as before now finds a file differing only in case and returns the spelling on
  // disk.
  Put(root_ / "kvdark1", "b");
  EXPECT_EQ(ResolveFile(root_, "KVDark1"), root_ / "kvdark1");
}

TEST_F(PathsTest, EnvironmentDecidesFolders) {
  setenv("VERIDAN_HOME", (root_ / "inst").c_str(), 1);
  EXPECT_EQ(common::ResolveInstallDir(), root_ / "inst");
  // VERIDAN_HOME is still set here, so this shows that the argument wins over it.
  EXPECT_EQ(common::ResolveInstallDir("/explicit"), fs::path("/explicit"));
  unsetenv("VERIDAN_HOME");
  setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
  EXPECT_EQ(common::ResolveInstallDir(), root_ / "xdg" / "veridan");
  unsetenv("XDG_DATA_HOME");

  setenv("VERIDAN_ROOT", root_.c_str(), 1);
  EXPECT_EQ(DriveRootFolder("TessaroDat"), root_ / "TessaroDat");
  unsetenv("VERIDAN_ROOT");

  // With this variable unset the answer must come from user-dirs.dirs or, while that file does not
  // exist, from HOME.
  unsetenv("XDG_DESKTOP_DIR");
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  EXPECT_EQ(DesktopDir(), root_ / "Desktop");
  Put(root_ / "cfg/user-dirs.dirs", "# x\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(DesktopDir(), root_ / "Schreibtisch");
}

TEST_F(PathsTest, DesktopFolderReadsTheUserDirsLineAsTheSetUpHelperDoes) {
  // The data folder goes to the desktop the launcher goes to: escapes are undone, and lines
  // the file may not hold (a relative path, $HOME glued to a name) leave the default.
  unsetenv("XDG_DESKTOP_DIR");
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "cfg").c_str(), 1);
  const struct {
    const char* line;
    fs::path expected;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/My\\ Desk\"", root_ / "My Desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"", root_ / "a\"b"},
      {"XDG_DESKTOP_DIR=\"Desk\"", root_ / "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOMEDesk\"", root_ / "Desktop"},
      {"XDG_DESKTOP_DIR=\"/srv/desk top\"", "/srv/desk top"},
  };
  for (const auto& c : cases) {
    // Each write replaces the file, so a case sees its own line alone.
    Put(root_ / "cfg/user-dirs.dirs", std::string(c.line) + "\n");
    EXPECT_EQ(DesktopDir(), c.expected) << c.line;
  }
}

}  // namespace
}  // namespace veridan::platform
