// KUBAHOME from the built package on a real pseudo-terminal: the demo
// machine with the package as drive A:, COMMAND.COM as COMSPEC and a file
// as the printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/pty_session.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(KubahomeE2eTest, MenuPrintsTheDocumentAndEndsWithZero) {
  const fs::path package = PackageDir();
  ASSERT_TRUE(fs::exists(package / "KUBAHOME.EXE")) << package;
  const std::string document = ReadBytes(package / "KUBARIX.DOK");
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
  ASSERT_TRUE(s.WaitUntil([&] { return ReadBytes(printer).size() >= document.size(); }))
      << ReadBytes(printer).size();
  // Back in the menu, bar on item 1.
  ASSERT_TRUE(
      s.WaitUntil([&] { return s.RowText(5, 13, 13) == "►" && s.RowText(15, 18, 18) != "►"; }));
  EXPECT_TRUE(ReadBytes(printer) == document);

  // Item 7 ends with 0 on a cleared screen.
  s.TypeKey(VTERM_KEY_UP);
  ASSERT_TRUE(s.WaitForText(25, 17, "►"));
  s.TypeKey(VTERM_KEY_ENTER);
  const auto code = s.WaitForExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(2), std::string(80, ' '));
  EXPECT_EQ(s.Cell(10, 10).bg, 0);

  fs::remove_all(hardDisk);
  fs::remove(printer);
}

}  // namespace
}  // namespace kx::e2e
