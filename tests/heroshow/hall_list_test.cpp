// The list screen, the choice of output and the two outputs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <csignal>

#include "heroshow_fixture.h"

namespace kx::heroshow::testing {
namespace {

constexpr std::string_view kPrompt =
    "  Ausgabe auf   < D >rucker   /   < A >SCII-Datei   /   <B>eides  ";

// The printer gets two empty lines, the table and one empty line.
std::string PrinterTable() { return "\r\n\r\n" + ExpectedTable() + "\r\n"; }

class HeroshowHallListTest : public ::testing::Test {
 protected:
  // A machine that has read the fixture, as the main block leaves it
  // before the list screen.
  std::unique_ptr<Machine> Loaded(const std::string& hall = Bytes(FixtureRecords()),
                                  const fs::path& printer = {}) {
    WriteFile(folder.Path() / "WALHALLA.DAT", hall);
    auto m = std::make_unique<Machine>(folder.Path(), fs::path(), printer);
    EXPECT_EQ(m->Exit([&] { m->program.ReadHallFile(); }), 0);
    m->program.listHeading = HallListHeading();
    return m;
  }
  fs::path TextFilePath() const { return folder.Path() / "WALHALLA.TXT"; }

  TempFolder folder;
};

TEST_F(HeroshowHallListTest, ListScreenCellByCell) {
  auto records = FixtureRecords();
  records.resize(9);  // the tenth place stays empty
  auto m = Loaded(Bytes(records));
  EXPECT_EQ(m->Exit([&] { m->program.ShowHallList(); }), -1);  // waits for the choice

  const std::uint8_t band = Attr(0, 3);
  ExpectedScreen screen(Attr(15, 4));
  screen.Border(176, Attr(15, 4));
  for (int i = 0; i < 9; ++i) {
    const HallEntry entry = DecodeHallEntry(records[static_cast<std::size_t>(i)]);
    screen.Put(14, 6 + i, "     " + FormatListLine(entry).Str() + "     ", band);
  }
  screen.Put(14, 15, std::string(52, ' '), band);
  screen.Put(8, 21, kPrompt, band);
  ExpectScreen(m->console.Video(), screen);
  EXPECT_EQ(kx::testing::RowText(m->console.Video(), 6, 19, 60),
            "ANNA          MARATHON      07         950");
}

struct ChoiceCase {
  const char* name;
  std::vector<KeyStroke> keys;
  bool printed;
  bool written;
};

class HeroshowChoiceTest : public HeroshowHallListTest,
                           public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(HeroshowChoiceTest, SendsTheTableWhereChosen) {
  auto m = Loaded();
  for (KeyStroke key : GetParam().keys) m->device.Type(key);
  ASSERT_EQ(m->Exit([&] { m->program.ShowHallList(); }), 0);

  EXPECT_EQ(m->Printed(), GetParam().printed ? PrinterTable() : "");
  if (GetParam().printed) {
    EXPECT_EQ(m->Printed().size(), 1122u);
  }
  ASSERT_EQ(fs::exists(TextFilePath()), GetParam().written);
  if (GetParam().written) {
    EXPECT_EQ(ReadFile(TextFilePath()), ExpectedTable());
    EXPECT_EQ(fs::file_size(TextFilePath()), 1116u);
  }
  EXPECT_EQ(m->device.KeysLeft(), 0u);
  // Nothing is shown for the output: the list screen stays.
  EXPECT_EQ(kx::testing::RowText(m->console.Video(), 21, 8, 73), kPrompt);
}

constexpr KeyStroke Key(char ch) { return {static_cast<std::uint8_t>(ch), 0}; }
constexpr KeyStroke Extended(std::uint8_t scan) { return {0, scan}; }

INSTANTIATE_TEST_SUITE_P(
    Keys, HeroshowChoiceTest,
    ::testing::Values(
        ChoiceCase{"A", {Key('A')}, false, true}, ChoiceCase{"a", {Key('a')}, false, true},
        ChoiceCase{"D", {Key('D')}, true, false}, ChoiceCase{"d", {Key('d')}, true, false},
        ChoiceCase{"B", {Key('B')}, true, true}, ChoiceCase{"b", {Key('b')}, true, true},
        ChoiceCase{"F7", {Extended(65)}, false, true}, ChoiceCase{"F8", {Extended(66)}, true, true},
        ChoiceCase{"F10", {Extended(68)}, true, false},
        // Return, Esc, digits, other letters, Up (0, 72) and F1 (0, 59) do nothing.
        ChoiceCase{"OthersIgnored",
                   {Key('\r'), Key('\x1b'), Key('1'), Key('x'), Key('C'), Extended(72),
                    Extended(59), Key('a')},
                   false,
                   true}),
    [](const auto& test) {
      return std::string(test.param.name) + (std::islower(test.param.name[0]) ? "_lower" : "");
    });

TEST_F(HeroshowHallListTest, ExistingTextFileIsReplacedNotAddedTo) {
  WriteFile(TextFilePath(), std::string(5000, 'x'));
  auto m = Loaded();
  m->device.TypeText("A");
  ASSERT_EQ(m->Exit([&] { m->program.ShowHallList(); }), 0);
  EXPECT_EQ(ReadFile(TextFilePath()), ExpectedTable());
}

TEST_F(HeroshowHallListTest, PrinterChoiceLeavesExistingTextFileAlone) {
  WriteFile(TextFilePath(), "old list");
  auto m = Loaded();
  m->device.TypeText("D");
  ASSERT_EQ(m->Exit([&] { m->program.ShowHallList(); }), 0);
  EXPECT_EQ(ReadFile(TextFilePath()), "old list");
}

TEST_F(HeroshowHallListTest, ShortFileGivesBlankLinesInBothOutputs) {
  auto m = Loaded(Bytes({HallRecord("ANNA", 950, "MA", 7)}));
  m->device.TypeText("B");
  ASSERT_EQ(m->Exit([&] { m->program.ShowHallList(); }), 0);

  const std::string file = ReadFile(TextFilePath());
  ASSERT_EQ(file.size(), 1116u);
  const std::string blankRow = "\xBA" + std::string(58, ' ') + "\xBA\r\n";
  EXPECT_EQ(file.substr(6 * 62, 62),
            "\xBA        ANNA          MARATHON      07         950        \xBA\r\n");
  for (int line = 8; line <= 16; ++line) {
    EXPECT_EQ(file.substr(static_cast<std::size_t>(line - 1) * 62, 62), blankRow) << line;
  }
  EXPECT_EQ(m->Printed(), "\r\n\r\n" + file + "\r\n");
}

// With both chosen the printer comes first: when it fails, the program
// stops there and the text file is not written.
TEST_F(HeroshowHallListTest, BothStopsAtAFailingPrinterBeforeTheFile) {
  // The printer's file would lie below a plain file: it cannot be opened.
  WriteFile(folder.Path() / "blocker", "");
  auto m = Loaded(Bytes(FixtureRecords()), folder.Path() / "blocker" / "printer");
  m->device.TypeText("B");
  EXPECT_EQ(m->Exit([&] { m->program.ShowHallList(); }), 152);  // printer not ready
  EXPECT_FALSE(fs::exists(TextFilePath()));
}

TEST_F(HeroshowHallListTest, ReadOnlyTextFileStopsWithAccessDenied) {
  WriteFile(TextFilePath(), "kept");
  fs::permissions(TextFilePath(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto m = Loaded();
  m->device.TypeText("A");
  EXPECT_EQ(m->Exit([&] { m->program.ShowHallList(); }), 5);
  EXPECT_EQ(ReadFile(TextFilePath()), "kept");
}

// A write that fails part-way (here: the file-size limit standing in for a
// full disk) stops the program, and the earlier "WALHALLA.TXT" survives whole.
TEST_F(HeroshowHallListTest, FailedWriteKeepsTheEarlierTextFile) {
  WriteFile(TextFilePath(), "the earlier list");
  auto m = Loaded();
  m->program.listLines.fill(BlankListLine());
  const auto writeUnderLimit = [&m] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{500, 500};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::_Exit(m->Exit([&m] { m->program.WriteHallTextFile(); }));
  };
  EXPECT_EXIT(writeUnderLimit(), ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(ReadFile(TextFilePath()), "the earlier list");
}

}  // namespace
// The choice D, A or B shows the cursor after its prompt while it waits;
// the output that follows has none.
TEST_F(HeroshowHallListTest, TheCursorShowsAfterThePromptWhileItWaits) {
  auto m = Loaded();
  m->console.ShowCursor(false);  // as HEROSHOW starts
  EXPECT_EQ(m->Exit([&] { m->program.ShowHallList(); }), -1);
  EXPECT_TRUE(m->device.CursorWhenKeysRanOut().shown);
  EXPECT_EQ(m->device.CursorWhenKeysRanOut().column, 8 + 66);
  EXPECT_EQ(m->device.CursorWhenKeysRanOut().row, 21);
  m->device.TypeText("a");
  EXPECT_EQ(m->Exit([&] { m->program.ShowHallList(); }), 0);
  EXPECT_FALSE(m->console.CursorShown());
}

}  // namespace kx::heroshow::testing
