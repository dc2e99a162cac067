// Drives, path resolution, current directory, directories, environment and
// program start of the DOS services.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/cp437.h"
#include "platform/host/program_exit.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

class RecordingLauncher : public ProgramLauncher {
 public:
  void Run(const RunRequest& request) override { runs.push_back(request); }
  int LastExitCode() const override { return exitCode; }
  std::vector<RunRequest> runs;
  int exitCode = 0;
};

void Touch(const fs::path& p, std::string_view content = "x") {
  std::ofstream(p, std::ios::binary) << content;
}

class DosPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    tmp_ = kx::testing::MakeTempFolder("kx-dos");
    c_ = tmp_ / "c";
    fs::create_directories(c_ / "Games" / "KubaRix");
    fs::create_directories(c_ / "docs");
    fs::create_directories(tmp_ / "outside");
    Touch(c_ / "Games" / "KubaRix" / "walhalla.DAT");
    Touch(tmp_ / "outside" / "secret.txt", "secret");
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    fs::remove_all(tmp_);
  }

  DriveTable Drives() {
    DriveTable t;
    t.roots[2] = c_;
    return t;
  }
  Dos MakeDos(const fs::path& start) { return Dos(Drives(), start, launcher_); }

  fs::path oldCwd_;
  fs::path tmp_;
  fs::path c_;
  RecordingLauncher launcher_;
};

TEST(DosCodeFromErrnoTest, MapsHostErrorsToDosCodes) {
  const struct {
    int err;
    bool forFile;
    int code;
  } cases[] = {
      {ENOENT, true, 2},   {ENOENT, false, 3},  {ENOTDIR, true, 3}, {ENAMETOOLONG, true, 3},
      {EMFILE, true, 4},   {EACCES, true, 5},   {EEXIST, false, 5}, {EISDIR, true, 5},
      {ENOSPC, true, 101}, {EDQUOT, true, 101}, {EROFS, true, 150}, {ENXIO, true, 152},
      {EPIPE, true, 160},  {EIO, true, 162},    {EPERM, true, 5},   {EFBIG, true, 101},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosCodeFromErrno(c.err, c.forFile), c.code) << "errno " << c.err;
  }
}

TEST_F(DosPathsTest, ResolvesNameByNameWithoutRegardToCase) {
  fs::create_directories(c_ / "Data");
  fs::create_directories(c_ / "DATA");
  fs::create_directories(c_ / "data");
  Touch(c_ / "docs" / "M\u00fcll.txt");
  fs::create_directories(tmp_ / "a");
  DriveTable drives = Drives();
  drives.roots[0] = tmp_ / "a";
  Dos dos(drives, c_ / "Games", launcher_);
  const fs::path kr = c_ / "Games" / "KubaRix";
  const struct {
    std::string dos;
    fs::path host;  // empty when an error is expected
    int error;
  } cases[] = {
      {"kubarix\\walhalla.dat", kr / "walhalla.DAT", 0},
      {"\\GAMES\\KUBARIX\\Walhalla.Dat", kr / "walhalla.DAT", 0},
      {"C:\\games\\kubarix\\new.txt", kr / "NEW.TXT", 0},
      {"c:new.txt", c_ / "Games" / "NEW.TXT", 0},
      {"C:/games/KUBARIX", kr, 0},
      {"KUBARIX\\.\\..\\KUBARIX", kr, 0},
      {"..", c_, 0},
      {"..\\..\\..\\..", c_, 0},
      {"..\\..\\..\\games\\..\\..\\DOCS", c_ / "docs", 0},
      {"\\", c_, 0},
      {"C:", c_ / "Games", 0},
      {"\\data", c_ / "data", 0},  // the exact name first
      {"\\DaTa", c_ / "DATA", 0},  // else the first in sort order
      {Cp437("\\DOCS\\MüLL.TXT"), c_ / "docs" / "M\u00fcll.txt", 0},
      {"A:\\FILE.TXT", tmp_ / "a" / "FILE.TXT", 0},
      {"MISSING\\X.DAT", {}, 3},
      {"KUBARIX\\WALHALLA.DAT\\X", {}, 3},
      {"Q:\\X", {}, 15},
      {"1:X", {}, 15},
      {std::string("KUBA\0RIX", 8), {}, 3},
  };
  for (const auto& c : cases) {
    const Dos::Resolved r = dos.Resolve(c.dos);
    EXPECT_EQ(r.error, c.error) << c.dos;
    if (c.error == 0) {
      EXPECT_EQ(r.host, c.host) << c.dos;
    }
  }
}

class DosLinksTest : public DosPathsTest {
 protected:
  void SetUp() override {
    DosPathsTest::SetUp();
    fs::create_directory_symlink("../outside", c_ / "out");
    fs::create_directory_symlink("..", c_ / "up");
    fs::create_directory_symlink("/etc", c_ / "abs");
    fs::create_directory_symlink(".", c_ / "loop");
    fs::create_directory_symlink("../docs", c_ / "Games" / "inner");
    fs::create_symlink("../outside/new.txt", c_ / "dangle");
    fs::create_symlink("../../outside/secret.txt", c_ / "docs" / "secret.lnk");
    fs::create_symlink("../dangle", c_ / "docs" / "chain");  // a link to a link out
  }
};

TEST_F(DosLinksTest, LinksInsideTheDriveAreFollowed) {
  Dos dos = MakeDos(c_);
  EXPECT_EQ(dos.Resolve("LOOP\\LOOP\\GAMES\\INNER").host, c_ / "loop" / "loop" / "Games" / "inner");
  dos.ChangeDir("GAMES\\INNER");
  EXPECT_EQ(dos.GetCurrentDir(79), "C:\\GAMES\\INNER");
  dos.ChangeDir("..");  // back up the way it came, not to the link's target
  EXPECT_EQ(dos.GetCurrentDir(79), "C:\\GAMES");
}

TEST_F(DosLinksTest, NothingLeadsOutOfTheDrive) {
  Dos dos = MakeDos(c_);
  EXPECT_EQ(dos.Resolve("OUT\\SECRET.TXT").error, 3);
  EXPECT_EQ(dos.Resolve("OUT").error, 2);
  EXPECT_EQ(dos.Resolve("UP\\OUTSIDE\\SECRET.TXT").error, 3);
  EXPECT_EQ(dos.Resolve("ABS\\PASSWD").error, 3);
  EXPECT_EQ(dos.Resolve("DANGLE").error, 2);
  EXPECT_EQ(dos.Resolve("DOCS\\SECRET.LNK").error, 2);
  EXPECT_EQ(dos.Resolve("DOCS\\CHAIN").error, 2);

  dos.ChangeDir("OUT", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
  dos.ChangeDir("UP", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
  dos.MakeDir("UP\\X", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
  RecordFile f = dos.OpenRecordFile("DOCS\\SECRET.LNK", 1, IoMode::kResult);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(dos.LastIoResult(), 2);
  RecordFile g = dos.CreateRecordFile("DANGLE", 1, IoMode::kResult);
  EXPECT_FALSE(g.IsOpen());
  EXPECT_EQ(dos.LastIoResult(), 5);
  EXPECT_FALSE(fs::exists(tmp_ / "outside" / "new.txt"));
  EXPECT_EQ(dos.GetCurrentDir(79), "C:\\");

  // Every combination of names that could climb out: whatever resolves lies
  // inside the drive's folder.
  const std::vector<std::string> names = {"..",    ".",          "OUT",  "UP",     "LOOP",
                                          "GAMES", "INNER",      "ABS",  "DANGLE", "X",
                                          "DOCS",  "SECRET.LNK", "CHAIN"};
  for (const std::string lead : {"", "\\", "C:", "C:\\"}) {
    for (const auto& a : names) {
      for (const auto& b : names) {
        for (const auto& c : names) {
          const std::string path = lead + a + "\\" + b + "\\" + c;
          const Dos::Resolved r = dos.Resolve(path);
          if (r.error != 0) continue;
          const fs::path real = fs::weakly_canonical(r.host);
          const auto rel = real.lexically_relative(c_);
          EXPECT_TRUE(!rel.empty() && *rel.begin() != "..") << path << " -> " << real;
        }
      }
    }
  }
}

TEST_F(DosPathsTest, CurrentDirectoryAtStart) {
  EXPECT_EQ(MakeDos(c_).GetCurrentDir(67), "C:\\");
  Dos deep = MakeDos(c_ / "Games" / "KubaRix");
  EXPECT_EQ(deep.GetCurrentDir(79), "C:\\GAMES\\KUBARIX");
  EXPECT_EQ(deep.GetCurrentDir(5), "C:\\GA");
  EXPECT_EQ(deep.CurrentHostDir(), c_ / "Games" / "KubaRix");

  // The drive whose folder holds the start most deeply wins.
  DriveTable drives = Drives();
  drives.roots[3] = c_ / "Games";
  Dos dos(drives, c_ / "Games" / "KubaRix", launcher_);
  EXPECT_EQ(dos.GetCurrentDir(79), "D:\\KUBARIX");
}

// A folder name with characters of the code page beyond ASCII: the path
// built from GetCurrentDir leads back to that folder.
TEST_F(DosPathsTest, CurrentDirectoryWithCodePageCharactersLeadsBackToItself) {
  const fs::path folder = c_ / "Spiele" / "m\u00fcll";
  fs::create_directories(folder);
  Touch(folder / "walhalla.dat");
  Dos dos = MakeDos(folder);
  const std::string dir = dos.GetCurrentDir(67);
  EXPECT_EQ(dir, Cp437("C:\\SPIELE\\MüLL"));
  const Dos::Resolved r = dos.Resolve(dir + "\\WALHALLA.DAT");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.host, folder / "walhalla.dat");
  EXPECT_EQ(dos.Resolve(dir).host, folder);
}

// Only DOS names make up a current directory: a folder whose host name DOS
// could not hold (a blank, a character outside code page 437, longer than
// 8.3, a device's name) is refused at the start with a message that names
// it, and as the target of a change of directory (path not found). What a
// program shows and builds command lines from never holds such a name.
TEST_F(DosPathsTest, FoldersWithoutADosNameAreNeverCurrent) {
  const struct {
    const char* host;
    bool dosName;
  } cases[] = {
      {"MEINE SPIELE", false}, {"Spiel\u65e5", false}, {"LANGERNAME", false}, {"A.B.C", false},
      {"NAME.LANG", false},    {"NAME.", false},       {".X", false},         {"nul", false},
      {"Con.txt", false},      {"A+B", false},         {"m\u00fcll", true},   {"KUBA.X", true},
      {"a-b_c~1", true},       {"12345678.123", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsDosName(c.host), c.dosName);
    const fs::path folder = c_ / "Games" / c.host;
    fs::create_directories(folder);
    if (c.dosName) {
      EXPECT_NO_THROW(MakeDos(folder));
    } else {
      try {
        MakeDos(folder);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr(std::string("\"") + c.host + "\" is no DOS name"));
      }
    }
  }
  Dos dos = MakeDos(c_ / "Games");
  dos.ChangeDir("MEINE SPIELE", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
  dos.ChangeDir("C:\\GAMES\\LANGERNAME", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
  EXPECT_EQ(dos.GetCurrentDir(79), "C:\\GAMES");
  dos.ChangeDir("KUBA.X", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 0);
  EXPECT_EQ(dos.GetCurrentDir(79), "C:\\GAMES\\KUBA.X");
}

TEST_F(DosPathsTest, StartOutsideTheDrivesOrTooDeepIsRefused) {
  try {
    MakeDos(tmp_ / "outside");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("KUBARIX_DRIVE_"));
  }
  // "C:\" + 5 names of 12 characters with backslashes between = 67.
  fs::path deep = c_;
  fs::path justFits;
  for (int i = 0; i < 5; ++i) deep /= "ABCDEFGH.IJK";
  justFits = deep;
  fs::create_directories(justFits);
  EXPECT_EQ(MakeDos(justFits).GetCurrentDir(79).size(), 67u);
  fs::create_directories(deep / "X");
  try {
    MakeDos(deep / "X");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("KUBARIX_DRIVE_"));
    EXPECT_THAT(e.what(), HasSubstr("67"));
  }
  // A deep change of directory fails the same way, with code 3.
  Dos dos = MakeDos(justFits);
  dos.ChangeDir("X", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
  dos.MakeDir("Y", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
}

TEST_F(DosPathsTest, ChangeAndMakeDirCodes) {
  Dos dos = MakeDos(c_);
  const struct {
    bool make;
    std::string path;
    int code;
  } cases[] = {
      {false, "MISSING", 3}, {false, "GAMES\\KUBARIX\\WALHALLA.DAT", 3},
      {false, "Q:\\", 15},   {false, "", 3},
      {true, "GAMES", 5},    {true, "GAMES\\KUBARIX\\WALHALLA.DAT", 5},
      {true, "\\", 5},       {true, "MISSING\\X", 3},
      {true, "Q:\\X", 15},   {true, "new", 0},
      {false, "new", 0},
  };
  for (const auto& c : cases) {
    if (c.make) {
      dos.MakeDir(c.path, IoMode::kResult);
    } else {
      dos.ChangeDir(c.path, IoMode::kResult);
    }
    EXPECT_EQ(dos.LastIoResult(), c.code) << (c.make ? "MakeDir " : "ChangeDir ") << c.path;
    EXPECT_EQ(dos.LastIoResult(), 0) << "not cleared: " << c.path;
    if (c.code != 0) {
      try {
        if (c.make) {
          dos.MakeDir(c.path);
        } else {
          dos.ChangeDir(c.path);
        }
        ADD_FAILURE() << "no stop: " << c.path;
      } catch (const RunTimeError& e) {
        EXPECT_EQ(e.code, c.code) << c.path;
      }
    }
  }
  EXPECT_TRUE(fs::is_directory(c_ / "NEW"));
  EXPECT_EQ(dos.GetCurrentDir(79), "C:\\NEW");
  EXPECT_EQ(fs::current_path(), c_ / "NEW");  // the host's working folder follows
}

TEST_F(DosPathsTest, ChangeDirWithADriveMakesItCurrent) {
  fs::create_directories(tmp_ / "d" / "Sub");
  DriveTable drives = Drives();
  drives.roots[3] = tmp_ / "d";
  Dos dos(drives, c_ / "Games", launcher_);
  dos.ChangeDir("d:sub");
  EXPECT_EQ(dos.GetCurrentDir(79), "D:\\SUB");
  dos.ChangeDir("C:");
  EXPECT_EQ(dos.GetCurrentDir(79), "C:\\GAMES");  // each drive keeps its directory
  // The drive changes even where the directory then does not.
  dos.ChangeDir("D:\\MISSING", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
  EXPECT_EQ(dos.GetCurrentDir(79), "D:\\SUB");
  dos.ChangeDir("E:\\", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 15);
  EXPECT_EQ(dos.GetCurrentDir(79), "D:\\SUB");
}

TEST_F(DosPathsTest, InstallerStepsOnAFreshAndAnInstalledDisk) {
  fs::create_directories(tmp_ / "a");
  DriveTable drives = Drives();
  drives.roots[0] = tmp_ / "a";
  fs::remove_all(c_ / "Games");
  Dos dos(drives, tmp_ / "a", launcher_);
  dos.ChangeDir("C:\\GAMES", IoMode::kResult);
  EXPECT_EQ(dos.LastIoResult(), 3);
  dos.MakeDir("C:\\GAMES");
  dos.ChangeDir("C:\\GAMES");
  dos.MakeDir("C:\\GAMES\\KUBARIX");
  EXPECT_TRUE(fs::is_directory(c_ / "GAMES" / "KUBARIX"));
  EXPECT_EQ(dos.GetCurrentDir(79), "C:\\GAMES");
  try {
    dos.MakeDir("C:\\GAMES\\KUBARIX");
    FAIL() << "no stop";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, 5);
  }
}

TEST_F(DosPathsTest, EnvironmentVariablesMatchInUpperCase) {
  setenv("KxTest_Var", "Wert", 1);
  setenv("KXTEST_LONG", std::string(300, 'v').c_str(), 1);
  const Dos dos = MakeDos(c_);
  EXPECT_EQ(dos.GetEnvVar("KXTEST_VAR"), "Wert");
  EXPECT_EQ(dos.GetEnvVar("kxtest_var"), "Wert");
  EXPECT_EQ(dos.GetEnvVar("KXTEST_NONE"), "");
  EXPECT_EQ(dos.GetEnvVar("KxTest_Long").View(), std::string(255, 'v'));
  // Where the host holds the name in two cases, the upper-case one counts.
  setenv("KxTest_Both", "klein", 1);
  setenv("KXTEST_BOTH", "gross", 1);
  EXPECT_EQ(dos.GetEnvVar("kxtest_both"), "gross");
  unsetenv("KxTest_Var");
  unsetenv("KXTEST_LONG");
  unsetenv("KxTest_Both");
  unsetenv("KXTEST_BOTH");
}

TEST_F(DosPathsTest, RunProgramStartsOnlyRunnableFiles) {
  const fs::path game = c_ / "Games" / "KubaRix" / "Kubarix.exe";
  Touch(game);
  fs::permissions(game, fs::perms(0755));
  Touch(c_ / "Games" / "KubaRix" / "LESEN.COM");
  fs::permissions(c_ / "Games" / "KubaRix" / "LESEN.COM", fs::perms(0644));
  Dos dos = MakeDos(c_ / "Games");
  dos.RunProgram("KUBARIX\\MISSING.EXE", "");
  dos.RunProgram("KUBARIX\\LESEN.COM", "KUBARIX.DOK");
  dos.RunProgram("KUBARIX", "");
  dos.RunProgram("Q:\\KUBARIX.EXE", "");
  EXPECT_TRUE(launcher_.runs.empty());

  const std::string tail = "/C  COPY a  b ";
  dos.RunProgram("kubarix\\KUBARIX.EXE", tail);
  ASSERT_EQ(launcher_.runs.size(), 1u);
  EXPECT_EQ(launcher_.runs[0].dosPath, "kubarix\\KUBARIX.EXE");
  EXPECT_EQ(launcher_.runs[0].hostPath, game);
  EXPECT_EQ(launcher_.runs[0].tail, tail);
  EXPECT_EQ(launcher_.runs[0].hostDir, c_ / "Games");

  // The tail is cut to 126 characters, the path to 79.
  dos.RunProgram("\\GAMES\\KUBARIX\\KUBARIX.EXE", std::string(200, 't'));
  ASSERT_EQ(launcher_.runs.size(), 2u);
  EXPECT_EQ(launcher_.runs[1].tail, std::string(126, 't'));
  std::string longPath;
  for (int i = 0; i < 30; ++i) longPath += ".\\";
  longPath += "KUBARIX\\KUBARIX.EXE";
  ASSERT_EQ(longPath.size(), 79u);
  dos.RunProgram(longPath + "X", "");
  ASSERT_EQ(launcher_.runs.size(), 3u);
  EXPECT_EQ(launcher_.runs[2].dosPath, longPath);
}

// The return code of the program run last, as DOS kept it for its parent;
// nothing run gives kNothingRun.
TEST_F(DosPathsTest, ChildReturnCodeIsTheLastRunsExitCode) {
  const fs::path game = c_ / "Games" / "KubaRix" / "Kubarix.exe";
  Touch(game);
  fs::permissions(game, fs::perms(0755));
  Dos dos = MakeDos(c_ / "Games" / "KubaRix");
  EXPECT_EQ(dos.ChildReturnCode(), Dos::kNothingRun);
  launcher_.exitCode = 3;
  dos.RunProgram("KUBARIX.EXE", "");
  EXPECT_EQ(dos.ChildReturnCode(), 3);
  dos.RunProgram("MISSING.EXE", "");
  EXPECT_EQ(dos.ChildReturnCode(), Dos::kNothingRun);
  launcher_.exitCode = 0;
  dos.RunProgram("KUBARIX.EXE", "");
  EXPECT_EQ(dos.ChildReturnCode(), 0);
  dos.RunProgram("WALHALLA.DAT", "");
  EXPECT_EQ(dos.ChildReturnCode(), Dos::kNothingRun);
}

}  // namespace
}  // namespace kx
