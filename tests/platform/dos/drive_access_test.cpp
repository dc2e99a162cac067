// The current directory as the folder itself, names that fold to one DOS
// name, and files replaced whole: long names, folders that take no new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_launcher.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::Names;
using kx::testing::NoLauncher;
using kx::testing::ReadFile;
using kx::testing::ScopedOrdinaryUser;
using kx::testing::WriteFile;

class DriveAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    c_ = MakeTempFolder("drive-access");
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(c_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(c_);
  }
  DriveTable Drives() const {
    DriveTable t;
    t.roots[2] = c_;
    return t;
  }

  fs::path oldCwd_;
  fs::path c_;
  NoLauncher launcher_;
};

// A file in a DOS folder, as the programs put it together.
std::string In(const std::string& dir, const char* name) {
  return dir.ends_with('\\') ? dir + name : dir + "\\" + name;
}

// Saves the way INSTALL and HEROSHOW do: by the path made of the current
// directory's DOS text and the file name.
void SaveLikeThePrograms(Dos& dos) {
  const std::string dir = dos.GetCurrentDir(67);
  RecordFile cfg = dos.CreateRecordFile(In(dir, "KUBARIX.CFG"), 13);
  const std::array<std::uint8_t, 13> record{'n', 'e', 'w'};
  cfg.WriteRecord(record);
  cfg.CloseFile();
  TextFile txt = dos.CreateTextFile(In(dir, "WALHALLA.TXT"));
  txt.WriteTextLine("new list");
  txt.CloseFile();
  // And by the bare name.
  TextFile bare = dos.CreateTextFile("BARE.TXT");
  bare.CloseFile();
}

struct Namesakes {
  const char* name;
  std::string start;  // the folder the program starts in
  std::string other;  // its namesake beside it
};

class NamesakeTest : public DriveAccessTest, public ::testing::WithParamInterface<Namesakes> {};

TEST_P(NamesakeTest, SavesGoIntoTheFolderThatIsCurrentNotItsNamesake) {
  const fs::path start = c_ / GetParam().start;
  const fs::path other = c_ / GetParam().other;
  fs::create_directories(start);
  fs::create_directories(other);
  WriteFile(other / "KUBARIX.CFG", "namesake's");
  WriteFile(other / "WALHALLA.TXT", "namesake's");
  Dos dos(Drives(), start, launcher_);
  SaveLikeThePrograms(dos);
  EXPECT_EQ(Names(start), (std::vector<std::string>{"BARE.TXT", "KUBARIX.CFG", "WALHALLA.TXT"}));
  EXPECT_EQ(ReadFile(start / "WALHALLA.TXT"), "new list\r\n");
  EXPECT_EQ(ReadFile(other / "KUBARIX.CFG"), "namesake's");
  EXPECT_EQ(ReadFile(other / "WALHALLA.TXT"), "namesake's");
  // Reading back by the same path finds the file just saved.
  RecordFile back = dos.OpenRecordFile(In(dos.GetCurrentDir(67), "KUBARIX.CFG"), 13, IoMode::kStop,
                                       Dos::Access::kRead);
  std::array<std::uint8_t, 13> record{};
  back.ReadRecord(record);
  EXPECT_EQ(record[0], 'n');
  // Changing to the folder by its own DOS text keeps it.
  dos.ChangeDir(dos.GetCurrentDir(67));
  EXPECT_EQ(fs::current_path(), start);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, NamesakeTest,
    ::testing::Values(Namesakes{"MixedCaseBesideUpper", "Games", "GAMES"},
                      Namesakes{"UpperBesideMixedCase", "GAMES", "Games"},
                      Namesakes{"UmlautLowerBesideUpper", "m\u00fcll", "M\u00fcll"},
                      Namesakes{"UmlautUpperBesideLower", "M\u00fcll", "m\u00fcll"},
                      Namesakes{"DeeperBelowNamesakes", "Games/KubaRix", "GAMES/KUBARIX"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriveAccessTest, ChildStartsInTheVeryFolderOfItsParent) {
  for (const char* name : {"Games", "GAMES"}) fs::create_directories(c_ / name);
  const fs::path out = c_ / "pwd.txt";
  WriteFile(c_ / "Games" / "CHILD.COM", "#!/bin/sh\npwd -P > " + out.string() + "\n");
  fs::permissions(c_ / "Games" / "CHILD.COM", fs::perms(0755));
  HostLauncher launcher;
  Dos dos(Drives(), c_ / "Games", launcher);
  dos.ChangeDir("C:\\");
  dos.ChangeDir("GAMES");  // by name: the exact one, GAMES
  dos.ChangeDir("C:\\");
  Dos again(Drives(), c_ / "Games", launcher);
  again.RunProgram("CHILD.COM", "");
  EXPECT_EQ(ReadFile(out), (c_ / "Games").string() + "\n");
  // A folder renamed while it is current stays current: it is the folder,
  // not its name.
  fs::rename(c_ / "Games", c_ / "Renamed");
  fs::create_directories(c_ / "Games");
  again.RunProgram(In(again.GetCurrentDir(67), "CHILD.COM"), "");
  EXPECT_EQ(ReadFile(out), (c_ / "Renamed").string() + "\n");
  TextFile t = again.CreateTextFile("WALHALLA.TXT");
  t.CloseFile();
  EXPECT_TRUE(fs::exists(c_ / "Renamed" / "WALHALLA.TXT"));
}

TEST_F(DriveAccessTest, NamesUpToTheHostsLimitAreSaved) {
  Dos dos(Drives(), c_, launcher_);
  for (const std::size_t length : {245u, 250u, 255u}) {
    const std::string name(length, 'N');
    WriteFile(c_ / name, "old");
    TextFile t = dos.CreateTextFile(name);
    t.WriteTextLine("new");
    t.CloseFile();
    EXPECT_EQ(ReadFile(c_ / name), "new\r\n") << length;
    fs::remove(c_ / name);
    // A new file gets the name DOS cut to 8 + 3 characters.
    TextFile fresh = dos.CreateTextFile(name);
    fresh.CloseFile();
    EXPECT_TRUE(fs::exists(c_ / "NNNNNNNN")) << length;
    fs::remove(c_ / "NNNNNNNN");
  }
  EXPECT_TRUE(Names(c_).empty());
}

TEST_F(DriveAccessTest, AFolderThatTakesNoNewFileHasAWritableFileWrittenInPlace) {
  const fs::path games = c_ / "games";
  fs::create_directories(games);
  fs::permissions(c_, fs::perms(0755));
  WriteFile(games / "KUBARIX.CFG", "an old configuration, longer than the new");
  WriteFile(games / "WALHALLA.TXT", "old list");
  WriteFile(games / "READONLY.TXT", "keep");
  fs::permissions(games / "KUBARIX.CFG", fs::perms(0666));
  fs::permissions(games / "WALHALLA.TXT", fs::perms(0666));
  fs::permissions(games / "READONLY.TXT", fs::perms(0444));
  fs::permissions(games, fs::perms(0555));
  Dos dos(Drives(), games, launcher_);
  {
    ScopedOrdinaryUser user;
    RecordFile cfg = dos.CreateRecordFile("KUBARIX.CFG", 13);
    const std::array<std::uint8_t, 13> record{'n', 'e', 'w'};
    cfg.WriteRecord(record);
    cfg.CloseFile();
    TextFile txt = dos.CreateTextFile("WALHALLA.TXT");
    txt.WriteTextLine("new list");
    txt.CloseFile();
    // A read-only file and a new name are refused as before.
    for (const char* refused : {"READONLY.TXT", "NEW.TXT"}) {
      TextFile t = dos.CreateTextFile(refused, IoMode::kResult);
      EXPECT_FALSE(t.IsOpen()) << refused;
      EXPECT_EQ(dos.LastIoResult(), 5) << refused;
    }
  }
  EXPECT_EQ(ReadFile(games / "KUBARIX.CFG"), std::string("new\0\0\0\0\0\0\0\0\0\0", 13));
  EXPECT_EQ(ReadFile(games / "WALHALLA.TXT"), "new list\r\n");
  EXPECT_EQ(ReadFile(games / "READONLY.TXT"), "keep");
  EXPECT_EQ(Names(games),
            (std::vector<std::string>{"KUBARIX.CFG", "READONLY.TXT", "WALHALLA.TXT"}));
}

TEST_F(DriveAccessTest, ReplacingLeavesNoOtherNameAndKeepsOrSetsTheMode) {
  Dos dos(Drives(), c_, launcher_);
  WriteFile(c_ / "OLD.TXT", "old");
  fs::permissions(c_ / "OLD.TXT", fs::perms(0604));
  const struct {
    const char* name;
    std::optional<unsigned> permissions;
    fs::perms want;
  } cases[] = {{"OLD.TXT", std::nullopt, fs::perms(0604)},
               {"OLD.TXT", 0751u, fs::perms(0751)},
               {"NEW.TXT", 0700u, fs::perms(0700)}};
  for (const auto& c : cases) {
    const std::vector<std::string> before = Names(c_);
    TextFile t = c.permissions ? dos.CreateFileWithPermissions(c.name, *c.permissions)
                               : dos.CreateTextFile(c.name);
    t.Write("x");
    EXPECT_EQ(Names(c_), before) << "the file being written has no name yet";
    t.CloseFile();
    EXPECT_EQ(fs::status(c_ / c.name).permissions(), c.want) << c.name;
  }
  EXPECT_EQ(Names(c_), (std::vector<std::string>{"NEW.TXT", "OLD.TXT"}));
}

}  // namespace
}  // namespace kx
