// RunProgram with a real DOSBox, headless: a DOS .COM of the tests' own gets
// its command tail and runs in the current directory of the current drive,
// and the emulator leaves nothing behind in the home or temporary folders;
// a link in a drive that leads outside it is neither read nor written by a
// DOS program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_emulator.h"
#include "platform/host/file_confinement.h"
#include "platform/host/program_search.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using testing::MakeTempFolder;
using testing::Names;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::WriteFile;

const fs::path kPrograms = KX_DOS_PROGRAMS_DIR;

class DosboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kPrograms / "TAIL.COM")) {
      GTEST_SKIP() << "nasm was not found when building: no DOS programs to run";
    }
    if (!FindOnPath("dosbox")) {
      GTEST_SKIP() << "dosbox is not installed (Debian package dosbox)";
    }
    oldCwd_ = fs::current_path();
    dir_ = MakeTempFolder("kx-dosbox");
    for (const char* sub : {"c/SUB", "d/DOCS", "home", "tmp"}) fs::create_directories(dir_ / sub);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    fs::current_path(oldCwd_);
    fs::remove_all(dir_);
  }

  fs::path oldCwd_;
  fs::path dir_;
};

class NoHostPrograms : public ProgramLauncher {
 public:
  void Run(const RunRequest& request) override {
    ADD_FAILURE() << request.dosPath << " went to the host";
  }
};

TEST_F(DosboxTest, RunsADosProgramWithItsTailWhereTheCurrentDirectoryIs) {
  ScopedEnv home("HOME", (dir_ / "home").string());
  ScopedEnv tmp("TMPDIR", (dir_ / "tmp").string());
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  fs::copy_file(kPrograms / "TAIL.COM", dir_ / "d" / "DOCS" / "TAIL.COM");
  DriveTable drives;
  drives.roots[2] = dir_ / "c";
  drives.roots[3] = dir_ / "d";
  NoHostPrograms host;
  Dos dos(drives, dir_ / "c" / "SUB", host);
  DosEmulator emulator(DosEmulatorSetting{});
  dos.SetDosProgramRunner(&emulator);

  // Started on D: from C:\SUB, the file lands in C:\SUB; "%" reaches the
  // program as it was written.
  dos.RunProgram("D:\\DOCS\\TAIL.COM", "KUBARIX.DOK 50% /X");

  EXPECT_EQ(ReadFile(dir_ / "c" / "SUB" / "TAIL.TXT"), " KUBARIX.DOK 50% /X");
  EXPECT_TRUE(Names(dir_ / "home").empty());
  EXPECT_TRUE(Names(dir_ / "tmp").empty());
}

// The test's stand-in for the game reads KUBARIX.CFG and writes place 1 of
// WALHALLA.DAT; either may be a link to a file outside the drive.
TEST_F(DosboxTest, LinksLeadingOutOfADriveAreNeitherReadNorWritten) {
  if (LandlockAbi() == 0) {
    GTEST_SKIP() << "this kernel offers no Landlock: links in the drives are not confined";
  }
  ScopedEnv home("HOME", (dir_ / "home").string());
  ScopedEnv tmp("TMPDIR", (dir_ / "tmp").string());
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  const fs::path game = dir_ / "c" / "SUB";
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  fs::copy_file(kPrograms / "KUBARIX.EXE", game / "KUBARIX.EXE");
  const std::string config("\x4B\x01\x4D\x01\x48\x01\x50\x01\x01\x01\x01\x02\x00", 13);
  const std::string hall(22 * 10, 'H');
  const struct {
    const char* what;
    bool configOutside;
    bool hallOutside;
  } cases[] = {
      {"both inside: the program writes its record", false, false},
      {"the configuration outside: it is not read", true, false},
      {"the hall of fame outside: it is not written", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"KUBARIX.CFG", "WALHALLA.DAT"}) fs::remove(game / name);
    WriteFile(outside / "config", config);
    WriteFile(outside / "hall", hall);
    if (c.configOutside) {
      fs::create_symlink(outside / "config", game / "KUBARIX.CFG");
    } else {
      WriteFile(game / "KUBARIX.CFG", config);
    }
    if (c.hallOutside) fs::create_symlink(outside / "hall", game / "WALHALLA.DAT");
    DriveTable drives;
    drives.roots[2] = dir_ / "c";
    NoHostPrograms host;
    Dos dos(drives, game, host);
    DosEmulator emulator(DosEmulatorSetting{});
    dos.SetDosProgramRunner(&emulator);

    dos.RunProgram("C:\\SUB\\KUBARIX.EXE", "");

    EXPECT_EQ(ReadFile(outside / "config"), config);
    EXPECT_EQ(ReadFile(outside / "hall"), hall);
    const bool recorded = !fs::is_symlink(game / "WALHALLA.DAT") &&
                          fs::exists(game / "WALHALLA.DAT") &&
                          fs::file_size(game / "WALHALLA.DAT") == 22;
    EXPECT_EQ(recorded, !c.configOutside && !c.hallOutside);
  }
  EXPECT_TRUE(Names(dir_ / "tmp").empty());
}

}  // namespace
}  // namespace kx
