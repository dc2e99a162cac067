// The text screen as colour video memory held it: 80 × 25 cells, each a
// code-page-437 character and an attribute byte.
#pragma once

#include <cstdint>

namespace kx {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

// Attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
inline constexpr std::uint8_t kBlinkBit = 0x80;
inline constexpr std::uint8_t kLightGreyOnBlack = 0x07;

constexpr int Foreground(std::uint8_t attr) { return attr & 0x0F; }
constexpr int Background(std::uint8_t attr) { return (attr >> 4) & 0x07; }
constexpr bool Blinks(std::uint8_t attr) { return (attr & kBlinkBit) != 0; }

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = kLightGreyOnBlack;
  friend constexpr bool operator==(Cell, Cell) = default;
};

// One keystroke as the BIOS gave it: character code and scan code. Cursor
// and function keys have character code 0.
struct KeyStroke {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  friend constexpr bool operator==(KeyStroke, KeyStroke) = default;
};

// The screen of one program and of the children it starts. Plain data, so
// that it can live in memory shared with a child.
struct VideoState {
  Cell cells[kRows][kColumns];
  // Set for every cell that some program has written; cells never written
  // are left as the terminal shows them.
  std::uint8_t touched[kRows][kColumns];
  // Set for every row written since the terminal was last brought up to
  // date with it, so that drawing looks only at those: a frame in which
  // nothing was written costs no look at the cells.
  std::uint8_t dirtyRows[kRows];
  std::uint8_t cursorColumn;  // 1..80
  std::uint8_t cursorRow;     // 1..25
  // Set while the program hides the cursor (as a DOS program did by giving
  // the BIOS an empty cursor shape); the BIOS showed it by default.
  std::uint8_t cursorHidden;

  // Every cell blank, light grey on black, none touched, cursor at (1,1)
  // and shown.
  void Reset();
  // Rows `first` to `last` (from 1) were written.
  void MarkRows(int first, int last) {
    for (int row = first; row <= last; ++row) dirtyRows[row - 1] = 1;
  }
  Cell& At(int column, int row) { return cells[row - 1][column - 1]; }
  const Cell& At(int column, int row) const { return cells[row - 1][column - 1]; }
};

}  // namespace kx
