// INI semantics of the settings file and its crash-safe writing.
#include "common/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "common/atomic_file.h"

namespace veridan::common {
namespace {

// Checks how IniFile reads typed values and falls back to defaults, and that Save either replaces
// the file whole or leaves it alone. Each test gets its own folder, puts an INI text there with
// Write, then compares what an IniFile reads or saves with values chosen by hand. Failures and
// crashes are staged through a hook that runs between writing the temporary file and renaming it.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ini_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Without shuffling the seed is 0, so the folder name repeats from run to run; a run that died
    // before TearDown would otherwise leave its files to this one.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The hook lives outside the fixture and may hold references to a test's locals, so it must be
    // gone before another test saves.
    SetBeforeRenameHookForTesting(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Binary mode keeps the line ends exactly as given. The unnamed stream closes at the end of its
  // statement, so the text is on disk before the path is returned.
  std::filesystem::path Write(const std::string& text) {
    const auto p = dir_ / "kv.ini";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(IniFileTest, IntegersOutsideThirtyTwoBits) {
  // A decimal value that is no 32-bit number is unreadable (default), never its low bits;
  // a hexadecimal pattern of 32 bits is kept as Windows keeps it.
  const IniFile ini(
      Write("[S]\r\nbig=3000000000\r\nneg=-2147483649\r\nmax=2147483647\r\n"
            "min=-2147483648\r\nhexall=0xFFFFFFFF\r\nhexbig=0x100000000\r\n"));
  // The low 32 bits would read as -1294967296; the default 1000 shows they were not used.
  EXPECT_EQ(ini.ReadInteger("S", "big", 1000), 1000);
  EXPECT_EQ(ini.ReadInteger("S", "neg", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "max", 0), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(ini.ReadInteger("S", "min", 0), -2147483647 - 1);
  EXPECT_EQ(ini.ReadInteger("S", "hexall", 0), -1);
  // 0x100000000 needs 33 bits, so it is refused like an oversized decimal.
  EXPECT_EQ(ini.ReadInteger("S", "hexbig", 7), 7);
}

TEST_F(IniFileTest, NamesAreCaseInsensitiveAndValuesTyped) {
  const IniFile ini(
      Write("[SETUP]\r\nchan1=5\r\nHex=0x10\r\nWord=abc\r\nflag=2\r\n"
            "f=1.25\r\nbadf=1,25\r\n[setup]\r\nextra=1\r\n"));
  EXPECT_EQ(ini.ReadInteger("Setup", "Chan1", 0), 5);
  EXPECT_EQ(ini.ReadInteger("setup", "HEX", 0), 16);
  EXPECT_EQ(ini.ReadInteger("Setup", "Word", 77), 77);  // not a number: default
  EXPECT_EQ(ini.ReadInteger("Setup", "missing", 9), 9);
  EXPECT_TRUE(ini.ReadBool("Setup", "flag", false));  // any non-zero number is true
  EXPECT_FALSE(ini.ReadBool("Setup", "Word", false));
  EXPECT_EQ(ini.ReadInteger("Setup", "extra", 0), 1);  // both spellings are one section
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Setup", "f", "0"), 1.25);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Setup", "missing", "200.0"), 200.0);
  // A malformed float throws, where a malformed integer such as abc above quietly gives the
  // default.
  EXPECT_THROW(ini.ReadFloat("Setup", "badf", "0"), ConversionError);
}

TEST_F(IniFileTest, MissingFileReadsAsDefaultsAndSaveKeepsOtherKeys) {
  IniFile fresh(dir_ / "none.ini");
  EXPECT_EQ(fresh.ReadInteger("A", "b", 3), 3);

  const auto path = Write("; comment\n[Keep]\nUser=me\n[Setup]\nOld=1\n");
  IniFile ini(path);
  // The spelling differs from the file's [Setup] and Old, so this must change the existing entry;
  // the search for Old=1 below would catch a stale one left beside it.
  ini.WriteInteger("setup", "old", 2);
  ini.WriteString("New", "Key", "  spaced ");
  ini.Save();
  const IniFile back(path);
  EXPECT_EQ(back.ReadString("Keep", "User", ""), "me");
  EXPECT_EQ(back.ReadInteger("Setup", "Old", 0), 2);
  EXPECT_EQ(back.ReadString("New", "Key", ""), "spaced");
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The input had bare line feeds, so a CRLF found here was written by Save.
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Old=1"), std::string::npos);
}

TEST_F(IniFileTest, FailedSaveLeavesTheOldFileWhole) {
  const std::string original = "[Setup]\r\nDsf1=30\r\n";
  const auto path = Write(original);
  IniFile ini(path);
  ini.WriteInteger("Setup", "Dsf1", 45);
  SetBeforeRenameHookForTesting(
      [](const std::filesystem::path&) { throw std::runtime_error("disk full"); });
  EXPECT_THROW(ini.Save(), std::runtime_error);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), original);
  // No temporary file is left behind either.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// A save that changes nothing leaves the file as it is (same file, no write, so no failure on
// a full disk); writing the value it already holds is no change; another value is written.
TEST_F(IniFileTest, SavingUnchangedSettingsWritesNothing) {
  const auto path = Write("[Setup]\r\nDsf1=30\r\n");
  // A rename puts a new inode behind the name, while an untouched file keeps its own.
  const auto inode = [&] {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
  };
  const auto before = inode();
  int writes = 0;
  SetBeforeRenameHookForTesting([&](const std::filesystem::path&) { ++writes; });
  IniFile ini(path);
  ini.WriteInteger("Setup", "Dsf1", 30);
  EXPECT_NO_THROW(ini.Save());
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(inode(), before);
  ini.WriteInteger("Setup", "Dsf1", 31);
  ini.Save();
  EXPECT_EQ(writes, 1);
  // Old and temporary file exist side by side until the rename, so their inodes must differ.
  EXPECT_NE(inode(), before);
  EXPECT_EQ(IniFile(path).ReadInteger("Setup", "Dsf1", 0), 31);
}

TEST_F(IniFileTest, CrashBeforeRenameLeavesTheOldFileWhole) {
  const std::string original = "[Setup]\r\nDsf1=30\r\n";
  const auto path = Write(original);
  // The block runs in a child process, so its hook and its exit do not reach this one; code 3
  // shows that the hook was reached.
  EXPECT_EXIT(
      {
        IniFile ini(path);
        ini.WriteInteger("Setup", "Dsf1", 45);
        SetBeforeRenameHookForTesting([](const std::filesystem::path&) { std::_Exit(3); });
        ini.Save();
      },
      ::testing::ExitedWithCode(3), "");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), original);
}

}  // namespace

TEST_F(IniFileTest, StaleTemporaryFilesOfKilledSavesAreRemovedAndNothingElse) {
  const auto put = [&](const std::string& name) {
    std::ofstream(dir_ / name) << "x";
    return dir_ / name;
  };
  const auto stale = put(".kv.ini.tmp123456");
  const auto fresh = put(".run.SSM.tmp42");
  const auto others = {put("kv.ini"), put(".kv.ini.tmp12x"), put("a.tmp123"), put(".hidden"),
                       put(".kv.ini.tmp1234567")};
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const auto& p : {stale}) std::filesystem::last_write_time(p, old);
  // The near misses are aged too, so only their names can save them: 12x after .tmp, no leading
  // dot, no .tmp part, or seven digits where the removed file has six.
  for (const auto& p : others) std::filesystem::last_write_time(p, old);
  EXPECT_EQ(RemoveStaleTemporaryFiles(dir_), 1);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh));  // a save running right now keeps its file
  for (const auto& p : others) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  // The names WriteFileAtomic really uses match the pattern.
  SetBeforeRenameHookForTesting([](const std::filesystem::path& tmp) {
    EXPECT_TRUE(IsOwnTemporaryFileName(tmp.filename().string())) << tmp;
  });
  // The expectation in the hook is checked during this call.
  WriteFileAtomic(dir_ / "kv.ini", "[A]\r\n");
}

}  // namespace veridan::common
