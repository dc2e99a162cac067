// The user's copy of the package: made at the first start, brought up to
// date when the package changes, the user's own files kept, no link
// followed.
#include "kubarix/user_machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace kx::launcher {
namespace {
namespace fs = std::filesystem;
using kx::testing::ReadFile;
using kx::testing::WriteFile;

class UserMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = kx::testing::MakeTempFolder("kx-machine");
    package_ = tmp_ / "lib" / "games" / "kubarix";
    fs::create_directories(package_);
    fs::create_directories(tmp_ / "bin");
    fs::create_directories(tmp_ / "games");
    WriteFile(package_ / "KUBAHOME.EXE", "menu v1");
    ::chmod((package_ / "KUBAHOME.EXE").c_str(), 0755);
    WriteFile(package_ / "COMMAND.COM", "interpreter v1");
    ::chmod((package_ / "COMMAND.COM").c_str(), 0755);
    WriteFile(package_ / "KUBARIX.DOK", "document v1");
    WriteFile(package_ / "WALHALLA.DAT", "seed hall");
    copy_ = tmp_ / "data" / "A";
    stampFile_ = tmp_ / "data" / "package-stamp";
  }
  void TearDown() override { fs::remove_all(tmp_); }

  bool Update(const std::string& version = "1.0.0") {
    return UpdatePackageCopy(package_, copy_, stampFile_, PackageStamp(package_, version));
  }

  fs::path tmp_, package_, copy_, stampFile_;
};

// The command lies in bin/ (cmake --install) or games/ (the Debian
// package), both beside lib/, or in the build tree's bin/.
TEST_F(UserMachineTest, FindsThePackageInstalledOrInTheBuildTree) {
  EXPECT_EQ(FindPackage(tmp_ / "bin", "../lib/games/kubarix"), package_);
  EXPECT_EQ(FindPackage(tmp_ / "games", "../lib/games/kubarix"), package_);
  fs::create_directories(tmp_ / "build" / "bin");
  fs::create_directories(tmp_ / "build" / "package");
  WriteFile(tmp_ / "build" / "package" / "KUBAHOME.EXE", "x");
  EXPECT_EQ(FindPackage(tmp_ / "build" / "bin", "../lib/games/kubarix"),
            tmp_ / "build" / "package");
  EXPECT_EQ(FindPackage(tmp_ / "lib" / "games", "../lib/games/kubarix"), fs::path());
}

TEST_F(UserMachineTest, FirstStartCopiesThePackageRunnable) {
  EXPECT_TRUE(Update());
  EXPECT_EQ(kx::testing::Names(copy_), (std::vector<std::string>{"COMMAND.COM", "KUBAHOME.EXE",
                                                                 "KUBARIX.DOK", "WALHALLA.DAT"}));
  EXPECT_EQ(ReadFile(copy_ / "KUBAHOME.EXE"), "menu v1");
  EXPECT_EQ(ReadFile(copy_ / "WALHALLA.DAT"), "seed hall");
  EXPECT_EQ(fs::status(copy_ / "KUBAHOME.EXE").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // Nothing changed: nothing is copied again.
  EXPECT_FALSE(Update());
}

TEST_F(UserMachineTest, NewerPackageIsBroughtInAndTheUsersFilesStay) {
  ASSERT_TRUE(Update());
  WriteFile(copy_ / "KUBARIX.CFG", std::string("\x4B\x01\x4D\x01", 4));
  WriteFile(copy_ / "WALHALLA.DAT", "my own hall");
  WriteFile(copy_ / "walhalla.txt", "my listing");
  // The package brings files of those names too: they are not taken.
  WriteFile(package_ / "KUBARIX.CFG", "package cfg");
  WriteFile(package_ / "WALHALLA.TXT", "package listing");
  WriteFile(package_ / "WALHALLA.DAT", "new seed");
  WriteFile(package_ / "KUBAHOME.EXE", "menu v2, longer");
  WriteFile(package_ / "LESEN.COM", "viewer");

  EXPECT_TRUE(Update("1.0.1"));
  EXPECT_EQ(ReadFile(copy_ / "KUBAHOME.EXE"), "menu v2, longer");
  EXPECT_EQ(ReadFile(copy_ / "LESEN.COM"), "viewer");
  EXPECT_EQ(ReadFile(copy_ / "KUBARIX.CFG"), std::string("\x4B\x01\x4D\x01", 4));
  EXPECT_EQ(ReadFile(copy_ / "WALHALLA.DAT"), "my own hall");
  EXPECT_EQ(ReadFile(copy_ / "walhalla.txt"), "my listing");
  EXPECT_FALSE(fs::exists(copy_ / "WALHALLA.TXT"));
  // No temporary file is left.
  EXPECT_EQ(kx::testing::Names(copy_),
            (std::vector<std::string>{"COMMAND.COM", "KUBAHOME.EXE", "KUBARIX.CFG", "KUBARIX.DOK",
                                      "LESEN.COM", "WALHALLA.DAT", "walhalla.txt"}));
}

TEST_F(UserMachineTest, AHallOfFameUnderAnotherCaseIsNotSeededAgain) {
  fs::create_directories(copy_);
  WriteFile(copy_ / "Walhalla.Dat", "mine");
  ASSERT_TRUE(Update());
  EXPECT_FALSE(fs::exists(copy_ / "WALHALLA.DAT"));
  EXPECT_EQ(ReadFile(copy_ / "Walhalla.Dat"), "mine");
}

TEST_F(UserMachineTest, AProgramTakenAwayIsRepaired) {
  ASSERT_TRUE(Update());
  fs::remove(copy_ / "COMMAND.COM");
  EXPECT_TRUE(Update());
  EXPECT_EQ(ReadFile(copy_ / "COMMAND.COM"), "interpreter v1");
}

TEST_F(UserMachineTest, LinksInTheCopyAreReplacedNotFollowed) {
  fs::create_directories(copy_);
  WriteFile(tmp_ / "victim", "precious");
  fs::create_symlink(tmp_ / "victim", copy_ / "KUBAHOME.EXE");
  // A leftover temporary name that is a link too.
  fs::create_symlink(tmp_ / "victim", copy_ / ".KUBARIX.DOK.kubarix-new");
  ASSERT_TRUE(Update());
  EXPECT_EQ(ReadFile(tmp_ / "victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(copy_ / "KUBAHOME.EXE"));
  EXPECT_EQ(ReadFile(copy_ / "KUBAHOME.EXE"), "menu v1");
  EXPECT_EQ(ReadFile(copy_ / "KUBARIX.DOK"), "document v1");
}

TEST_F(UserMachineTest, ACopyFolderThatIsALinkIsRefused) {
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directories(copy_.parent_path());
  fs::create_directory_symlink(tmp_ / "elsewhere", copy_);
  try {
    Update();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(copy_.string()));
  }
  EXPECT_TRUE(fs::is_empty(tmp_ / "elsewhere"));
}

}  // namespace
}  // namespace kx::launcher
