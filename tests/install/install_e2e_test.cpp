// INSTALL.EXE on a real pseudo-terminal: a whole run to the saved file, and
// Ctrl-C before the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;

using kx::testing::FullDisk;
using kx::testing::Names;
using kx::testing::ReadFile;
using kx::testing::WriteFile;

class InstallE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("install");
    dir_ = root_ / "GAMES" / "KUBARIX";
    fs::create_directories(dir_);
    options_.program = PackageDir() / "INSTALL.EXE";
    options_.cwd = dir_;
    options_.env = {{"KUBARIX_PAUSE_SCALE", "0"},
                    {"KUBARIX_SOUND", "off"},
                    {"KUBARIX_DRIVE_C", root_.string()}};
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path root_;
  fs::path dir_;
  SessionOptions options_;
};

// Answers every page as the documented run does: the four arrows, VGA
// medium, white frame, sound on, green grid.
void AnswerAllPages(PtySession& s) {
  ASSERT_TRUE(s.WaitForText(27, 16, "Press Return to start ....."));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(5, 5, "  Drücken Sie die Taste"));
  s.TypeKey(VTERM_KEY_LEFT);
  s.TypeKey(VTERM_KEY_RIGHT);
  s.TypeKey(VTERM_KEY_UP);
  s.TypeKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.WaitForText(5, 19, "  Tastaturcode des gewählten Zeichens : #336"));
  ASSERT_EQ(s.RowText(7, 5, 48), "  Tastaturcode des gewählten Zeichens : #331");
  ASSERT_EQ(s.RowText(11, 5, 48), "  Tastaturcode des gewählten Zeichens : #333");
  ASSERT_EQ(s.RowText(15, 5, 48), "  Tastaturcode des gewählten Zeichens : #328");
  s.Type("J");
  ASSERT_TRUE(s.WaitForText(5, 5, "  Geben Sie an , mit welcher Grafikkarte"));
  s.Type("2");
  ASSERT_TRUE(s.WaitForText(5, 5, "  Wählen Sie die Rahmenfarbe"));
  s.Type("1");
  ASSERT_TRUE(s.WaitForText(5, 21, "  Möchten Sie Sound - Effekte"));
  s.Type("J");
  ASSERT_TRUE(s.WaitForText(60, 20, " Ihre Wahl ???  "));
  s.Type("3");
}

TEST_F(InstallE2eTest, FullRunSavesTheRecordAndShowsThePath) {
  PtySession s(options_);
  ASSERT_NO_FATAL_FAILURE(AnswerAllPages(s));
  ASSERT_TRUE(s.WaitForText(1, 24, " ►Weiter = Return◄ "));
  EXPECT_EQ(s.RowText(21, 5, 55), "   Sicherung der Installationsdaten in der Datei   ");
  EXPECT_EQ(s.RowText(23, 1, 32), " ►C:\\GAMES\\KUBARIX\\KUBARIX.CFG◄ ");
  const ScreenCell marker = s.Cell(2, 23);
  EXPECT_EQ(marker.fg, 0);
  EXPECT_EQ(marker.bg, 2);
  EXPECT_EQ(s.RowText(20, 60, 75), std::string(16, ' '));

  EXPECT_EQ(ReadFile(dir_ / "KUBARIX.CFG"),
            std::string("\x4B\x01\x4D\x01\x48\x01\x50\x01\x01\x01\x01\x02\x00", 13));
  ASSERT_TRUE(s.Running()) << "waits for Return";
  s.Type("x\r");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// A real full disk: a small memory file system that the earlier file and a
// filler fill up. Needs the right to mount; skipped without it.
TEST_F(InstallE2eTest, FullDiskStopsWith101AndKeepsTheEarlierFile) {
  FullDisk disk(dir_);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  WriteFile(dir_ / "KUBARIX.CFG", "old");
  ASSERT_TRUE(disk.Fill()) << "the file system should be full";

  PtySession s(options_);
  ASSERT_NO_FATAL_FAILURE(AnswerAllPages(s));
  EXPECT_EQ(s.WaitForExit(), 101);
  EXPECT_NE(s.Output().find("Runtime error 101 at "), std::string::npos);
  EXPECT_EQ(s.RowText(24, 1, 19).find("Weiter"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "KUBARIX.CFG"), "old");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"FILLER", "KUBARIX.CFG"}));
}

TEST_F(InstallE2eTest, CtrlCBeforeTheSaveEndsWith255AndLeavesTheFile) {
  std::ofstream(dir_ / "KUBARIX.CFG", std::ios::binary) << "old";
  PtySession s(options_);
  ASSERT_TRUE(s.WaitForText(27, 16, "Press Return to start ....."));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(5, 5, "  Drücken Sie die Taste"));
  s.TypeKey(VTERM_KEY_LEFT);
  ASSERT_TRUE(s.WaitForText(5, 7, "  Tastaturcode des gewählten Zeichens : #331"));
  s.Type("\x03");
  EXPECT_EQ(s.WaitForExit(), 255);
  EXPECT_EQ(ReadFile(dir_ / "KUBARIX.CFG"), "old");
}

}  // namespace
}  // namespace kx::e2e
