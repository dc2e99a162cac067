// The drive table from the KUBARIX_DRIVE_ settings, the default machine
// when none is set, and the folder a program starts in.
#include "platform/dos/drive_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/test_files.h"

namespace kx {
namespace {
namespace fs = std::filesystem;
using kx::testing::MakeTempFolder;
using kx::testing::ScopedEnv;
using ::testing::HasSubstr;

// Every drive setting unset, HOME and XDG_DATA_HOME in a scratch folder.
class DriveSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = MakeTempFolder("kx-drives");
    for (char d = 'A'; d <= 'Z'; ++d) {
      drives_.push_back(std::make_unique<ScopedEnv>(Name(d).c_str(), nullptr));
    }
    fs::create_directories(tmp_ / "home");
    fs::create_directories(tmp_ / "package");
    fs::create_directories(tmp_ / "c" / "Games");
    fs::create_directories(tmp_ / "outside");
    home_ = std::make_unique<ScopedEnv>("HOME", (tmp_ / "home").string());
    data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", nullptr);
    oldCwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    fs::remove_all(tmp_);
  }
  static std::string Name(char d) { return std::string("KUBARIX_DRIVE_") + d; }
  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? "(unset)" : v;
  }

  fs::path tmp_, oldCwd_;
  std::vector<std::unique_ptr<ScopedEnv>> drives_;
  std::unique_ptr<ScopedEnv> home_, data_;
};

TEST_F(DriveSettingsTest, NoSettingGivesThePackageAsAAndAUserFolderAsC) {
  const std::string data = (tmp_ / "data").string();
  const struct {
    const char* xdgDataHome;  // nullptr: unset
    fs::path expectedC;
  } cases[] = {
      {nullptr, tmp_ / "home" / ".local" / "share" / "kubarix" / "C"},
      {"", tmp_ / "home" / ".local" / "share" / "kubarix" / "C"},
      {"relative/data", tmp_ / "home" / ".local" / "share" / "kubarix" / "C"},
      {data.c_str(), tmp_ / "data" / "kubarix" / "C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdgDataHome == nullptr ? "unset" : c.xdgDataHome);
    ScopedEnv dataHome("XDG_DATA_HOME", c.xdgDataHome);
    const DriveTable t = DrivesFromEnvironment(tmp_ / "package");
    for (int i = 0; i < 26; ++i) EXPECT_EQ(t.roots[i].has_value(), i == 0 || i == 2) << i;
    EXPECT_EQ(*t.roots[0], tmp_ / "package");
    EXPECT_EQ(*t.roots[2], c.expectedC);
    EXPECT_TRUE(fs::is_directory(c.expectedC));
    // The children get the same machine, and see it as set.
    EXPECT_EQ(Env("KUBARIX_DRIVE_A"), (tmp_ / "package").string());
    EXPECT_EQ(Env("KUBARIX_DRIVE_C"), c.expectedC.string());
    EXPECT_TRUE(AnyDriveSetting());
    ::unsetenv("KUBARIX_DRIVE_A");
    ::unsetenv("KUBARIX_DRIVE_C");
    fs::remove_all(c.expectedC);
  }
}

TEST_F(DriveSettingsTest, TheHostRootIsNeverADefaultDrive) {
  const DriveTable t = DrivesFromEnvironment(tmp_ / "package");
  for (const auto& root : t.roots) {
    if (root) {
      EXPECT_NE(fs::canonical(*root), fs::path("/"));
    }
  }
}

TEST_F(DriveSettingsTest, DefaultsWithoutAHomeOrAFolderForCAreRefused) {
  {
    ScopedEnv noHome("HOME", nullptr);
    try {
      DrivesFromEnvironment(tmp_ / "package");
      FAIL() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("KUBARIX_DRIVE_C"));
    }
  }
  // The place of the user's folder is taken by a file.
  fs::create_directories(tmp_ / "home" / ".local" / "share");
  kx::testing::WriteFile(tmp_ / "home" / ".local" / "share" / "kubarix", "x");
  try {
    DrivesFromEnvironment(tmp_ / "package");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr((tmp_ / "home" / ".local" / "share" / "kubarix").string()));
    EXPECT_THAT(e.what(), HasSubstr("KUBARIX_DRIVE_C"));
  }
  EXPECT_FALSE(AnyDriveSetting());
}

// Drive C: of the default machine is the user's alone, as the kubarix
// command makes it: what is missing is made with mode 0700, and a folder
// others could write into or swap is refused, with nothing put into it.
TEST_F(DriveSettingsTest, TheDefaultDriveCIsTheUsersAlone) {
  const fs::path data = tmp_ / "data";
  ScopedEnv dataHome("XDG_DATA_HOME", data.c_str());
  const mode_t oldMask = ::umask(022);
  DrivesFromEnvironment(tmp_ / "package");
  ::umask(oldMask);
  for (const fs::path& made : {data, data / "kubarix", data / "kubarix" / "C"}) {
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  ::unsetenv("KUBARIX_DRIVE_A");
  ::unsetenv("KUBARIX_DRIVE_C");

  const struct {
    const char* name;
    fs::path opened;  // made writable by others
    const char* refusal;
  } cases[] = {
      {"drive C: itself", data / "kubarix" / "C", "can be written by other users (mode 0777)"},
      {"the package's folder", data / "kubarix", "can be written by other users (mode 0777)"},
      {"the folder above", data, "which holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(c.opened.c_str(), 0777);
    try {
      DrivesFromEnvironment(tmp_ / "package");
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.refusal));
      EXPECT_THAT(e.what(), HasSubstr(c.opened.string()));
      EXPECT_THAT(e.what(), HasSubstr("set KUBARIX_DRIVE_C to a host folder for drive C:"));
    }
    EXPECT_FALSE(AnyDriveSetting());
    ::chmod(c.opened.c_str(), 0700);
  }
}

TEST_F(DriveSettingsTest, SetDrivesAreTheOnlyDrives) {
  ScopedEnv a("KUBARIX_DRIVE_A", (tmp_ / "outside").string());
  ScopedEnv c("KUBARIX_DRIVE_C", (tmp_ / "c").string());
  const DriveTable t = DrivesFromEnvironment(tmp_ / "package");
  for (int i = 0; i < 26; ++i) EXPECT_EQ(t.roots[i].has_value(), i == 0 || i == 2);
  EXPECT_EQ(*t.roots[0], tmp_ / "outside");
  EXPECT_EQ(*t.roots[2], tmp_ / "c");
  EXPECT_FALSE(fs::exists(tmp_ / "home" / ".local"));
}

TEST_F(DriveSettingsTest, RelativeFolderStaysTheSameForChildren) {
  fs::current_path(tmp_);
  ScopedEnv c("KUBARIX_DRIVE_C", "c");
  EXPECT_EQ(*DrivesFromEnvironment({}).roots[2], tmp_ / "c");
  // A child starts in the current directory, not where its parent started.
  fs::current_path(tmp_ / "c" / "Games");
  EXPECT_EQ(*DrivesFromEnvironment({}).roots[2], tmp_ / "c");
}

TEST_F(DriveSettingsTest, AFolderThatIsNotThereNamesTheSetting) {
  kx::testing::WriteFile(tmp_ / "file", "x");
  for (const fs::path& bad : {tmp_ / "nowhere", tmp_ / "file", fs::path()}) {
    ScopedEnv d("KUBARIX_DRIVE_D", bad.string());
    try {
      DrivesFromEnvironment(tmp_ / "package");
      FAIL() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("KUBARIX_DRIVE_D"));
    }
  }
}

TEST_F(DriveSettingsTest, TheDrivesAreTheFoldersTheChecksOpened) {
  // A drive's setting names its folder through a link that is pointed
  // elsewhere after the settings were checked: the DOS services use the
  // folder that was checked (opened once per start), never what the path
  // names by the time they look again.
  fs::create_directories(tmp_ / "checked");
  fs::create_directories(tmp_ / "swapped");
  kx::testing::WriteFile(tmp_ / "checked" / "WO.TXT", "checked");
  kx::testing::WriteFile(tmp_ / "swapped" / "WO.TXT", "swapped");
  fs::create_directory_symlink(tmp_ / "checked", tmp_ / "link");
  ScopedEnv c("KUBARIX_DRIVE_C", (tmp_ / "link").string());
  const DriveTable table = DrivesFromEnvironment(tmp_ / "package");
  fs::remove(tmp_ / "link");
  fs::create_directory_symlink(tmp_ / "swapped", tmp_ / "link");

  struct NoRun : ProgramLauncher {
    void Run(const RunRequest&) override {}
  } launcher;
  Dos dos(table, tmp_ / "checked", launcher);
  EXPECT_EQ(dos.GetCurrentDir(80), "C:\\");
  RecordFile file = dos.OpenRecordFile("C:\\WO.TXT", 1, IoMode::kResult, Dos::Access::kRead);
  ASSERT_EQ(dos.LastIoResult(), 0);
  std::uint8_t bytes[8] = {};
  int error = 0;
  const std::size_t got = file.ReadAt(0, bytes, error);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), got), "checked");
  file.CloseFile();
}

TEST_F(DriveSettingsTest, StartFolderOnNoDefaultDriveIsTheRootOfA) {
  const DriveTable t = DrivesFromEnvironment(tmp_ / "package");
  fs::create_directories(tmp_ / "package" / "sub");
  const fs::path c = *t.roots[2];
  const struct {
    fs::path working;
    bool defaults;
    fs::path expected;
  } cases[] = {
      {tmp_ / "package" / "sub", true, tmp_ / "package" / "sub"},
      {c, true, c},
      {tmp_ / "outside", true, tmp_ / "package"},
      {"/", true, tmp_ / "package"},
      {tmp_ / "nowhere", true, tmp_ / "package"},
      // Drives a user set: the DOS services refuse the folder themselves.
      {tmp_ / "outside", false, tmp_ / "outside"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(StartFolder(t, k.working, k.defaults), k.expected) << k.working;
  }
}

class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() {
    root = fs::temp_directory_path() /
           ("kx_settings_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "pkg" / "Sub");
    drives.roots['A' - 'A'] = root / "pkg";
    drives.roots['C' - 'A'] = root;
    unsetenv("COMSPEC");
  }
  ~DosPathTest() override {
    fs::remove_all(root);
    unsetenv("COMSPEC");
  }

  fs::path root;
  DriveTable drives;
};

TEST_F(DosPathTest, TheDriveHoldingTheFileMostDeeplyNamesIt) {
  EXPECT_EQ(DosPathOf(drives, root / "pkg" / "command.com"), "A:\\COMMAND.COM");
  EXPECT_EQ(DosPathOf(drives, root / "pkg" / "Sub" / "x.exe"), "A:\\SUB\\X.EXE");
  EXPECT_EQ(DosPathOf(drives, root / "other.com"), "C:\\OTHER.COM");
  EXPECT_EQ(DosPathOf(drives, root / "pkg" / ".." / "y.com"), "C:\\Y.COM");
  EXPECT_EQ(DosPathOf(drives, root.parent_path() / "outside.com"), std::nullopt);
  EXPECT_EQ(DosPathOf(drives, root / std::string(90, 'd') / "x.com"), std::nullopt)
      << "too long for DOS";
}

TEST_F(DosPathTest, ComspecDefaultsToTheCommandComBesideTheProgram) {
  SetDefaultComspec(drives, root / "pkg");
  EXPECT_EQ(std::getenv("COMSPEC"), nullptr) << "no such file, no setting";

  std::ofstream(root / "pkg" / "command.com") << "x";
  SetDefaultComspec(drives, root / "pkg");
  ASSERT_NE(std::getenv("COMSPEC"), nullptr);
  EXPECT_STREQ(std::getenv("COMSPEC"), "A:\\COMMAND.COM");

  setenv("COMSPEC", "C:\\MY.COM", 1);
  SetDefaultComspec(drives, root / "pkg");
  EXPECT_STREQ(std::getenv("COMSPEC"), "C:\\MY.COM") << "a set value is kept";

  unsetenv("COMSPEC");
  DriveTable elsewhere;
  elsewhere.roots['D' - 'A'] = root / "pkg" / "Sub";
  SetDefaultComspec(elsewhere, root / "pkg");
  EXPECT_EQ(std::getenv("COMSPEC"), nullptr) << "not on a drive";
}

// Sees COMSPEC as the host gives it to a started program.
class ComspecSeeingLauncher : public ProgramLauncher {
 public:
  void Run(const RunRequest&) override {
    const char* value = std::getenv("COMSPEC");
    seen = value != nullptr ? value : "(unset)";
  }
  int LastExitCode() const override { return 0; }
  std::string seen;
};

// The default is looked for when a program first reads the environment or
// starts another, not at start; either way it is there by then.
TEST_F(DosPathTest, ComspecDefaultIsThereWhenFirstUsed) {
  std::ofstream(root / "pkg" / "COMMAND.COM") << "x";
  std::ofstream(root / "pkg" / "RUN.EXE") << "#!/bin/sh\n";
  fs::permissions(root / "pkg" / "RUN.EXE", fs::perms::owner_all);
  for (const bool byStart : {false, true}) {
    SCOPED_TRACE(byStart ? "a program started" : "the environment read");
    unsetenv("COMSPEC");
    ComspecSeeingLauncher launcher;
    Dos dos(drives, root / "pkg", launcher);
    dos.SetDefaultComspecOnFirstUse(root / "pkg");
    EXPECT_EQ(std::getenv("COMSPEC"), nullptr);
    if (byStart) {
      dos.RunProgram("A:\\RUN.EXE", "");
      EXPECT_EQ(launcher.seen, "A:\\COMMAND.COM");
    } else {
      EXPECT_EQ(std::string(dos.GetEnvVar("COMSPEC").View()), "A:\\COMMAND.COM");
    }
  }
}

}  // namespace
}  // namespace kx
