// The highlight-bar menu of the start menu: a full-screen frame, a title
// bar, two to seven centred item lines, a help line and a bar that the user
// moves with the cursor keys or SPACE and confirms with Enter. The caller
// fills the public variables, calls RunMenu and reads MenuChoice.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/text.h"
#include "platform/screen/console.h"

namespace kx::kubahome {

inline constexpr int kMaxMenuItems = 7;

struct Menu {
  explicit Menu(Console& console) : console_(console) {}

  // Number of the item confirmed with Enter; written only on Enter.
  std::int16_t MenuChoice = 0;
  // 1 double-line frame, 2 single-line frame, anything else no frame and
  // no help line.
  std::int16_t MenuFrameStyle = 0;
  // 2..7; RunMenu refuses any other count.
  std::int16_t MenuItemCount = 0;
  // Item i of the menu is MenuItems[i - 1].
  std::array<Text<60>, kMaxMenuItems> MenuItems{};
  Text<70> MenuTitle;

  // Draws the menu with the bar on item 1 and runs the key loop until
  // Enter. Throws std::invalid_argument, before drawing anything, when
  // MenuItemCount is outside 2..7.
  void RunMenu();
  // The frame and the help texts in the current colours (style 1 or 2).
  void DrawMenuFrame(std::int16_t style);
  // Draws and removes the bar of one item of the running menu.
  void HighlightOn(std::int16_t item);
  void HighlightOff(std::int16_t item);

 private:
  void MoveBar(int step);

  Console& console_;
  // Working state of the running RunMenu call, item i at index i - 1.
  std::array<std::int16_t, kMaxMenuItems> itemLength_{};
  std::array<std::int16_t, kMaxMenuItems> itemColumn_{};
  std::array<std::int16_t, kMaxMenuItems> itemRow_{};
  std::int16_t currentItem_ = 1;
};

}  // namespace kx::kubahome
