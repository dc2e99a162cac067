// The user's copy of the package: made at the first start, brought up to
// date when the package changes, the user's own files and the files the
// user replaced kept, copies cut short repaired, no link followed.
#include "kubarix/user_machine.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "kubarix/package_stamp.h"
#include "platform/host/folder_lock.h"
#include "platform/host/hidden_names.h"
#include "platform/host/own_folder.h"
#include "platform/host/unique_fd.h"
#include "tests/support/test_files.h"

namespace kx::launcher {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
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
    data_ = tmp_ / "data";
    copy_ = data_ / "A";
    stampFile_ = data_ / "package-stamp";
  }
  void TearDown() override { fs::remove_all(tmp_); }

  CopyOutcome Refresh(const std::string& version = "1.0.0") {
    const OwnFolder data = OpenOwnFolder(data_, "XDG_DATA_HOME");
    return UpdatePackageCopy(package_, data.fd.get(), data.path, PackageStamp(package_, version));
  }
  bool Update(const std::string& version = "1.0.0") { return Refresh(version).copied; }

  fs::path tmp_, package_, data_, copy_, stampFile_;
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

TEST_F(UserMachineTest, LinksInTheCopyAreNeitherFollowedNorReplaced) {
  fs::create_directories(copy_);
  WriteFile(tmp_ / "victim", "precious");
  fs::create_symlink(tmp_ / "victim", copy_ / "KUBAHOME.EXE");
  // Leftover temporary names and a stamp that are links too.
  fs::create_symlink(tmp_ / "victim", copy_ / ".KUBARIX.DOK.kubarix-new");
  fs::create_symlink(tmp_ / "victim", data_ / ".package-stamp.kubarix-1-0");
  fs::create_symlink(tmp_ / "victim", stampFile_);
  const CopyOutcome outcome = Refresh();
  EXPECT_TRUE(outcome.copied);
  EXPECT_EQ(outcome.kept, std::vector<std::string>{"KUBAHOME.EXE"});
  EXPECT_EQ(ReadFile(tmp_ / "victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(copy_ / "KUBAHOME.EXE"));
  EXPECT_EQ(ReadFile(copy_ / "KUBARIX.DOK"), "document v1");
  EXPECT_FALSE(fs::is_symlink(stampFile_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(copy_ / ".KUBARIX.DOK.kubarix-new")));
}

// A program killed outright between naming its new file and renaming it
// over the old one leaves a hidden ".kx-" name: the next start removes it,
// but never the name of a file a living writer still holds.
TEST_F(UserMachineTest, HiddenNamesOfKilledWritersGoAndThoseInUseStay) {
  ASSERT_TRUE(Update());
  fs::create_hard_link(copy_ / "WALHALLA.DAT", copy_ / ".kx-abcdefghijkl");
  WriteFile(copy_ / ".kx-mnopqrstuvwx", "being written");
  const UniqueFd writer(::open((copy_ / ".kx-mnopqrstuvwx").c_str(), O_RDONLY | O_CLOEXEC));
  MarkBeingWritten(writer.get());
  Refresh();
  EXPECT_FALSE(fs::exists(copy_ / ".kx-abcdefghijkl"));
  EXPECT_TRUE(fs::exists(copy_ / ".kx-mnopqrstuvwx"));
  EXPECT_EQ(ReadFile(copy_ / "WALHALLA.DAT"), "seed hall");
}

// The first hall of fame is put in under the lock that a game saving its
// result holds: a game's file made meanwhile is never replaced by it.
TEST_F(UserMachineTest, TheHallOfFameIsSeededOnlyUnderTheGamesLock) {
  ASSERT_TRUE(Update());
  fs::remove(copy_ / "WALHALLA.DAT");
  const UniqueFd folder(::open(copy_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  FolderLock game = FolderLock::Take(folder.get(), 0ms);
  ASSERT_TRUE(game.Held());
  std::thread start([&] { Refresh(); });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(copy_ / "WALHALLA.DAT")) << "seeded while a game held the lock";
  WriteFile(copy_ / "WALHALLA.DAT", "the game's");
  game.Release();
  start.join();
  EXPECT_EQ(ReadFile(copy_ / "WALHALLA.DAT"), "the game's");
}

TEST_F(UserMachineTest, ACopyFolderThatIsALinkIsRefused) {
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directories(copy_.parent_path());
  fs::create_directory_symlink(tmp_ / "elsewhere", copy_);
  try {
    Refresh();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(copy_.string()));
  }
  EXPECT_TRUE(fs::is_empty(tmp_ / "elsewhere"));
}

// The user's own game, or a program the user changed, stays where the
// package brings a file of that name; deleting it brings ours back.
TEST_F(UserMachineTest, FilesTheUserPutThereOrChangedStay) {
  fs::create_directories(copy_);
  WriteFile(copy_ / "KUBARIX.EXE", "MZ my own game");
  ASSERT_TRUE(Update());
  WriteFile(copy_ / "KUBARIX.DOK", "my notes");
  WriteFile(package_ / "KUBARIX.EXE", "MZ the package's game");
  WriteFile(package_ / "KUBARIX.DOK", "document v2");
  WriteFile(package_ / "KUBAHOME.EXE", "menu v2");

  const CopyOutcome outcome = Refresh("1.0.1");
  EXPECT_EQ(outcome.kept, (std::vector<std::string>{"KUBARIX.DOK", "KUBARIX.EXE"}));
  EXPECT_EQ(ReadFile(copy_ / "KUBARIX.EXE"), "MZ my own game");
  EXPECT_EQ(ReadFile(copy_ / "KUBARIX.DOK"), "my notes");
  EXPECT_EQ(ReadFile(copy_ / "KUBAHOME.EXE"), "menu v2");
  // Still the user's at the next start, though nothing changed.
  EXPECT_FALSE(Update("1.0.1"));
  EXPECT_EQ(ReadFile(copy_ / "KUBARIX.EXE"), "MZ my own game");

  fs::remove(copy_ / "KUBARIX.EXE");
  EXPECT_TRUE(Update("1.0.1"));
  EXPECT_EQ(ReadFile(copy_ / "KUBARIX.EXE"), "MZ the package's game");
  // From now on it is ours again and follows the package.
  WriteFile(package_ / "KUBARIX.EXE", "MZ the package's game v3");
  EXPECT_TRUE(Update("1.0.2"));
  EXPECT_EQ(ReadFile(copy_ / "KUBARIX.EXE"), "MZ the package's game v3");
}

TEST_F(UserMachineTest, AGameUnderAnotherCaseIsTheUsers) {
  fs::create_directories(copy_);
  WriteFile(copy_ / "kubarix.exe", "MZ mine");
  WriteFile(package_ / "KUBARIX.EXE", "MZ ours");
  EXPECT_EQ(Refresh().kept, std::vector<std::string>{"KUBARIX.EXE"});
  EXPECT_FALSE(fs::exists(copy_ / "KUBARIX.EXE"));
  EXPECT_EQ(ReadFile(copy_ / "kubarix.exe"), "MZ mine");
}

// A copy cut short (by a start killed while an older kubarix wrote it, or a
// machine that went off) is a part of the package's file: it is copied
// again. A file only touched is not.
TEST_F(UserMachineTest, CopiesCutShortAreRepairedTouchedOnesStay) {
  const std::string big(300000, 'x');
  WriteFile(package_ / "COMMAND.COM", big);
  ASSERT_TRUE(Update());
  for (const std::size_t size : {std::size_t{0}, std::size_t{65536}, big.size() - 1}) {
    WriteFile(copy_ / "COMMAND.COM", big.substr(0, size));
    EXPECT_TRUE(Update()) << size;
    EXPECT_EQ(ReadFile(copy_ / "COMMAND.COM"), big) << size;
  }
  // Same bytes, another time: hashed once, ours, and not copied.
  const fs::file_time_type later = fs::last_write_time(copy_ / "COMMAND.COM") + 1h;
  fs::last_write_time(copy_ / "COMMAND.COM", later);
  EXPECT_FALSE(Update());
  EXPECT_EQ(fs::last_write_time(copy_ / "COMMAND.COM"), later);
  // The stamp of an older kubarix (names, sizes and times, no hashes): the
  // files it lists were its own and are brought up to date.
  WriteFile(copy_ / "KUBAHOME.EXE", "menu v0");
  WriteFile(stampFile_, "kubarix 0.9.0\n" + package_.string() + "\nKUBAHOME.EXE 7 1.0\n");
  EXPECT_TRUE(Update());
  EXPECT_EQ(ReadFile(copy_ / "KUBAHOME.EXE"), "menu v1");
}

TEST_F(UserMachineTest, StampRecordsSizeTimeAndHashOfEachCopy) {
  ASSERT_TRUE(Update());
  const PackageStampFile stamp = ParseStamp(ReadFile(stampFile_));
  ASSERT_TRUE(stamp.copies.contains("KUBAHOME.EXE"));
  const CopyRecord& record = stamp.copies.at("KUBAHOME.EXE");
  EXPECT_EQ(record.size, 7);
  Fnv1a64 hash;
  hash.Add("menu v1", 7);
  EXPECT_EQ(record.hash, hash.value());
  // The user's seeded hall of fame is not recorded: it is never replaced.
  EXPECT_FALSE(stamp.copies.contains("WALHALLA.DAT"));
  EXPECT_EQ(ParseStamp(FormatStamp(stamp)).copies.size(), stamp.copies.size());
  // The FNV-1a test vectors.
  Fnv1a64 empty;
  EXPECT_EQ(empty.value(), 0xcbf29ce484222325ull);
  Fnv1a64 a;
  a.Add("a", 1);
  EXPECT_EQ(a.value(), 0xaf63dc4c8601ec8cull);
}

}  // namespace
}  // namespace kx::launcher
