// The console's writing rules, colours, keys and generator, on the
// in-memory device.
#include "platform/screen/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/program_exit.h"
#include "tests/support/memory_console.h"

namespace kx {
namespace {
using namespace std::string_view_literals;

using testing::Attr;
using testing::MemoryDevice;
using testing::RowText;

class ConsoleTest : public ::testing::Test {
 protected:
  MemoryDevice device;
  Console con{device};
  const VideoState& video() { return con.Video(); }
};

TEST_F(ConsoleTest, StartsWithColoursOfTheCellUnderTheCursorWithoutBlink) {
  MemoryDevice other;
  other.Video().cursorColumn = 10;
  other.Video().cursorRow = 4;
  other.Video().At(10, 4).attr = Attr(14, 1, true);
  Console started(other);
  EXPECT_EQ(started.TextAttr(), Attr(14, 1));
  EXPECT_EQ(started.CursorColumn(), 10);
  EXPECT_EQ(started.CursorRow(), 4);
}

TEST_F(ConsoleTest, WritingPastColumn80WrapsToTheNextRow) {
  con.MoveCursor(79, 3);
  con.PutText("abc");
  EXPECT_EQ(video().At(79, 3).ch, 'a');
  EXPECT_EQ(video().At(80, 3).ch, 'b');
  EXPECT_EQ(video().At(1, 4).ch, 'c');
  EXPECT_EQ(con.CursorColumn(), 2);
  EXPECT_EQ(con.CursorRow(), 4);
}

TEST_F(ConsoleTest, WritingTheLastCellScrollsTheScreenAtOnce) {
  con.SetBackground(1);
  con.MoveCursor(1, 1);
  con.PutChar('T');
  con.MoveCursor(1, 25);
  con.PutChar('L');
  con.MoveCursor(80, 25);
  con.PutChar('X');
  EXPECT_EQ(video().At(1, 24).ch, 'L');
  EXPECT_EQ(video().At(80, 24).ch, 'X');
  EXPECT_EQ(video().At(1, 1).ch, ' ') << "row 1 scrolled away";
  EXPECT_EQ(RowText(video(), 25), std::string(80, ' '));
  EXPECT_EQ(video().At(40, 25).attr, Attr(7, 1)) << "new row in the current colours";
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.CursorRow(), 25);
}

struct ControlCase {
  const char* name;
  int column, row;
  std::uint8_t code;
  int wantColumn, wantRow;
  bool scrolled;
};

class ControlCodeTest : public ConsoleTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCodeTest, MovesTheCursorWithoutWriting) {
  const ControlCase c = GetParam();
  con.MoveCursor(1, 1);
  con.PutChar('M');
  con.MoveCursor(c.column, c.row);
  con.PutChar(c.code);
  EXPECT_EQ(con.CursorColumn(), c.wantColumn);
  EXPECT_EQ(con.CursorRow(), c.wantRow);
  EXPECT_EQ(video().At(1, 1).ch, c.scrolled ? ' ' : 'M');
  EXPECT_EQ(video().At(c.column, c.row).ch, ' ') << "controls show no glyph";
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ControlCodeTest,
    ::testing::Values(ControlCase{"CarriageReturn", 40, 10, 13, 1, 10, false},
                      ControlCase{"LineFeedKeepsColumn", 40, 10, 10, 40, 11, false},
                      ControlCase{"LineFeedOnRow25Scrolls", 40, 25, 10, 40, 25, true},
                      ControlCase{"BackspaceMovesLeft", 40, 10, 8, 39, 10, false},
                      ControlCase{"BackspaceStopsAtColumn1", 1, 10, 8, 1, 10, false},
                      ControlCase{"BellBeeps", 40, 10, 7, 40, 10, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConsoleTest, BellBeepsAndOtherLowCodesShowAsGlyphs) {
  con.PutChar(7);
  EXPECT_EQ(device.Beeps(), 1);
  con.MoveCursor(1, 2);
  con.PutText("\x10\x11\x1b\x00"sv);
  EXPECT_EQ(RowText(video(), 2, 1, 4), std::string("\x10\x11\x1b\x00", 4));
}

TEST_F(ConsoleTest, PutGlyphShowsEveryCodeAndMovesOn) {
  con.MoveCursor(77, 3);
  for (const int code : {7, 8, 10, 13}) con.PutGlyph(static_cast<std::uint8_t>(code));
  EXPECT_EQ(RowText(video(), 3, 77, 80), "\x07\x08\x0a\x0d");
  EXPECT_EQ(device.Beeps(), 0);
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.CursorRow(), 4);
}

TEST_F(ConsoleTest, InsertLinePushesRowsDownAndLosesRow25) {
  for (int row = 1; row <= 25; ++row) {
    con.MoveCursor(1, row);
    con.PutChar(static_cast<std::uint8_t>('A' + row - 1));
  }
  con.SetBackground(4);
  con.MoveCursor(7, 10);
  con.InsertLine();
  EXPECT_EQ(video().At(1, 9).ch, 'I');
  EXPECT_EQ(RowText(video(), 10), std::string(80, ' '));
  EXPECT_EQ(video().At(80, 10).attr, Attr(7, 4));
  EXPECT_EQ(video().At(1, 11).ch, 'J');
  EXPECT_EQ(video().At(1, 25).ch, 'X') << "row 24 moved to 25, Y is lost";
  EXPECT_EQ(con.CursorColumn(), 7);
  EXPECT_EQ(con.CursorRow(), 10);
}

TEST_F(ConsoleTest, InsertLineOnRow25OnlyBlanksIt) {
  con.MoveCursor(1, 25);
  con.PutChar('Z');
  con.MoveCursor(1, 25);
  con.InsertLine();
  EXPECT_EQ(RowText(video(), 25), std::string(80, ' '));
}

struct ColorCase {
  int fg, bg;
  std::uint8_t attr;
};

class ColorTest : public ConsoleTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(ColorTest, ForegroundBlinksFrom16AndBackgroundKeepsThreeBits) {
  con.SetForeground(GetParam().fg);
  con.SetBackground(GetParam().bg);
  con.PutChar('x');
  EXPECT_EQ(video().At(1, 1).attr, GetParam().attr);
}

INSTANTIATE_TEST_SUITE_P(
    Colors, ColorTest,
    ::testing::Values(ColorCase{15, 0, Attr(15, 0)}, ColorCase{142, 1, Attr(14, 1, true)},
                      ColorCase{16, 0, Attr(0, 0, true)}, ColorCase{0, 10, Attr(0, 2)},
                      ColorCase{0, 11, Attr(0, 3)}, ColorCase{0, 12, Attr(0, 4)},
                      ColorCase{0, 13, Attr(0, 5)}, ColorCase{0, 15, Attr(0, 7)}),
    [](const auto& param) {
      return "Fg" + std::to_string(param.param.fg) + "Bg" + std::to_string(param.param.bg);
    });

TEST_F(ConsoleTest, ClearScreenUsesCurrentColoursAndHomesTheCursor) {
  con.SetForeground(14);
  con.SetBackground(4);
  con.MoveCursor(30, 12);
  con.ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(video().At(column, row), (Cell{' ', Attr(14, 4)}));
    }
  }
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.CursorRow(), 1);
}

TEST_F(ConsoleTest, MoveCursorOffTheScreenIsIgnored) {
  con.MoveCursor(5, 6);
  for (auto [c, r] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, -3}}) con.MoveCursor(c, r);
  EXPECT_EQ(con.CursorColumn(), 5);
  EXPECT_EQ(con.CursorRow(), 6);
}

TEST_F(ConsoleTest, NumbersArePaddedLeftWithBlanks) {
  con.PutNumber(331);
  con.PutNumber(-7, 4);
  con.PutNumber(12345, 2);
  EXPECT_EQ(RowText(video(), 1, 1, 12), "331  -712345");
  con.MoveCursor(1, 2);
  con.PutNumber(9, 40);
  EXPECT_EQ(RowText(video(), 2, 1, 41), std::string(39, ' ') + "9 ");
}

TEST_F(ConsoleTest, ExtendedKeyArrivesAsZeroThenScanCode) {
  device.TypeExtended(72);
  device.TypeText("a");
  EXPECT_TRUE(con.KeyWaiting());
  EXPECT_EQ(con.NextKey(), 0);
  EXPECT_TRUE(con.KeyWaiting()) << "the second half waits";
  EXPECT_EQ(con.NextKey(), 72);
  EXPECT_EQ(con.NextKey(), 'a');
}

TEST_F(ConsoleTest, ReadKeyStrokeGivesBothCodesAtOnce) {
  device.TypeExtended(75);
  EXPECT_EQ(con.ReadKeyStroke(), (KeyStroke{0, 75}));
}

// Emptying the keyboard before a question: whatever the program had read
// of the keys typed so far, none of them is left, and the first key typed
// after it is the next one read.
TEST_F(ConsoleTest, FlushKeysDropsEveryKeyTypedSoFar) {
  const struct {
    const char* what;
    void (*readBefore)(Console&);
  } cases[] = {
      {"nothing read", [](Console&) {}},
      {"a key looked at", [](Console& c) { EXPECT_TRUE(c.KeyWaiting()); }},
      {"an extended key half read", [](Console& c) { EXPECT_EQ(c.NextKey(), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDevice keys;
    Console console(keys);
    keys.TypeExtended(75);
    keys.TypeText("  a");
    keys.TypeAt(50, KeyStroke{'t', 0});
    keys.TypeAfterEmptying("J");
    c.readBefore(console);
    console.FlushKeys();
    EXPECT_EQ(keys.Emptyings(), 1);
    EXPECT_EQ(console.NextKey(), 'J');
    // A key still to come when the keyboard was emptied counts.
    EXPECT_EQ(console.NextKey(), 't');
    EXPECT_EQ(keys.KeysLeft(), 0u);
  }
}

TEST_F(ConsoleTest, ACtrlBreakAmongTheFlushedKeysStillEnds) {
  device.TypeText("  ");
  device.TypeBreak();
  EXPECT_THROW(con.FlushKeys(), ProgramExit);
}

// A device that has only PollKey to give keys: the plain emptying reads
// until nothing is left.
class PollingDevice : public MemoryDevice {
 public:
  std::optional<KeyStroke> PollKey() override {
    if (typed.empty()) return std::nullopt;
    const KeyStroke key = typed.front();
    typed.erase(typed.begin());
    return key;
  }
  void DropTypedKeys() override { ConsoleDevice::DropTypedKeys(); }
  std::vector<KeyStroke> typed;
};

TEST_F(ConsoleTest, FlushKeysOnADeviceThatOnlyPolls) {
  PollingDevice polling;
  Console console(polling);
  polling.typed = {{' ', 57}, {' ', 57}, {0, 75}};
  console.FlushKeys();
  EXPECT_TRUE(polling.typed.empty());
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(ConsoleTest, TonesOf18HzAndBelowAreIgnored) {
  con.ToneOn(18);
  con.ToneOn(19);
  con.ToneOff();
  ASSERT_EQ(device.Tones().size(), 2u);
  EXPECT_EQ(device.Tones()[0].hz, 19);
  EXPECT_EQ(device.Tones()[1].hz, 0);
}

TEST_F(ConsoleTest, GeneratorFollowsTheFixedSequence) {
  // seed := seed * 134775813 + 1; result (seed div 65536) mod n.
  std::uint32_t seed = 0;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 134775813u + 1u;
    ASSERT_EQ(con.RandomBelow(79), static_cast<int>((seed >> 16) % 79)) << i;
  }
  EXPECT_EQ(con.RandomBelow(0), 0);
}

TEST_F(ConsoleTest, GeneratorGivesTheTitleMosaicsFirstBlocks) {
  struct Block {
    int column, row, color;
  };
  std::vector<Block> blocks;
  bool taken[81][26] = {};
  while (blocks.size() < 3) {
    int column, row;
    do {
      do column = 1 + con.RandomBelow(79);
      while (column == 1);
      do row = 1 + con.RandomBelow(24);
      while (row == 1);
    } while (taken[column][row]);
    taken[column][row] = true;
    blocks.push_back({column, row, 1 + con.RandomBelow(15)});
  }
  EXPECT_EQ(blocks[0].column, 3);
  EXPECT_EQ(blocks[0].row, 6);
  EXPECT_EQ(blocks[0].color, 2);
  EXPECT_EQ(blocks[1].column, 33);
  EXPECT_EQ(blocks[1].row, 2);
  EXPECT_EQ(blocks[1].color, 6);
  EXPECT_EQ(blocks[2].column, 18);
  EXPECT_EQ(blocks[2].row, 12);
  EXPECT_EQ(blocks[2].color, 12);
}

TEST_F(ConsoleTest, CtrlBreakEndsAtTheNextOutputWith255) {
  con.MoveCursor(5, 3);
  device.TypeBreak();
  try {
    con.PutChar('x');
    FAIL() << "the break did not end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 255);
  }
  EXPECT_EQ(RowText(video(), 3, 5, 6), "^C");
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.CursorRow(), 4);
}

TEST_F(ConsoleTest, CtrlBreakEndsAKeyWait) {
  device.TypeBreak();
  EXPECT_THROW(con.NextKey(), ProgramExit);
}

TEST_F(ConsoleTest, WithBreakCheckOffCtrlCIsKeyCode3) {
  con.SetBreakCheck(false);
  device.TypeBreak();
  con.PutChar('x');
  EXPECT_EQ(con.NextKey(), 3);
}

struct DirtyRowsCase {
  const char* name;
  void (*write)(Console&);
  int first;  // the rows marked, from 1; 0: none
  int last;
};

TEST_F(ConsoleTest, WritesMarkTheRowsTheyChangeForTheNextDraw) {
  const DirtyRowsCase cases[] = {
      {"a character", [](Console& c) { c.MoveCursor(5, 7), c.PutChar('x'); }, 7, 7},
      {"a wrap into the next row", [](Console& c) { c.MoveCursor(80, 3), c.PutText("ab"); }, 3, 4},
      {"cursor moves, line break, backspace",
       [](Console& c) { c.MoveCursor(5, 7), c.PutLineBreak(), c.PutChar(8), c.SetForeground(4); },
       0, 0},
      {"clearing", [](Console& c) { c.ClearScreen(); }, 1, 25},
      {"a line inserted", [](Console& c) { c.MoveCursor(1, 20), c.InsertLine(); }, 20, 25},
      {"scrolling", [](Console& c) { c.MoveCursor(80, 25), c.PutChar('z'); }, 1, 25},
  };
  for (const DirtyRowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice fresh;
    std::fill(std::begin(fresh.Video().dirtyRows), std::end(fresh.Video().dirtyRows), 0);
    Console console(fresh);
    c.write(console);
    for (int row = 1; row <= kRows; ++row) {
      EXPECT_EQ(fresh.Video().dirtyRows[row - 1] != 0,
                c.first != 0 && row >= c.first && row <= c.last)
          << "row " << row;
    }
  }
}

}  // namespace
}  // namespace kx
