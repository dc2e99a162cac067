// The built package started by hand, with no drive settings at all, in a
// scratch home: drive A: is the package folder, drive C: a folder of the
// user's own, and nothing of the host's own folders is ever a drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/e2e/menu_keys.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using kx::testing::ReadFile;

const std::string kMenuTitle = " START-Menü des KUBARIX - Programm-Paketes ";
const std::string kClosing = "Installation abgeschlossen --- Drücken Sie Return";

std::optional<int> FindRow(PtySession& s, const std::string& start) {
  for (int row = 1; row <= 25; ++row) {
    if (s.RowText(row).starts_with(start)) return row;
  }
  return std::nullopt;
}

class DefaultMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = MakeTempDir("default-machine");
    hardDisk_ = scratch_ / "data" / "kubarix" / "C";
    fs::create_directories(scratch_ / "home");
    options_.env = {{"HOME", (scratch_ / "home").string()},
                    {"XDG_DATA_HOME", (scratch_ / "data").string()},
                    {"XDG_STATE_HOME", (scratch_ / "state").string()},
                    {"XDG_CONFIG_HOME", (scratch_ / "config").string()},
                    {"COMSPEC", std::nullopt},
                    {"KUBARIX_PRINTER", std::nullopt},
                    {"KUBARIX_PACKAGE_DIR", std::nullopt},
                    {"KUBARIX_DOS_EMULATOR", std::nullopt},
                    {"KUBARIX_PAUSE_SCALE", "0"}};
    for (char d = 'A'; d <= 'Z'; ++d) {
      options_.env.push_back({std::string("KUBARIX_DRIVE_") + d, std::nullopt});
    }
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path scratch_, hardDisk_;
  SessionOptions options_;
};

TEST_F(DefaultMachineTest, MenuItemFourInstallsIntoTheUsersDriveC) {
  const bool gamesBefore = fs::exists("/GAMES");
  options_.program = PackageDir() / "KUBAHOME.EXE";
  options_.cwd = PackageDir();
  PtySession s(options_);

  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << s.Output();
  ASSERT_TRUE(s.WaitForText(13, 5, "►"));
  s.WaitQuiet();
  for (int i = 0; i < 3; ++i) s.TypeKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.WaitForText(13, 11, "►"));
  s.TypeKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.WaitUntil([&] { return FindRow(s, kClosing).has_value(); })) << s.Output();
  EXPECT_TRUE(FindRow(s, "A:\\KUBAHOME.EXE  nach").has_value());
  s.Type("\r");

  // Back in the menu; item 7 ends.
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle));
  ASSERT_TRUE(s.WaitForText(13, 5, "►"));
  s.WaitQuiet();
  ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
  EXPECT_EQ(s.WaitForExit(), 0);

  const fs::path target = hardDisk_ / "GAMES" / "KUBARIX";
  for (const char* name : {"KUBAHOME.EXE", "HEROSHOW.EXE", "INSTALL.EXE", "KUBADISK.EXE",
                           "KUBARIX.DOK", "LESEN.DOK"}) {
    ASSERT_TRUE(fs::exists(target / name)) << name;
    EXPECT_TRUE(ReadFile(target / name) == ReadFile(PackageDir() / name)) << name;
  }
  if (gamesBefore) {
    GTEST_SKIP() << "/GAMES was there before the test; not looked at";
  }
  EXPECT_FALSE(fs::exists("/GAMES"));
}

// A program started from a folder on none of the default drives starts in
// A:\, the package: KUBADISK copies from there.
TEST_F(DefaultMachineTest, StartedElsewhereStartsInTheRootOfA) {
  fs::create_directories(scratch_ / "elsewhere");
  options_.program = PackageDir() / "KUBADISK.EXE";
  options_.cwd = scratch_ / "elsewhere";
  PtySession s(options_);

  ASSERT_TRUE(s.WaitUntil([&] { return FindRow(s, kClosing).has_value(); })) << s.Output();
  EXPECT_TRUE(FindRow(s, "A:\\KUBAHOME.EXE  nach").has_value());
  s.Type("\r");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_TRUE(ReadFile(hardDisk_ / "GAMES" / "KUBARIX" / "KUBAHOME.EXE") ==
              ReadFile(PackageDir() / "KUBAHOME.EXE"));
}

// A folder that cannot be made: the screen shows the DOS message as DOS
// did; the host folder behind it follows on standard error once the
// terminal is the shell's again.
TEST_F(DefaultMachineTest, AFailingFolderIsNamedAfterTheScreenIsGivenBack) {
  fs::create_directories(hardDisk_);
  kx::testing::WriteFile(hardDisk_ / "GAMES", "a file in the way");
  options_.program = PackageDir() / "KUBADISK.EXE";
  options_.cwd = PackageDir();
  PtySession s(options_);

  EXPECT_EQ(s.WaitForExit(), 5);
  s.WaitQuiet();
  // The message came below the screen: the screen scrolled up by a line
  // to make room, so its first row (the DOS message) went out of sight.
  EXPECT_TRUE(FindRow(s, "KUBADISK: run-time error 005: ").has_value()) << s.Output();
  const std::string named =
      "KUBADISK: run-time error 005: the folder " + (hardDisk_ / "GAMES").string();
  const std::string& out = s.Output();
  const std::size_t at = out.find(named);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GT(at, out.find("Runtime error 005 at "));
}

}  // namespace
}  // namespace kx::e2e
