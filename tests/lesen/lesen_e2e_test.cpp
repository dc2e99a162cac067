// LESEN.COM started from the start menu of the built package in a real
// pseudo-terminal: item 5 shows KUBARIX.DOK, the keys move and search, and
// Esc brings the menu back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/demo_machine.h"
#include "tests/e2e/pty_session.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;

TEST(LesenE2eTest, MenuItemFiveShowsTheDocumentInTheViewer) {
  const fs::path package = PackageDir();
  ASSERT_TRUE(fs::exists(package / "LESEN.COM")) << package;
  const fs::path hardDisk = MakeTempDir("lesen-c");

  SessionOptions o;
  o.program = package / "KUBAHOME.EXE";
  o.cwd = package;
  SetDemoMachine(o, package, hardDisk, hardDisk / "printer.txt");
  PtySession s(o);

  ASSERT_TRUE(s.WaitForText(18, 2, " START-Menü des KUBARIX - Programm-Paketes "));
  s.WaitQuiet();
  const std::string menuRow23 = s.RowText(23);
  for (int i = 0; i < 4; ++i) s.TypeKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.WaitForText(19, 13, "►"));
  s.TypeKey(VTERM_KEY_ENTER);

  // The first lines of the document under the title line.
  ASSERT_TRUE(s.WaitForText(1, 1, " LESEN  KUBARIX.DOK")) << s.RowText(1);
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(1, 42, 80), "Zeile 1 von 224   Spalte 1   F7 Suchen ");
  EXPECT_EQ(s.RowText(2, 1, 47), "                    K U B A R I X  -  Das Spiel");
  EXPECT_EQ(s.RowText(8, 1, 17), "1. Worum geht es?");
  EXPECT_EQ(s.RowText(12, 1, 30), "kleinen Würfeln in einen Schac");
  EXPECT_EQ(s.Cell(1, 1).fg, 0);
  EXPECT_EQ(s.Cell(1, 1).bg, 7);
  EXPECT_EQ(s.Cell(1, 7).fg, 15);
  EXPECT_EQ(s.Cell(1, 7).bg, 0);
  EXPECT_EQ(s.RowText(25, 1, 10), " ↑↓ Zeile ");

  // PgDn: one page of 23 lines further.
  s.TypeKey(VTERM_KEY_PAGEDOWN);
  ASSERT_TRUE(s.WaitForText(41, 1, "Zeile 24 von 224")) << s.RowText(1);
  EXPECT_EQ(s.RowText(2, 1, 33), "  KUBARIX.EXE    das Spiel selbst");

  // End: the last page, the document's last line in row 24.
  s.TypeKey(VTERM_KEY_END);
  ASSERT_TRUE(s.WaitForText(40, 1, "Zeile 202 von 224")) << s.RowText(1);
  EXPECT_EQ(s.RowText(2, 1, 15), "ohne Punkte wir");
  EXPECT_EQ(s.RowText(24, 1, 28), "Viel Vergnügen mit KUBARIX! ");

  // F7 and a word: the next line that holds it comes to the top, marked.
  s.TypeKey(VTERM_KEY_HOME);
  ASSERT_TRUE(s.WaitForText(42, 1, "Zeile 1 von 224"));
  s.TypeKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(7)));
  ASSERT_TRUE(s.WaitForText(1, 25, " Suchen nach: "));
  s.Type("walhalla");
  ASSERT_TRUE(s.WaitForText(1, 25, " Suchen nach: walhalla"));
  s.TypeKey(VTERM_KEY_ENTER);
  // Line 17 holds it first: it comes to the top with the word marked.
  ASSERT_TRUE(s.WaitForText(41, 1, "Zeile 17 von 224")) << s.RowText(1);
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(2, 1, 40), "besten Leistungen erzielt, wird in die W");
  EXPECT_EQ(s.Cell(40, 2).fg, 0);
  EXPECT_EQ(s.Cell(40, 2).bg, 7);
  EXPECT_EQ(s.Cell(47, 2).bg, 7);
  EXPECT_EQ(s.Cell(48, 2).bg, 0);
  EXPECT_EQ(s.Cell(39, 2).bg, 0);

  // F3: the next line that holds it.
  s.TypeKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(3)));
  ASSERT_TRUE(s.WaitForText(41, 1, "Zeile 26 von 224")) << s.RowText(1);

  // Esc: the menu again, whole, bar on item 1.
  s.TypeKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.WaitForText(18, 2, " START-Menü des KUBARIX - Programm-Paketes "));
  ASSERT_TRUE(s.WaitForText(13, 5, "►"));
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(1, 1, 1), "╔");
  EXPECT_EQ(s.RowText(25, 1, 1), "╚");
  EXPECT_EQ(s.RowText(25, 80, 80), "╝");
  EXPECT_EQ(s.RowText(23), menuRow23);
  EXPECT_EQ(s.RowText(13, 24, 55), " Dokumentation zu KUBARIX lesen ");
  for (int row = 4; row <= 20; ++row) EXPECT_EQ(s.RowText(row, 1, 1), "║") << row;
  EXPECT_TRUE(s.Running());

  fs::remove_all(hardDisk);
}

}  // namespace
}  // namespace kx::e2e
