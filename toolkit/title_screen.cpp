// The title screen's mosaic, its sweeping box and the title lines of INSTALL
// and HEROSHOW.
#include "toolkit/title_screen.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/host/cp437.h"
#include "toolkit/screen_toolkit.h"

namespace kx {
namespace {

// The one character of the animation.
constexpr std::uint8_t kTitleBlock = 219;

// The interior of the full-screen frame.
constexpr int kFirstColumn = 2;
constexpr int kLastColumn = 79;
constexpr int kFirstRow = 2;
constexpr int kLastRow = 24;
constexpr int kInteriorCells = (kLastColumn - kFirstColumn + 1) * (kLastRow - kFirstRow + 1);

constexpr std::uint8_t kMarkerRight = 16;  // ►
constexpr std::uint8_t kMarkerLeft = 17;   // ◄

// A title line framed by the two markers, optionally with a blank outside
// each of them.
std::string Marked(std::string_view utf8, bool blanks) {
  std::string text;
  if (blanks) text += ' ';
  text += static_cast<char>(kMarkerRight);
  text += Cp437(utf8);
  text += static_cast<char>(kMarkerLeft);
  if (blanks) text += ' ';
  return text;
}

// Puts every interior cell's block once, in an order and colours that come
// from the unseeded generator alone, so that the mosaic never changes.
void FillWithBlocks(Console& console) {
  std::array<std::array<bool, kLastRow + 1>, kLastColumn + 1> occupied{};
  int placed = 0;
  while (placed < kInteriorCells) {
    int column = 0;
    int row = 0;
    do {
      do {
        column = 1 + console.RandomBelow(79);
      } while (column < kFirstColumn || column > kLastColumn);
      do {
        row = 1 + console.RandomBelow(24);
      } while (row < kFirstRow || row > kLastRow);
    } while (occupied[column][row]);
    occupied[column][row] = true;
    console.SetForeground(1 + console.RandomBelow(15));
    console.MoveCursor(column, row);
    console.PutChar(kTitleBlock);
    ++placed;
    console.Pause(2);
  }
}

// Runs down one column after the other over the future box.
void SweepBox(Console& console, int color) {
  console.SetForeground(color);
  for (int column = 15; column <= 65; ++column) {
    for (int row = 8; row <= 17; ++row) {
      console.MoveCursor(column, row);
      console.PutChar(kTitleBlock);
      console.Pause(5);
    }
  }
}

}  // namespace

const TitleVariant& InstallTitle() {
  static const TitleVariant variant{
      .outerFrameColor = 14,
      .sweepColor = 2,
      .boxColor = 9,
      .textBackground = 4,
      .lines =
          {
              {32, 10, Marked(" I N S T A L L ", false)},
              {22, 12, Marked(" Konfigurations-Programm zu KUBARIX ", false)},
              {27, 16, Cp437("Press Return to start .....")},
          },
  };
  return variant;
}

const TitleVariant& HeroshowTitle() {
  static const TitleVariant variant{
      .outerFrameColor = 10,
      .sweepColor = 11,
      .boxColor = 10,
      .textBackground = 13,
      .lines =
          {
              {25, 10, Cp437("  W A L H A L L A   TO  ASCII  ")},
              {18, 12, Marked(" Konvertierungs/List - Programm für die  ", true)},
              {24, 14, Marked(" KUBARIX - Highscore-Dateien ", true)},
              {25, 16, Cp437("  Press Return to start .....  ")},
          },
  };
  return variant;
}

void ShowTitleScreen(Console& console, const TitleVariant& variant) {
  console.ClearScreen();

  FrameDrawer frame;
  console.SetForeground(variant.outerFrameColor);
  std::int16_t height = 25, width = 80, left = 1, top = 1;
  frame.DrawFrame(console, height, width, left, top, kSolidBlock);

  FillWithBlocks(console);
  SweepBox(console, variant.sweepColor);

  console.SetForeground(variant.boxColor);
  height = 9;
  width = 50;
  left = 15;
  top = 8;
  frame.DrawFrame(console, height, width, left, top, kLightShade);

  console.SetForeground(0);
  console.SetBackground(variant.textBackground);
  for (const TitleLine& line : variant.lines) {
    console.MoveCursor(line.column, line.row);
    console.PutText(line.text);
  }

  // Keys typed during the animation wait in order and are read here.
  WaitForReturn(console);
}

}  // namespace kx
