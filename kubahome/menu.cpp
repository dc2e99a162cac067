// Drawing and running the highlight-bar menu: its frame, item rows, bar and
// keys.
#include "kubahome/menu.h"

#include <stdexcept>
#include <string>

#include "platform/host/cp437.h"
#include "toolkit/screen_toolkit.h"

namespace kx::kubahome {

namespace {

// Code 255 shows as a blank; the title bar and the bars are made of it.
constexpr std::uint8_t kBlankFiller = 255;
constexpr std::uint8_t kRightMarker = 16;  // ►
constexpr std::uint8_t kLeftMarker = 17;   // ◄

struct FrameChars {
  std::uint8_t topLeft, topRight, bottomLeft, bottomRight;
  std::uint8_t horizontal, vertical;
  std::uint8_t leftJunction, rightJunction, downJunction, upJunction;
};

constexpr FrameChars kDoubleFrame{201, 187, 200, 188, 205, 186, 204, 185, 203, 202};
constexpr FrameChars kSingleFrame{218, 191, 192, 217, 196, 179, 195, 180, 194, 193};

// First row and step between the item rows, by item count.
struct RowRule {
  int first, step;
};
constexpr RowRule kRowRules[kMaxMenuItems + 1] = {
    {0, 0}, {0, 0}, {9, 5}, {6, 4}, {6, 3}, {7, 2}, {6, 2}, {5, 2},
};

// The column where a text of `length` characters starts, centred the way
// the package has always done it: (80 - L) div 2.
std::int16_t CentredColumn(std::size_t length) {
  return static_cast<std::int16_t>((80 - static_cast<int>(length)) / 2);
}

}  // namespace

void Menu::RunMenu() {
  if (MenuItemCount < 2 || MenuItemCount > kMaxMenuItems) {
    throw std::invalid_argument("RunMenu: MenuItemCount must be 2 to 7, not " +
                                std::to_string(MenuItemCount));
  }
  const int count = MenuItemCount;

  NormalColors(console_);
  console_.ClearScreen();
  if (MenuFrameStyle == 1) {
    DrawMenuFrame(1);
  } else if (MenuFrameStyle == 2) {
    DrawMenuFrame(2);
  }

  InverseColors(console_);
  console_.MoveCursor(3, 2);
  console_.PutText(RepeatChar(kBlankFiller, 76));
  console_.MoveCursor(CentredColumn(MenuTitle.size()), 2);
  console_.PutText(MenuTitle);
  NormalColors(console_);

  for (int i = 0; i < count; ++i) {
    itemLength_[i] = static_cast<std::int16_t>(MenuItems[i].size());
  }
  for (int i = 0; i < count; ++i) itemColumn_[i] = CentredColumn(itemLength_[i]);
  const RowRule rule = kRowRules[count];
  for (int i = 0; i < count; ++i) {
    itemRow_[i] = static_cast<std::int16_t>(rule.first + i * rule.step);
  }

  currentItem_ = 1;
  HighlightOn(1);
  console_.MoveCursor(itemColumn_[0], itemRow_[0]);
  InverseColors(console_);
  console_.PutText(MenuItems[0]);
  NormalColors(console_);
  for (int i = 1; i < count; ++i) {
    console_.MoveCursor(itemColumn_[i], itemRow_[i]);
    console_.PutText(MenuItems[i]);
  }
  console_.MoveCursor(itemColumn_[0] - 2, itemRow_[0]);
  // The cursor blinks inside the bar, two columns left of the item's text.
  const PromptCursor cursor(console_);

  // Each code is taken on its own: an extended key gives 0 (dropped) and
  // then its scan code, so Down and P both give 80, Up and H both 72.
  for (;;) {
    const std::uint8_t key = console_.NextKey();
    if (key == 13) {
      MenuChoice = currentItem_;
      return;
    }
    if (key == 32 || key == 80) {
      MoveBar(+1);
    } else if (key == 72) {
      MoveBar(-1);
    }
  }
}

void Menu::MoveBar(int step) {
  const int count = MenuItemCount;
  int index = currentItem_ - 1;
  HighlightOff(currentItem_);
  console_.MoveCursor(itemColumn_[index], itemRow_[index]);
  NormalColors(console_);
  console_.PutText(MenuItems[index]);

  int next = currentItem_ + step;
  if (next > count) next = 1;
  if (next < 1) next = count;
  currentItem_ = static_cast<std::int16_t>(next);
  index = next - 1;

  HighlightOn(currentItem_);
  console_.MoveCursor(itemColumn_[index], itemRow_[index]);
  InverseColors(console_);
  console_.PutText(MenuItems[index]);
  console_.MoveCursor(itemColumn_[index] - 2, itemRow_[index]);
  NormalColors(console_);
}

void Menu::DrawMenuFrame(std::int16_t style) {
  if (style != 1 && style != 2) return;
  const FrameChars& f = style == 1 ? kDoubleFrame : kSingleFrame;
  Console& con = console_;

  // The bottom border goes on row 24 and is pushed down to row 25 by the
  // inserted line: writing the last cell of row 25 would scroll the screen.
  con.MoveCursor(1, 24);
  con.PutChar(f.bottomLeft);
  con.PutText(RepeatChar(f.horizontal, 52));
  con.PutChar(f.upJunction);
  con.PutText(RepeatChar(f.horizontal, 25));
  con.PutChar(f.bottomRight);
  con.MoveCursor(1, 24);
  con.InsertLine();

  con.MoveCursor(1, 1);
  con.PutChar(f.topLeft);
  con.PutText(RepeatChar(f.horizontal, 78));
  con.PutChar(f.topRight);

  con.MoveCursor(1, 2);
  con.PutChar(f.vertical);
  con.MoveCursor(80, 2);
  con.PutChar(f.vertical);

  con.MoveCursor(1, 3);
  con.PutChar(f.leftJunction);
  con.PutText(RepeatChar(f.horizontal, 78));
  con.PutChar(f.rightJunction);

  for (int row = 4; row <= 20; ++row) {
    con.MoveCursor(1, row);
    con.PutChar(f.vertical);
    con.MoveCursor(80, row);
    con.PutChar(f.vertical);
  }

  con.MoveCursor(1, 21);
  con.PutChar(f.leftJunction);
  con.PutText(RepeatChar(f.horizontal, 52));
  con.PutChar(f.downJunction);
  con.PutText(RepeatChar(f.horizontal, 25));
  con.PutChar(f.rightJunction);

  for (int row = 22; row <= 24; ++row) {
    con.MoveCursor(1, row);
    con.PutChar(f.vertical);
    con.MoveCursor(54, row);
    con.PutChar(f.vertical);
    con.MoveCursor(80, row);
    con.PutChar(f.vertical);
  }

  con.MoveCursor(4, 23);
  con.PutText(Cp437("Bewegen Sie den Leuchtbalken mit "));
  con.PutChar(24);
  con.PutChar(32);
  con.PutChar(25);
  con.PutText(Cp437(" oder SPACE"));

  con.MoveCursor(58, 23);
  con.PutText(Cp437("Wählen Sie mit "));
  con.PutChar(17);
  con.PutChar(196);
  con.PutChar(217);
  con.PutChar(32);
}

void Menu::HighlightOn(std::int16_t item) {
  if (item < 1 || item > kMaxMenuItems) return;
  const int index = item - 1;
  const int c = itemColumn_[index];
  const int r = itemRow_[index];
  const int w = itemLength_[index] + 10;
  InverseColors(console_);
  console_.MoveCursor(c - 5, r);
  console_.PutText(RepeatChar(kBlankFiller, w));
  console_.MoveCursor(c - 5, r);
  console_.PutChar(kRightMarker);
  // ◄ stands right of the filler's last cell, not on it.
  console_.MoveCursor(c - 5 + w, r);
  console_.PutChar(kLeftMarker);
  NormalColors(console_);
}

void Menu::HighlightOff(std::int16_t item) {
  if (item < 1 || item > kMaxMenuItems) return;
  NormalColors(console_);
  console_.MoveCursor(3, itemRow_[item - 1]);
  console_.PutText(RepeatChar(kBlankFiller, 76));
}

}  // namespace kx::kubahome
