// RunProgram with a real DOSBox, headless: a DOS .COM of the tests' own gets
// its command tail and runs in the current directory of the current drive,
// and the emulator leaves nothing behind in the home or temporary folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_emulator.h"
#include "platform/host/program_search.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using testing::MakeTempFolder;
using testing::Names;
using testing::ReadFile;
using testing::ScopedEnv;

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

}  // namespace
}  // namespace kx
