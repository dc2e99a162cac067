// KUBAHOME from the built package on a real pseudo-terminal: the demo
// machine with the package as drive A:, COMMAND.COM as COMSPEC and a file
// as the printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/demo_machine.h"
#include "tests/e2e/install_answers.h"
#include "tests/e2e/menu_keys.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using kx::testing::ReadFile;

TEST(KubahomeE2eTest, MenuPrintsTheDocumentAndEndsWithZero) {
  const fs::path package = PackageDir();
  ASSERT_TRUE(fs::exists(package / "KUBAHOME.EXE")) << package;
  const std::string document = ReadFile(package / "KUBARIX.DOK");
  ASSERT_FALSE(document.empty());

  const fs::path hardDisk = MakeTempDir("kubahome-c");
  const fs::path printer = hardDisk.parent_path() / (hardDisk.filename().string() + ".prn");

  SessionOptions o;
  o.program = package / "KUBAHOME.EXE";
  o.cwd = package;
  o.env = {{"KUBARIX_DRIVE_A", package.string()},
           {"KUBARIX_DRIVE_C", hardDisk.string()},
           {"KUBARIX_PRINTER", printer.string()},
           {"COMSPEC", "A:\\COMMAND.COM"},
           {"KUBARIX_PAUSE_SCALE", "0"}};
  for (char d = 'B'; d <= 'Z'; ++d) {
    if (d != 'C') o.env.push_back({std::string("KUBARIX_DRIVE_") + d, std::nullopt});
  }
  PtySession s(o);

  ASSERT_TRUE(s.WaitForText(18, 2, " START-Menü des KUBARIX - Programm-Paketes ")) << s.RowText(2);
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(1, 1, 1), "╔");
  EXPECT_EQ(s.RowText(25, 1, 1), "╚");
  EXPECT_EQ(s.RowText(25, 54, 54), "╩");
  EXPECT_EQ(s.RowText(25, 80, 80), "╝");
  EXPECT_EQ(s.RowText(21, 54, 54), "╦");
  EXPECT_EQ(s.RowText(23, 4, 50), "Bewegen Sie den Leuchtbalken mit ↑ ↓ oder SPACE");
  EXPECT_EQ(s.RowText(23, 58, 75), "Wählen Sie mit ◄─┘");
  EXPECT_EQ(s.RowText(5, 13, 13), "►");
  EXPECT_EQ(s.RowText(5, 67, 67), "◄");
  const ScreenCell bar = s.Cell(13, 5);
  EXPECT_EQ(bar.fg, 0);
  EXPECT_EQ(bar.bg, 7);
  EXPECT_EQ(s.Cell(2, 5).bg, 0);
  EXPECT_EQ(s.RowText(17, 30, 49), " START-Menü beenden ");

  // Item 6, two up from item 1: the document goes to the printer.
  s.TypeKey(VTERM_KEY_UP);
  s.TypeKey(VTERM_KEY_UP);
  ASSERT_TRUE(s.WaitForText(18, 15, "►")) << s.RowText(15);
  s.TypeKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(printer).size() >= document.size(); }))
      << ReadFile(printer).size();
  // Back in the menu, bar on item 1.
  ASSERT_TRUE(
      s.WaitUntil([&] { return s.RowText(5, 13, 13) == "►" && s.RowText(15, 18, 18) != "►"; }));
  EXPECT_TRUE(ReadFile(printer) == document);

  // Ctrl-C is only a key at the menu: nothing happens.
  s.Type("\x03");
  s.WaitQuiet();
  ASSERT_TRUE(s.Running());
  EXPECT_EQ(s.RowText(5, 13, 13), "►");

  // Item 7 ends with 0 on a cleared screen.
  ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
  const auto code = s.WaitForExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(2), std::string(80, ' '));
  EXPECT_EQ(s.Cell(10, 10).bg, 0);

  fs::remove_all(hardDisk);
  fs::remove(printer);
}

// The demo machine of the README's run command, on a copy of the package
// as drive A:: item 4 installs onto the empty drive C:, and afterwards every
// other item still does its work from the menu's own folder.
class DemoMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driveA_ = MakeTempDir("kubahome-demo-a");
    driveC_ = MakeTempDir("kubahome-demo-c");
    printer_ = driveC_.parent_path() / (driveC_.filename().string() + ".prn");
    fs::copy(PackageDir(), driveA_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    o_.program = driveA_ / "KUBAHOME.EXE";
    o_.cwd = driveA_;
    SetDemoMachine(o_, driveA_, driveC_, printer_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(driveA_, ec);
    fs::remove_all(driveC_, ec);
    fs::remove(printer_, ec);
  }

  // Waits for the menu drawn afresh, bar on item 1, then moves the bar
  // `down` items down (negative: up) and presses Enter.
  static void Choose(PtySession& s, int down) {
    ASSERT_TRUE(s.WaitForText(18, 2, " START-Menü des KUBARIX - Programm-Paketes "));
    ASSERT_TRUE(s.WaitForText(13, 5, "►"));
    s.WaitQuiet();
    for (int i = 0; i < down; ++i) s.TypeKey(VTERM_KEY_DOWN);
    for (int i = 0; i > down; --i) s.TypeKey(VTERM_KEY_UP);
    const int item = 1 + (down + 7) % 7;
    const int rows[] = {5, 7, 9, 11, 13, 15, 17};
    const int columns[] = {18, 17, 19, 18, 24, 23, 30};
    ASSERT_TRUE(s.WaitForText(columns[item - 1] - 5, rows[item - 1], "►")) << "item " << item;
    s.TypeKey(VTERM_KEY_ENTER);
  }

  fs::path driveA_, driveC_, printer_;
  SessionOptions o_;
};

TEST_F(DemoMachineTest, ItemFourInstallsAndEveryItemWorksAfterwards) {
  PtySession s(o_);

  // Item 4: KUBADISK copies through COMMAND.COM and waits for Return.
  ASSERT_NO_FATAL_FAILURE(Choose(s, 3));
  const std::string closing = "Installation abgeschlossen --- Drücken Sie Return";
  ASSERT_TRUE(s.WaitUntil([&] {
    for (int row = 1; row <= 25; ++row) {
      if (s.RowText(row, 1, 49) == closing) return true;
    }
    return false;
  })) << s.Output();
  s.Type("\r");
  const fs::path target = driveC_ / "GAMES" / "KUBARIX";
  for (const char* name : {"KUBARIX.EXE", "KUBAHOME.EXE", "HEROSHOW.EXE", "INSTALL.EXE",
                           "KUBARIX.DOK", "LESEN.COM", "LESEN.DOK", "KUBADISK.EXE"}) {
    EXPECT_TRUE(ReadFile(target / name) == ReadFile(driveA_ / name)) << name;
  }

  // Item 1: the game's start page, with no KUBARIX.CFG yet; Esc goes back.
  ASSERT_NO_FATAL_FAILURE(Choose(s, 0));
  ASSERT_TRUE(s.WaitForText(28, 3, "K U B A R I X")) << s.Output();
  ASSERT_TRUE(s.WaitForText(3, 21, "KUBARIX.CFG fehlt oder ist ungültig"));
  s.TypeKey(VTERM_KEY_ESCAPE);

  // Item 2: INSTALL, from the menu's own folder A:\.
  ASSERT_NO_FATAL_FAILURE(Choose(s, 1));
  ASSERT_NO_FATAL_FAILURE(AnswerInstallPages(s));
  EXPECT_EQ(s.RowText(23, 1, 18), " ►A:\\KUBARIX.CFG◄ ");
  s.Type("\r");
  EXPECT_EQ(ReadFile(driveA_ / "KUBARIX.CFG"),
            std::string("\x4B\x01\x4D\x01\x48\x01\x50\x01\x01\x01\x01\x02\x00", 13));

  // Item 3: HEROSHOW lists the demo hall of fame into A:\WALHALLA.TXT.
  ASSERT_NO_FATAL_FAILURE(Choose(s, 2));
  ASSERT_TRUE(s.WaitForText(25, 16, "  Press Return to start .....  "));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(8, 21, "  Ausgabe auf   < D >rucker"));
  s.Type("a");
  ASSERT_TRUE(s.WaitForText(18, 2, " START-Menü des KUBARIX - Programm-Paketes "));
  EXPECT_EQ(fs::file_size(driveA_ / "WALHALLA.TXT"), 1116u);

  // Item 5: the viewer shows the document until Esc.
  ASSERT_NO_FATAL_FAILURE(Choose(s, 4));
  ASSERT_TRUE(s.WaitForText(1, 1, " LESEN  KUBARIX.DOK")) << s.RowText(1);
  s.TypeKey(VTERM_KEY_ESCAPE);

  // Item 6 prints the document; item 7 ends.
  ASSERT_NO_FATAL_FAILURE(Choose(s, -2));
  const std::string document = ReadFile(driveA_ / "KUBARIX.DOK");
  ASSERT_TRUE(s.WaitUntil([&] { return ReadFile(printer_).size() >= document.size(); }));
  EXPECT_TRUE(ReadFile(printer_) == document);
  ASSERT_NO_FATAL_FAILURE(Choose(s, -1));
  EXPECT_EQ(s.WaitForExit(), 0);
}

}  // namespace
}  // namespace kx::e2e
