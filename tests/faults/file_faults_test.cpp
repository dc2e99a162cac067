// Files and devices that fail under the programs: a full disk while INSTALL,
// HEROSHOW and KUBADISK write, and printers that fail, stop taking lines or
// lie in a folder that is not there.
#include "tests/e2e/menu_keys.h"
#include "tests/faults/fault_machine.h"

namespace kx::e2e::faults {
namespace {

const std::string kChoice = "  Ausgabe auf   < D >rucker";

// The screen as one text, rows one after the other: a message that runs
// over a row's end is found whole.
std::string ScreenText(PtySession& s) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += s.RowText(row);
  return text;
}

std::optional<int> FindRowWith(PtySession& s, const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (s.RowText(row).find(text) != std::string::npos) return row;
  }
  return std::nullopt;
}

// HEROSHOW in drive C:'s root, with the package's hall of fame, up to its
// choice of output.
void RunHeroshowToTheChoice(PtySession& s) {
  ASSERT_TRUE(s.WaitForText(25, 16, "  Press Return to start .....  ")) << AllRows(s);
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(8, 21, kChoice)) << AllRows(s);
}

// The table HEROSHOW writes for the package's hall of fame, taken from a
// run that went well.
const std::string& ExpectedTable() {
  static const std::string table = [] {
    Machine m;
    fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
    PtySession s(m.Options("HEROSHOW.EXE", {}, m.C()));
    RunHeroshowToTheChoice(s);
    s.Type("a");
    EXPECT_EQ(s.WaitForExit(), 0);
    return ReadFile(m.C() / "WALHALLA.TXT");
  }();
  return table;
}

TEST(FullDiskTest, HeroshowStopsWith101AndKeepsTheEarlierTable) {
  Machine m;
  FullDisk disk(m.C());
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  const std::string hall = ReadFile(m.A() / "WALHALLA.DAT");
  WriteFile(m.C() / "WALHALLA.DAT", hall);
  WriteFile(m.C() / "WALHALLA.TXT", "the table of last week");
  ASSERT_TRUE(disk.Fill());

  PtySession s(m.Options("HEROSHOW.EXE", {}, m.C()));
  RunHeroshowToTheChoice(s);
  s.Type("a");
  EXPECT_EQ(s.WaitForExit(), 101);
  EXPECT_NE(ScreenText(s).find("Runtime error 101 at "), std::string::npos) << AllRows(s);
  EXPECT_EQ(ReadFile(m.C() / "WALHALLA.TXT"), "the table of last week");
  EXPECT_EQ(ReadFile(m.C() / "WALHALLA.DAT"), hall);
  EXPECT_EQ(Names(m.C()), (std::vector<std::string>{"FILLER", "WALHALLA.DAT", "WALHALLA.TXT"}));
}

// KUBADISK goes on through every file: each copy fails on its own, the
// interpreter says so, no piece of a copy is left, the file that was there
// already stays as it was, and the closing line says that the installation
// failed (exit code 1).
TEST(FullDiskTest, KubadiskReportsEachFailedCopyAndGoesOn) {
  Machine m;
  FullDisk disk(m.C());
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  const fs::path target = m.C() / "GAMES" / "KUBARIX";
  fs::create_directories(target);
  WriteFile(target / "KUBARIX.DOK", "the old documentation");
  ASSERT_TRUE(disk.Fill());

  PtySession s(m.Options("KUBADISK.EXE"));
  const std::string closing =
      "Installation fehlgeschlagen: KUBARIX.EXE und 7 weitere Dateien nicht kopiert.";
  ASSERT_TRUE(s.WaitUntil([&] { return FindRowWith(s, closing).has_value(); })) << AllRows(s);
  s.WaitQuiet();
  // The last file's report stands above the closing line, as COMMAND.COM
  // gives it: the failure, then that nothing was copied.
  const int last = *FindRowWith(s, closing);
  EXPECT_EQ(s.RowText(last - 4).substr(0, 21), "A:\\KUBADISK.EXE  nach") << AllRows(s);
  EXPECT_EQ(s.RowText(last - 2).find("Schreibfehler beim Kopieren nach "
                                     "C:\\GAMES\\KUBARIX\\KUBADISK.EXE"),
            0u)
      << AllRows(s);
  EXPECT_EQ(s.RowText(last - 1).find("        0 Datei(en) kopiert"), 0u) << AllRows(s);
  EXPECT_EQ(s.RowText(last + 1).find("Drücken Sie Return"), 0u) << AllRows(s);
  s.Type("\r");
  EXPECT_EQ(s.WaitForExit(), 1);
  EXPECT_EQ(Names(target), std::vector<std::string>{"KUBARIX.DOK"});
  EXPECT_EQ(ReadFile(target / "KUBARIX.DOK"), "the old documentation");
}

// A printer that fails or stops taking lines: the run-time error, after the
// lines it took.
struct PrinterCase {
  const char* name;
  std::string command;  // KUBARIX_PRINTER; "CHILD" stands for the test child
  int linesTaken;       // what KX_FAULT_CHILD=printer takes; -1: not checked
};

class FailingPrinterTest : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(FailingPrinterTest, StopsWithARunTimeError) {
  Machine m;
  fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
  const fs::path taken = m.C() / "taken.txt";
  std::string command = GetParam().command;
  if (command == "CHILD") command = std::string("|") + KX_FAULT_CHILD_PATH;
  PtySession s(m.Options("HEROSHOW.EXE",
                         {{"KUBARIX_PRINTER", command},
                          {"KX_FAULT_CHILD", "printer"},
                          {"KX_FAULT_LINES", std::to_string(GetParam().linesTaken)},
                          {"KX_FAULT_OUT", taken.string()}},
                         m.C()));
  RunHeroshowToTheChoice(s);
  s.Type("d");
  EXPECT_EQ(s.WaitForExit(), 160);
  EXPECT_NE(ScreenText(s).find("Runtime error 160 at "), std::string::npos) << AllRows(s);
  if (GetParam().linesTaken >= 0) {
    // Two empty lines, then the table's first lines.
    std::string lines = "\r\n\r\n";
    std::size_t at = 0;
    for (int i = 2; i < GetParam().linesTaken; ++i) at = ExpectedTable().find('\n', at) + 1;
    lines += ExpectedTable().substr(0, at);
    EXPECT_EQ(ReadFile(taken), lines);
  }
}

INSTANTIATE_TEST_SUITE_P(Printers, FailingPrinterTest,
                         ::testing::Values(PrinterCase{"CommandFails", "|false", -1},
                                           PrinterCase{"TakesTenBytes", "|head -c 10", -1},
                                           PrinterCase{"TakesFiveLines", "CHILD", 5}),
                         [](const auto& p) { return std::string(p.param.name); });

// The menu's printout (item 6) through COMMAND.COM on a printer that
// fails: the interpreter says so in DOS's words, shows the printer's reason
// in the user's language and waits for a key before the menu is drawn
// again; the menu goes on.
TEST(FailingPrinterMenuTest, InterpreterReportsTheFaultAndTheMenuGoesOn) {
  const struct {
    const char* language;  // LANGUAGE; "": unset (the session's locale is C.UTF-8)
    const char* reason;
    const char* prompt;
  } cases[] = {
      {"", "the printer (KUBARIX_PRINTER=\"|false\") failed (exit code 1)",
       "Press a key to go on."},
      {"de", "der Drucker (KUBARIX_PRINTER=\"|false\"): ist fehlgeschlagen (Rückgabewert 1)",
       "Weiter mit einer beliebigen Taste."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Machine m;
    PtySession s(m.Options(
        "KUBAHOME.EXE", {{"KUBARIX_PRINTER", "|false"},
                         {"LANGUAGE", *c.language != '\0' ? std::optional<std::string>(c.language)
                                                          : std::nullopt}}));
    ASSERT_TRUE(s.WaitForText(18, 2, " START-Menü des KUBARIX - Programm-Paketes ")) << AllRows(s);
    s.TypeKey(VTERM_KEY_UP);
    s.TypeKey(VTERM_KEY_UP);
    ASSERT_TRUE(s.WaitForText(18, 15, "►")) << AllRows(s);
    s.TypeKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(s.WaitUntil([&] {
      return s.Output().find("Schreibfehler auf Gerät PRN") != std::string::npos;
    })) << AllRows(s);
    // The reason and the request for a key, on the screen, while the menu
    // waits for the interpreter.
    std::string screen;
    ASSERT_TRUE(s.WaitUntil(
        [&] {
          screen.clear();
          for (int row = 1; row <= 25; ++row) screen += s.RowText(row);
          return screen.find(c.prompt) != std::string::npos;
        },
        10s))
        << AllRows(s);
    EXPECT_NE(screen.find(c.reason), std::string::npos) << AllRows(s);
    s.WaitQuiet();
    EXPECT_NE(s.RowText(5, 13, 13), "►") << "the menu is back before a key: " << AllRows(s);
    s.Type("x");
    ASSERT_TRUE(s.WaitForText(13, 5, "►")) << AllRows(s);
    EXPECT_TRUE(s.Running());
    ASSERT_NO_FATAL_FAILURE(ChooseLastMenuItem(s));
    EXPECT_EQ(s.WaitForExit(), 0);
  }
}

// A printer file whose folder is not there yet: the folders are made, as
// for the default printer file, and the lines arrive.
TEST(PrinterFileTest, FolderThatDoesNotExistIsMade) {
  Machine m;
  fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
  const fs::path printer = m.C() / "no" / "such" / "folder" / "printer.txt";
  PtySession s(m.Options("HEROSHOW.EXE", {{"KUBARIX_PRINTER", printer.string()}}, m.C()));
  RunHeroshowToTheChoice(s);
  s.Type("d");
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(printer), "\r\n\r\n" + ExpectedTable() + "\r\n");
}

// A printer file that cannot be made at all (a file stands where its folder
// should be): named at the start, before anything is drawn.
TEST(PrinterFileTest, FolderThatCannotBeMadeIsNamedAtTheStart) {
  Machine m;
  fs::copy_file(m.A() / "WALHALLA.DAT", m.C() / "WALHALLA.DAT");
  WriteFile(m.C() / "plain-file", "x");
  const fs::path printer = m.C() / "plain-file" / "printer.txt";
  PtySession s(m.Options("HEROSHOW.EXE", {{"KUBARIX_PRINTER", printer.string()}}, m.C()));
  EXPECT_EQ(s.WaitForExit(2s), 1);
  EXPECT_NE(s.Output().find("KUBARIX_PRINTER"), std::string::npos) << s.Output();
  EXPECT_EQ(s.Output().find("\x1b["), std::string::npos) << s.Output();
}

}  // namespace
}  // namespace kx::e2e::faults
