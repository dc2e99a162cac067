// The highlight-bar menu, checked cell by cell on the in-memory console.
#include "kubahome/menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "tests/support/memory_console.h"

namespace kx::kubahome {
namespace {

using testing::Attr;
using testing::KeysExhausted;
using testing::MemoryDevice;
using testing::RowText;
using testing::RowUtf8;

constexpr std::uint8_t kNormal = Attr(15, 0);
constexpr std::uint8_t kInverse = Attr(0, 7);
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kDown = 80;

const char* const kStartItems[7] = {
    " KUBARIX mit Standard-Einstellungen starten ",
    " KUBARIX nach eigenen Wünschen konfigurieren ",
    " WALLHALLA ins ASCII-Format konvertieren ",
    " KUBARIX-Paket auf Festplatte installieren ",
    " Dokumentation zu KUBARIX lesen ",
    " KUBARIX-Dokumentation ausdrucken ",
    " START-Menü beenden ",
};
const char* const kStartTitle = " START-Menü des KUBARIX - Programm-Paketes ";

// Where the start menu's items stand: (first column, row).
struct Spot {
  int column, row;
};
constexpr Spot kStartSpots[7] = {{18, 5}, {17, 7}, {19, 9}, {18, 11}, {24, 13}, {23, 15}, {30, 17}};

class MenuTest : public ::testing::Test {
 protected:
  MenuTest() : console_(device_), menu_(console_) {}

  void FillStartMenu(int style = 1) {
    for (int i = 0; i < 7; ++i) menu_.MenuItems[i] = Cp437(kStartItems[i]);
    menu_.MenuItemCount = 7;
    menu_.MenuFrameStyle = static_cast<std::int16_t>(style);
    menu_.MenuTitle = Cp437(kStartTitle);
  }

  // Runs the menu until the typed keys are used up, leaving the screen as
  // it stands while the menu waits for the next key.
  void RunUntilKeysEnd() { EXPECT_THROW(menu_.RunMenu(), KeysExhausted); }

  const VideoState& Screen() { return device_.Video(); }
  Cell At(int column, int row) { return device_.Video().At(column, row); }

  // The cells `first`..`last` of `row` all hold `ch` in `attr`.
  void ExpectRun(int row, int first, int last, std::uint8_t ch, std::uint8_t attr) {
    for (int c = first; c <= last; ++c) {
      EXPECT_EQ(At(c, row).ch, ch) << "column " << c << " row " << row;
      EXPECT_EQ(At(c, row).attr, attr) << "column " << c << " row " << row;
    }
  }
  void ExpectText(int column, int row, std::string_view cp437, std::uint8_t attr) {
    EXPECT_EQ(RowText(Screen(), row, column, column + static_cast<int>(cp437.size()) - 1), cp437)
        << RowUtf8(Screen(), row);
    for (int i = 0; i < static_cast<int>(cp437.size()); ++i) {
      EXPECT_EQ(At(column + i, row).attr, attr) << "column " << column + i << " row " << row;
    }
  }
  // The bar of an item whose text is `length` long and starts at `column`:
  // ► at column - 5, filler, the text, filler, ◄ at column + length + 5.
  void ExpectBar(int column, int row, int length, std::string_view text) {
    EXPECT_EQ(At(column - 5, row), (Cell{16, kInverse}));
    ExpectRun(row, column - 4, column - 1, 255, kInverse);
    ExpectText(column, row, text, kInverse);
    ExpectRun(row, column + length, column + length + 4, 255, kInverse);
    EXPECT_EQ(At(column + length + 5, row), (Cell{17, kInverse}));
  }
  // An item without the bar: its row is normal from column 3 to 78.
  void ExpectPlainItem(int column, int row, std::string_view text) {
    ExpectText(column, row, text, kNormal);
    for (int c = 3; c <= 78; ++c) EXPECT_EQ(At(c, row).attr, kNormal) << "column " << c;
    EXPECT_NE(At(column - 5, row).ch, 16);
  }
  int ChoiceAfter(const std::vector<KeyStroke>& keys) {
    for (KeyStroke k : keys) device_.Type(k);
    device_.Type(KeyStroke{kEnter, 28});
    menu_.RunMenu();
    EXPECT_EQ(device_.KeysLeft(), 0u);
    return menu_.MenuChoice;
  }

  MemoryDevice device_;
  Console console_;
  Menu menu_;
};

TEST_F(MenuTest, DoubleFrameWithJunctionsFillsRowTwentyFiveWithoutScrolling) {
  FillStartMenu(1);
  RunUntilKeysEnd();

  EXPECT_EQ(At(1, 1).ch, 201);
  ExpectRun(1, 2, 79, 205, kNormal);
  EXPECT_EQ(At(80, 1).ch, 187);
  EXPECT_EQ(At(1, 3).ch, 204);
  ExpectRun(3, 2, 79, 205, kNormal);
  EXPECT_EQ(At(80, 3).ch, 185);
  for (int row = 2; row <= 24; ++row) {
    if (row == 3 || row == 21) continue;
    EXPECT_EQ(At(1, row), (Cell{186, kNormal})) << "row " << row;
    EXPECT_EQ(At(80, row), (Cell{186, kNormal})) << "row " << row;
  }
  EXPECT_EQ(At(1, 21).ch, 204);
  ExpectRun(21, 2, 53, 205, kNormal);
  EXPECT_EQ(At(54, 21).ch, 203);
  ExpectRun(21, 55, 79, 205, kNormal);
  EXPECT_EQ(At(80, 21).ch, 185);
  for (int row = 22; row <= 24; ++row) EXPECT_EQ(At(54, row), (Cell{186, kNormal}));
  for (int row = 4; row <= 20; ++row) EXPECT_NE(At(54, row).ch, 186) << "row " << row;

  EXPECT_EQ(At(1, 25), (Cell{200, kNormal}));
  ExpectRun(25, 2, 53, 205, kNormal);
  EXPECT_EQ(At(54, 25), (Cell{202, kNormal}));
  ExpectRun(25, 55, 79, 205, kNormal);
  EXPECT_EQ(At(80, 25), (Cell{188, kNormal}));
  // Row 24 is the blank row the inserted line left.
  ExpectRun(24, 2, 53, ' ', kNormal);
  ExpectRun(24, 55, 79, ' ', kNormal);

  ExpectText(4, 23, Cp437("Bewegen Sie den Leuchtbalken mit ↑ ↓ oder SPACE"), kNormal);
  ExpectText(58, 23, Cp437("Wählen Sie mit ◄─┘ "), kNormal);
  EXPECT_EQ(At(3, 23).ch, ' ');
  EXPECT_EQ(At(57, 23).ch, ' ');
}

TEST_F(MenuTest, SingleFrameUsesSingleLineCharacters) {
  FillStartMenu(2);
  RunUntilKeysEnd();
  const struct {
    int column, row;
    std::uint8_t ch;
  } cells[] = {{1, 1, 218},   {40, 1, 196}, {80, 1, 191},  {1, 2, 179},   {80, 2, 179},
               {1, 3, 195},   {80, 3, 180}, {1, 21, 195},  {54, 21, 194}, {80, 21, 180},
               {54, 23, 179}, {1, 25, 192}, {54, 25, 193}, {80, 25, 217}, {30, 25, 196}};
  for (const auto& c : cells) {
    EXPECT_EQ(At(c.column, c.row).ch, c.ch) << c.column << "," << c.row;
  }
  ExpectText(4, 23, Cp437("Bewegen Sie den Leuchtbalken mit "), kNormal);
}

TEST_F(MenuTest, StartMenuTitleBarItemsAndBarStandInTheirCells) {
  FillStartMenu(1);
  RunUntilKeysEnd();

  // Title bar over columns 3..78 of row 2, the title from column 18.
  const std::string title = Cp437(kStartTitle);
  ASSERT_EQ(title.size(), 43u);
  ExpectRun(2, 3, 17, 255, kInverse);
  ExpectText(18, 2, title, kInverse);
  ExpectRun(2, 61, 78, 255, kInverse);
  EXPECT_EQ(At(2, 2), (Cell{' ', kNormal}));
  EXPECT_EQ(At(79, 2), (Cell{' ', kNormal}));

  for (int i = 0; i < 7; ++i) {
    const std::string text = Cp437(kStartItems[i]);
    const Spot s = kStartSpots[i];
    SCOPED_TRACE("item " + std::to_string(i + 1));
    if (i == 0) {
      ExpectBar(s.column, s.row, static_cast<int>(text.size()), text);
    } else {
      ExpectPlainItem(s.column, s.row, text);
    }
    EXPECT_EQ(At(2, s.row), (Cell{' ', kNormal}));
    EXPECT_EQ(At(79, s.row), (Cell{' ', kNormal}));
  }
  // Item 1: 44 characters from column 18, ◄ in column 67.
  EXPECT_EQ(At(13, 5).ch, 16);
  EXPECT_EQ(At(67, 5).ch, 17);
  EXPECT_EQ(At(68, 5), (Cell{' ', kNormal}));
  // The cursor waits two columns left of the highlighted text.
  EXPECT_EQ(console_.CursorColumn(), 16);
  EXPECT_EQ(console_.CursorRow(), 5);
  EXPECT_EQ(console_.TextAttr(), kNormal);
}

TEST_F(MenuTest, ItemRowsFollowTheTableForEveryCount) {
  const std::vector<std::vector<int>> rows = {{9, 14},
                                              {6, 10, 14},
                                              {6, 9, 12, 15},
                                              {7, 9, 11, 13, 15},
                                              {6, 8, 10, 12, 14, 16},
                                              {5, 7, 9, 11, 13, 15, 17}};
  for (const auto& expected : rows) {
    const int count = static_cast<int>(expected.size());
    SCOPED_TRACE("count " + std::to_string(count));
    MemoryDevice device;
    Console console(device);
    Menu menu(console);
    menu.MenuItemCount = static_cast<std::int16_t>(count);
    menu.MenuFrameStyle = 1;
    menu.MenuTitle = "T";
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
      texts.push_back("Punkt" + std::string(static_cast<std::size_t>(i * 3), '-'));
      menu.MenuItems[i] = texts.back();
    }
    EXPECT_THROW(menu.RunMenu(), KeysExhausted);
    for (int i = 0; i < count; ++i) {
      const int length = static_cast<int>(texts[i].size());
      const int column = (80 - length) / 2;
      EXPECT_EQ(RowText(device.Video(), expected[i], column, column + length - 1), texts[i]);
    }
    // Nothing on the rows between the items.
    for (int row = 4; row <= 20; ++row) {
      bool itemRow = false;
      for (int r : expected) itemRow = itemRow || r == row;
      if (!itemRow) {
        EXPECT_EQ(RowText(device.Video(), row, 2, 79), std::string(78, ' ')) << row;
      }
    }
  }
}

TEST_F(MenuTest, LongestAndShortItemsPlaceTheirBarsByTheColumnRule) {
  menu_.MenuItemCount = 2;
  menu_.MenuFrameStyle = 1;
  menu_.MenuItems[0] = std::string(60, 'L');
  menu_.MenuItems[1] = std::string(20, 'K');
  device_.TypeExtended(kDown);
  RunUntilKeysEnd();
  // The bar has moved to the 20-character item: column 30, row 14.
  ExpectBar(30, 14, 20, std::string(20, 'K'));
  EXPECT_EQ(At(24, 14), (Cell{' ', kNormal}));
  EXPECT_EQ(At(56, 14), (Cell{' ', kNormal}));
  EXPECT_EQ(console_.CursorColumn(), 28);
  EXPECT_EQ(console_.CursorRow(), 14);
  // The 60-character item starts in column 10 without its bar.
  ExpectPlainItem(10, 9, std::string(60, 'L'));
  EXPECT_EQ(RowText(Screen(), 9, 3, 9), std::string(7, '\xff'));

  // A new call puts the bar back on the 60-character item.
  RunUntilKeysEnd();
  ExpectBar(10, 9, 60, std::string(60, 'L'));
  EXPECT_EQ(At(5, 9).ch, 16);
  EXPECT_EQ(At(75, 9).ch, 17);
}

TEST_F(MenuTest, WithoutFrameStyleNoFrameOrHelpIsDrawn) {
  for (int style : {0, 3}) {
    SCOPED_TRACE("style " + std::to_string(style));
    MemoryDevice device;
    Console console(device);
    Menu menu(console);
    for (int i = 0; i < 7; ++i) menu.MenuItems[i] = Cp437(kStartItems[i]);
    menu.MenuItemCount = 7;
    menu.MenuFrameStyle = static_cast<std::int16_t>(style);
    menu.MenuTitle = Cp437(kStartTitle);
    EXPECT_THROW(menu.RunMenu(), KeysExhausted);
    for (int row : {1, 3, 21, 22, 23, 24, 25}) {
      EXPECT_EQ(RowText(device.Video(), row), std::string(80, ' ')) << "row " << row;
    }
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(device.Video().At(1, row).ch, ' ');
      EXPECT_EQ(device.Video().At(80, row).ch, ' ');
    }
    EXPECT_EQ(RowText(device.Video(), 2, 18, 60), Cp437(kStartTitle));
    EXPECT_EQ(device.Video().At(3, 2).attr, kInverse);
    EXPECT_EQ(device.Video().At(13, 5).ch, 16);
  }
}

TEST_F(MenuTest, CountsOutsideTwoToSevenAreRefusedBeforeDrawing) {
  for (int count : {-1, 0, 1, 8, 300}) {
    MemoryDevice device;
    Console console(device);
    Menu menu(console);
    menu.MenuItemCount = static_cast<std::int16_t>(count);
    menu.MenuChoice = 4;
    EXPECT_THROW(menu.RunMenu(), std::invalid_argument) << count;
    EXPECT_EQ(menu.MenuChoice, 4);
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(device.Video().touched[row - 1][column - 1], 0) << column << "," << row;
      }
    }
  }
}

struct KeyCase {
  const char* name;
  std::vector<KeyStroke> keys;
  int choice;
};

KeyStroke Ext(std::uint8_t scan) { return KeyStroke{0, scan}; }
KeyStroke Ch(char c) { return KeyStroke{static_cast<std::uint8_t>(c), 0}; }

TEST_F(MenuTest, KeysMoveTheBarAsTheKeyTableSays) {
  const std::vector<KeyCase> cases = {
      {"Enter at once", {}, 1},
      {"Down", {Ext(80)}, 2},
      {"SPACE", {Ch(' ')}, 2},
      {"capital P", {Ch('P')}, 2},
      {"Alt+D sends scan code 32", {Ext(32)}, 2},
      {"Up wraps to the last", {Ext(72)}, 7},
      {"capital H", {Ch('H')}, 7},
      {"Down wraps to the first",
       {Ext(80), Ext(80), Ext(80), Ext(80), Ext(80), Ext(80), Ext(80)},
       1},
      {"Up then Down", {Ext(72), Ext(80)}, 1},
      {"three Down, one Up", {Ext(80), Ch(' '), Ch('P'), Ch('H')}, 3},
      {"small p and h", {Ch('p'), Ch('h')}, 1},
      {"Escape", {KeyStroke{27, 1}}, 1},
      {"digits", {Ch('1'), Ch('2'), Ch('7'), Ch('9')}, 1},
      {"function keys", {Ext(59), Ext(60), Ext(68), Ext(133)}, 1},
      {"Left, Right, PgDn, Home", {Ext(75), Ext(77), Ext(81), Ext(71)}, 1},
      {"Ctrl-C as key 3", {KeyStroke{3, 46}}, 1},
  };
  for (const KeyCase& c : cases) {
    MemoryDevice device;
    Console console(device);
    Menu menu(console);
    // As in KUBAHOME: Ctrl-C arrives as key code 3.
    console.SetBreakCheck(false);
    for (int i = 0; i < 7; ++i) menu.MenuItems[i] = Cp437(kStartItems[i]);
    menu.MenuItemCount = 7;
    menu.MenuFrameStyle = 1;
    for (KeyStroke k : c.keys) device.Type(k);
    device.Type(KeyStroke{kEnter, 28});
    menu.RunMenu();
    EXPECT_EQ(menu.MenuChoice, c.choice) << c.name;
    EXPECT_EQ(device.KeysLeft(), 0u) << c.name;
    EXPECT_EQ(device.Beeps(), 0) << c.name;
    // The bar stands on the chosen item, and only there.
    for (int i = 0; i < 7; ++i) {
      const Spot s = kStartSpots[i];
      EXPECT_EQ(device.Video().At(s.column - 5, s.row).ch == 16, i + 1 == c.choice)
          << c.name << " item " << i + 1;
    }
  }
}

TEST_F(MenuTest, MovingTheBarRestoresTheOldRowAndRestsTheCursor) {
  FillStartMenu(1);
  device_.TypeExtended(kDown);
  device_.TypeExtended(kDown);
  RunUntilKeysEnd();
  ExpectPlainItem(18, 5, Cp437(kStartItems[0]));
  ExpectPlainItem(17, 7, Cp437(kStartItems[1]));
  const std::string third = Cp437(kStartItems[2]);
  ExpectBar(19, 9, static_cast<int>(third.size()), third);
  // The old rows keep their frame and the blank columns 2 and 79.
  for (int row : {5, 7}) {
    EXPECT_EQ(At(1, row).ch, 186);
    EXPECT_EQ(At(2, row).ch, ' ');
    EXPECT_EQ(At(79, row).ch, ' ');
    EXPECT_EQ(At(80, row).ch, 186);
  }
  EXPECT_EQ(console_.CursorColumn(), 17);
  EXPECT_EQ(console_.CursorRow(), 9);
  EXPECT_EQ(console_.TextAttr(), kNormal);
}

TEST_F(MenuTest, ChoiceChangesOnlyOnEnterAndEveryCallStartsOnItemOne) {
  FillStartMenu(1);
  menu_.MenuChoice = 5;
  device_.TypeExtended(kDown);
  RunUntilKeysEnd();
  EXPECT_EQ(menu_.MenuChoice, 5);

  EXPECT_EQ(ChoiceAfter({Ext(80), Ext(80), Ext(80)}), 4);
  // The next call redraws from scratch with the bar on item 1.
  device_.TypeText("Z");
  RunUntilKeysEnd();
  EXPECT_EQ(menu_.MenuChoice, 4);
  EXPECT_EQ(At(13, 5).ch, 16);
  EXPECT_NE(At(13, 11).ch, 16);
  EXPECT_EQ(ChoiceAfter({}), 1);
  EXPECT_EQ(console_.TextAttr(), kNormal);
}

TEST_F(MenuTest, CtrlCWithBreakCheckOffDoesNotEndTheMenu) {
  FillStartMenu(1);
  console_.SetBreakCheck(false);
  device_.TypeBreak();
  device_.TypeExtended(kDown);
  device_.TypeBreak();
  device_.Type(KeyStroke{kEnter, 28});
  menu_.RunMenu();
  EXPECT_EQ(menu_.MenuChoice, 2);
}

// The cursor blinks in the bar while the menu waits, two columns left of
// the item's text, as DOS showed it there; once an item is chosen it is
// hidden again, for the program that follows.
TEST_F(MenuTest, TheCursorShowsInTheBarWhileTheMenuWaits) {
  FillStartMenu(1);
  console_.ShowCursor(false);  // as KUBAHOME starts
  device_.TypeExtended(kDown);
  RunUntilKeysEnd();
  const MemoryDevice::WaitingCursor waiting = device_.CursorWhenKeysRanOut();
  EXPECT_TRUE(waiting.shown);
  EXPECT_EQ(waiting.column, 15);
  EXPECT_EQ(waiting.row, 7);
  device_.Type(KeyStroke{kEnter, 28});
  menu_.RunMenu();
  EXPECT_FALSE(console_.CursorShown());
}

}  // namespace
}  // namespace kx::kubahome
