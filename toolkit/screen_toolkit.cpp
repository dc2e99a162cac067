// The screen toolkit's runs, colour pairs, waits for Return and frames.
#include "toolkit/screen_toolkit.h"

namespace kx {

Text<255> RepeatChar(std::uint8_t ch, int count) {
  Text<255> run;
  for (int i = 0; i < count && i < 255; ++i) run += static_cast<char>(ch);
  return run;
}

void NormalColors(Console& console) {
  console.SetForeground(15);
  console.SetBackground(0);
}

void InverseColors(Console& console) {
  console.SetForeground(0);
  console.SetBackground(15);
}

void WaitForReturn(Console& console) {
  while (console.NextKey() != 13) {
  }
}

std::uint8_t UpperCaseLetter(std::uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - 'a' + 'A') : code;
}

void FrameDrawer::DrawFrame(Console& console, std::int16_t& height, std::int16_t& width,
                            std::int16_t& left, std::int16_t& top, int style) {
  if (left + width + 1 > kColumns) width = static_cast<std::int16_t>(kColumns - 1 - left);

  switch (style) {
    case kDoubleLine:
      topLeft_ = 201, topRight_ = 187, bottomLeft_ = 200, bottomRight_ = 188;
      horizontal_ = 205, vertical_ = 186;
      break;
    case kSingleLine:
      topLeft_ = 218, topRight_ = 191, bottomLeft_ = 192, bottomRight_ = 217;
      horizontal_ = 196, vertical_ = 179;
      break;
    case kSolidBlock:
      topLeft_ = topRight_ = bottomLeft_ = bottomRight_ = horizontal_ = vertical_ = 219;
      break;
    case kLightShade:
      topLeft_ = topRight_ = bottomLeft_ = bottomRight_ = horizontal_ = vertical_ = 176;
      break;
    default:
      break;  // keeps the characters of the previous call
  }

  const auto edge = [&](std::uint8_t leftCorner, std::uint8_t rightCorner) {
    console.PutChar(leftCorner);
    console.PutText(RepeatChar(horizontal_, width));
    console.PutChar(rightCorner);
  };
  const auto side = [&](int row) {
    console.MoveCursor(left, row);
    console.PutChar(vertical_);
    console.MoveCursor(left + width + 1, row);
    console.PutChar(vertical_);
  };

  if (height == kRows && top == 1) {
    // The bottom edge is drawn on row 24 and pushed down into row 25 by an
    // inserted line: writing the last cell of the screen would scroll it.
    console.MoveCursor(left, kRows - 1);
    edge(bottomLeft_, bottomRight_);
    console.MoveCursor(1, kRows - 1);
    console.InsertLine();
    console.MoveCursor(left, 1);
    edge(topLeft_, topRight_);
    for (int row = 2; row <= kRows - 1; ++row) side(row);
    return;
  }

  if (top + height + 1 > kRows - 1) height = static_cast<std::int16_t>(kRows - 2 - top);
  console.MoveCursor(left, top);
  edge(topLeft_, topRight_);
  for (int i = 1; i <= height; ++i) side(top + i);
  console.MoveCursor(left, top + height + 1);
  edge(bottomLeft_, bottomRight_);
}

}  // namespace kx
