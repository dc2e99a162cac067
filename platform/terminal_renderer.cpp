#include "platform/terminal_renderer.h"

#include "platform/cp437.h"

namespace kx {
namespace {

// BIOS colour order is blue-green-red in bits 0-2, ANSI's red-green-blue.
constexpr int AnsiColor(int bios) { return ((bios & 1) << 2) | (bios & 2) | ((bios & 4) >> 2); }

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

// Moves the terminal's cursor from (fromColumn, fromRow), 0 when unknown.
void MoveTo(std::string& out, int fromColumn, int fromRow, int column, int row) {
  out += "\x1b[";
  if (fromColumn != 0 && fromRow == row) {
    if (column > 1) AppendNumber(out, column);
    out += 'G';
    return;
  }
  if (row > 1 || column > 1) AppendNumber(out, row);
  if (column > 1) {
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
}

// The colours alone, for a change that keeps the blink state.
void AppendColorChange(std::string& out, std::uint8_t from, std::uint8_t to) {
  out += "\x1b[";
  bool first = true;
  if (Foreground(from) != Foreground(to)) {
    const int fg = Foreground(to);
    AppendNumber(out, (fg < 8 ? 30 : 90) + AnsiColor(fg));
    first = false;
  }
  if (Background(from) != Background(to)) {
    if (!first) out += ';';
    AppendNumber(out, 40 + AnsiColor(Background(to)));
  }
  out += 'm';
}

void AppendGlyph(std::string& out, std::uint8_t ch) {
  char32_t glyph = Cp437ToUnicode(ch);
  // A control character must never reach the terminal as such.
  if (glyph < 0x20 || glyph == 0x7F) glyph = U' ';
  AppendUtf8(out, glyph);
}

}  // namespace

std::string SgrParameters(std::uint8_t attr) {
  std::string text = "0;";
  if (Blinks(attr)) text += "5;";
  const int fg = Foreground(attr);
  AppendNumber(text, (fg < 8 ? 30 : 90) + AnsiColor(fg));
  text += ';';
  AppendNumber(text, 40 + AnsiColor(Background(attr)));
  return text;
}

void RenderScreen(const VideoState& video, ScreenShadow& shadow, std::string& out) {
  // Where the terminal's cursor stands while we write; 0 when unknown (also
  // after a character in column 80, where terminals differ in what the
  // pending line wrap does).
  int curColumn = shadow.cursorKnown ? shadow.cursorColumn : 0;
  int curRow = shadow.cursorKnown ? shadow.cursorRow : 0;
  // The terminal's attributes are taken as unknown at each start: whatever
  // ran in between may have changed them.
  bool attrKnown = false;
  std::uint8_t attr = 0;

  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (!video.touched[row - 1][column - 1]) continue;
      const Cell cell = video.At(column, row);
      if (shadow.known[row - 1][column - 1] && shadow.shown[row - 1][column - 1] == cell) continue;
      if (curColumn != column || curRow != row) {
        MoveTo(out, curColumn, curRow, column, row);
      }
      if (!attrKnown || Blinks(attr) != Blinks(cell.attr)) {
        out += "\x1b[";
        out += SgrParameters(cell.attr);
        out += 'm';
      } else if (attr != cell.attr) {
        AppendColorChange(out, attr, cell.attr);
      }
      attrKnown = true;
      attr = cell.attr;
      AppendGlyph(out, cell.ch);
      shadow.known[row - 1][column - 1] = 1;
      shadow.shown[row - 1][column - 1] = cell;
      if (column < kColumns) {
        curColumn = column + 1;
        curRow = row;
      } else {
        curColumn = 0;
        curRow = 0;
      }
    }
  }

  const int wantColumn = video.cursorColumn;
  const int wantRow = video.cursorRow;
  if (curColumn != wantColumn || curRow != wantRow) {
    MoveTo(out, curColumn, curRow, wantColumn, wantRow);
  }
  shadow.cursorKnown = 1;
  shadow.cursorColumn = static_cast<std::uint8_t>(wantColumn);
  shadow.cursorRow = static_cast<std::uint8_t>(wantRow);
}

}  // namespace kx
