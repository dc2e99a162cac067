// Runs of characters, colour pairs and frames, checked cell by cell.
#include "toolkit/screen_toolkit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/memory_console.h"

namespace kx {
namespace {

using testing::Attr;
using testing::MemoryDevice;
using testing::RowText;

TEST(RepeatCharTest, CountsBelowOneGiveTheEmptyText) {
  EXPECT_EQ(RepeatChar(205, -5).size(), 0u);
  EXPECT_EQ(RepeatChar(205, 0).size(), 0u);
}

TEST(RepeatCharTest, GivesCountCopiesUpTo255) {
  EXPECT_EQ(RepeatChar(205, 78).View(), std::string(78, '\xCD'));
  EXPECT_EQ(RepeatChar('x', 300).size(), 255u);
}

TEST(ColorPairTest, NormalIsWhiteOnBlackAndInverseBlackOnLightGrey) {
  MemoryDevice device;
  Console con(device);
  con.SetForeground(142);
  NormalColors(con);
  EXPECT_EQ(con.TextAttr(), Attr(15, 0));
  InverseColors(con);
  EXPECT_EQ(con.TextAttr(), Attr(0, 7));
}

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() {
    con.SetForeground(3);
    con.SetBackground(1);
    con.ClearScreen();
  }
  void Draw(int height, int width, int left, int top, int style) {
    h = static_cast<std::int16_t>(height);
    w = static_cast<std::int16_t>(width);
    l = static_cast<std::int16_t>(left);
    t = static_cast<std::int16_t>(top);
    frames.DrawFrame(con, h, w, l, t, style);
  }
  std::uint8_t At(int column, int row) { return con.Video().At(column, row).ch; }
  // The frame of characters `c` over the given outer rectangle, nothing else.
  void ExpectOnlyFrame(int left, int top, int right, int bottom, std::uint8_t tl, std::uint8_t tr,
                       std::uint8_t bl, std::uint8_t br, std::uint8_t hz, std::uint8_t vt) {
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        std::uint8_t want = ' ';
        const bool inCols = column >= left && column <= right;
        const bool inRows = row >= top && row <= bottom;
        if (row == top && inCols) want = column == left ? tl : column == right ? tr : hz;
        if (row == bottom && inCols) want = column == left ? bl : column == right ? br : hz;
        if (inRows && row != top && row != bottom && (column == left || column == right)) {
          want = vt;
        }
        ASSERT_EQ(At(column, row), want) << "column " << column << " row " << row;
      }
    }
  }

  MemoryDevice device;
  Console con{device};
  FrameDrawer frames;
  std::int16_t h = 0, w = 0, l = 0, t = 0;
};

TEST_F(FrameTest, FullScreenFrameFillsRow25WithoutScrolling) {
  con.MoveCursor(1, 1);
  con.PutChar('Q');  // would move up if the screen scrolled
  con.SetForeground(10);
  Draw(25, 80, 1, 1, kLightShade);
  ExpectOnlyFrame(1, 1, 80, 25, 176, 176, 176, 176, 176, 176);
  EXPECT_EQ(w, 78);
  EXPECT_EQ(h, 25);
  EXPECT_EQ(con.Video().At(40, 25).attr, Attr(10, 1));
  EXPECT_EQ(con.Video().At(40, 24).attr, Attr(10, 1)) << "the inserted row is blank";
}

TEST_F(FrameTest, FullScreenFrameNeverWritesIntoRow25) {
  // A frame that wrote the last cell would scroll; it must only get there by
  // the inserted line. Row 25 is marked so that a write would show.
  con.MoveCursor(1, 25);
  con.PutText(std::string(79, 'm'));
  Draw(25, 80, 1, 1, kDoubleLine);
  EXPECT_EQ(RowText(con.Video(), 25), "\xC8" + std::string(78, '\xCD') + "\xBC");
  EXPECT_EQ(At(1, 1), 201);
  EXPECT_EQ(At(80, 1), 187);
}

TEST_F(FrameTest, BoxInsideTheScreenIsNotClipped) {
  Draw(9, 50, 15, 8, kLightShade);
  ExpectOnlyFrame(15, 8, 66, 18, 176, 176, 176, 176, 176, 176);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 9);
}

TEST_F(FrameTest, TopRow2IsNoFullScreenFrame) {
  Draw(25, 80, 1, 2, kDoubleLine);
  EXPECT_EQ(w, 78);
  EXPECT_EQ(h, 21);
  ExpectOnlyFrame(1, 2, 80, 24, 201, 187, 200, 188, 205, 186);
}

TEST_F(FrameTest, WidthIsClippedAtTheRightMargin) {
  Draw(3, 20, 70, 5, kSingleLine);
  EXPECT_EQ(w, 9);
  ExpectOnlyFrame(70, 5, 80, 9, 218, 191, 192, 217, 196, 179);
}

TEST_F(FrameTest, HeightZeroPutsTheBottomEdgeUnderTheTop) {
  Draw(0, 4, 10, 10, kSolidBlock);
  ExpectOnlyFrame(10, 10, 15, 11, 219, 219, 219, 219, 219, 219);
}

TEST_F(FrameTest, UnknownStyleKeepsThePreviousCharacters) {
  for (const int style : {0, 5}) {
    Draw(2, 4, 10, 10, kSingleLine);
    con.ClearScreen();
    Draw(2, 4, 10, 10, style);
    ExpectOnlyFrame(10, 10, 15, 13, 218, 191, 192, 217, 196, 179);
    con.ClearScreen();
  }
}

TEST_F(FrameTest, DrawsInTheCurrentColoursAndKeepsThem) {
  con.SetForeground(142);
  con.SetBackground(4);
  Draw(1, 1, 2, 2, kDoubleLine);
  EXPECT_EQ(con.Video().At(2, 2).attr, Attr(14, 4, true));
  EXPECT_EQ(con.TextAttr(), Attr(14, 4, true));
}

// Letter answers: only a..z change; the neighbours of the two ranges and
// the umlauts of code page 437 stay as they are.
TEST(UpperCaseLetterTest, OnlyATozChange) {
  const struct {
    std::uint8_t in, out;
  } cases[] = {{'a', 'A'}, {'j', 'J'}, {'z', 'Z'}, {'`', '`'}, {'{', '{'}, {'@', '@'},
               {'[', '['}, {'J', 'J'}, {'1', '1'}, {0, 0},     {132, 132}, {148, 148}};
  for (const auto& c : cases) EXPECT_EQ(UpperCaseLetter(c.in), c.out) << int{c.in};
}

// Every code before the Return is dropped, both halves of an extended key
// too; what follows the Return stays. Each code is tested on its own, so a
// scan code of 13 ends the wait like Return.
TEST(WaitForReturnTest, DropsEveryCodeUpToTheFirstReturn) {
  MemoryDevice device;
  device.TypeText("a\n ");
  device.TypeExtended(28);
  device.Type({{27, 1}, {13, 28}, {'x', 45}});
  Console con(device);
  WaitForReturn(con);
  EXPECT_EQ(device.KeysLeft(), 1u);
  EXPECT_EQ(con.NextKey(), 'x');

  device.TypeExtended(13);
  device.TypeText("y");
  WaitForReturn(con);
  EXPECT_EQ(con.NextKey(), 'y');
}

}  // namespace
}  // namespace kx
