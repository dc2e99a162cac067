#include "platform/screen/terminal_renderer.h"

#include <cstring>
#include <optional>

#include "platform/host/cp437.h"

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

// Only what differs between two attribute bytes: blink on (5) or off (25),
// the foreground, the background.
void AppendAttrChange(std::string& out, std::uint8_t from, std::uint8_t to) {
  out += "\x1b[";
  bool first = true;
  auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  if (Blinks(from) != Blinks(to)) {
    separate();
    out += Blinks(to) ? "5" : "25";
  }
  if (Foreground(from) != Foreground(to)) {
    separate();
    const int fg = Foreground(to);
    AppendNumber(out, (fg < 8 ? 30 : 90) + AnsiColor(fg));
  }
  if (Background(from) != Background(to)) {
    separate();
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

namespace {

// Where the terminal's cursor stands while we write, 0 when unknown (also
// after a character in column 80, where terminals differ in what the
// pending line wrap does), and its pen.
struct Pen {
  int column;
  int row;
  bool attrKnown;
  std::uint8_t attr;
};

void MovePen(std::string& out, Pen& pen, int column, int row) {
  if (pen.column != column || pen.row != row) MoveTo(out, pen.column, pen.row, column, row);
  pen.column = column;
  pen.row = row;
}

void SetAttr(std::string& out, Pen& pen, std::uint8_t attr) {
  if (!pen.attrKnown) {
    out += "\x1b[";
    out += SgrParameters(attr);
    out += 'm';
  } else if (pen.attr != attr) {
    AppendAttrChange(out, pen.attr, attr);
  }
  pen.attrKnown = true;
  pen.attr = attr;
}

// Characters the terminal shows as a blank (byte 0 goes out as a space).
constexpr bool IsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0; }

// A cell that an erase can produce. Erased cells do not blink, so blinking
// blanks are always written: the shadow stays exact by attribute.
constexpr bool Erasable(Cell cell) { return IsBlank(cell.ch) && !Blinks(cell.attr); }

int Digits(int value) { return value >= 10 ? 2 : 1; }

// Whether the terminal is known to show the row as the screen has it, in
// a few wide comparisons: most rows of most updates are.
bool RowShown(const VideoState& video, const ScreenShadow& shadow, int row) {
  return std::memchr(shadow.known[row - 1], 0, kColumns) == nullptr &&
         std::memcmp(shadow.shown[row - 1], video.cells[row - 1], sizeof video.cells[0]) == 0;
}

// Whether a row may hold cells to send: written since it was last drawn,
// or not drawn since the terminal's contents became unknown.
bool NeedsLook(const VideoState& video, const ScreenShadow& shadow, int row) {
  return video.dirtyRows[row - 1] != 0 || shadow.rowCurrent[row - 1] == 0;
}

class CellWriter {
 public:
  CellWriter(const VideoState& video, ScreenShadow& shadow, const TerminalTraits& traits, Pen& pen,
             std::string& out)
      : video_(video), shadow_(shadow), traits_(traits), pen_(pen), out_(out) {}

  // Whether the cell must be sent: written, and not known to be shown.
  bool Dirty(int column, int row) const {
    if (!video_.touched[row - 1][column - 1]) return false;
    return !shadow_.known[row - 1][column - 1] ||
           shadow_.shown[row - 1][column - 1] != video_.At(column, row);
  }

  void Run() {
    for (int row = 1; row <= kRows; ++row) {
      if (!NeedsLook(video_, shadow_, row)) continue;
      shadow_.rowCurrent[row - 1] = 1;
      if (RowShown(video_, shadow_, row)) continue;
      int noEraseThrough = 0;
      int column = 1;
      while (column <= kColumns) {
        if (!Dirty(column, row)) {
          ++column;
          continue;
        }
        const Cell cell = video_.At(column, row);
        if (traits_.erasesWithBackground && column > noEraseThrough && Erasable(cell)) {
          const int next = TryErase(column, row, noEraseThrough);
          if (next > column) {
            column = next;
            continue;
          }
        }
        Write(column, row, cell);
        ++column;
      }
    }
  }

 private:
  bool BlankOf(int column, int row, std::uint8_t attr) const {
    const Cell cell = video_.At(column, row);
    return video_.touched[row - 1][column - 1] && IsBlank(cell.ch) && cell.attr == attr;
  }

  void Record(int column, int row) {
    shadow_.known[row - 1][column - 1] = 1;
    shadow_.shown[row - 1][column - 1] = video_.At(column, row);
  }

  void Write(int column, int row, Cell cell) {
    MovePen(out_, pen_, column, row);
    SetAttr(out_, pen_, cell.attr);
    AppendGlyph(out_, cell.ch);
    Record(column, row);
    pen_.column = column < kColumns ? column + 1 : 0;
    pen_.row = column < kColumns ? row : 0;
  }

  // Erases the blanks from `column` on when that is shorter than writing
  // them; returns the column after the erased ones, or `column` when they
  // are to be written (then none up to `noEraseThrough` are worth erasing).
  int TryErase(int column, int row, int& noEraseThrough) {
    const std::uint8_t attr = video_.At(column, row).attr;
    // The stretch of written cells that are blanks of this attribute, and
    // the last one in it that must be sent.
    int end = column;
    int lastDirty = column;
    while (end < kColumns && BlankOf(end + 1, row, attr)) {
      ++end;
      if (Dirty(end, row)) lastDirty = end;
    }
    const int count = lastDirty - column + 1;
    // Erasing to the end of the row would also erase cells beyond the
    // screen on a wider terminal.
    const bool toRowEnd = end == kColumns && traits_.columns == kColumns;
    std::size_t cost = toRowEnd ? 3 : 3 + static_cast<std::size_t>(Digits(count));
    // The cursor stays where the erase began: a cell to send right after the
    // blanks costs a move that writing them would not.
    const int after = lastDirty + 1;
    if (after <= kColumns && Dirty(after, row)) {
      cost += 3 + static_cast<std::size_t>(Digits(after));
    }
    if (cost >= static_cast<std::size_t>(count) || (!toRowEnd && !traits_.erasesCharacters)) {
      // Erasing a shorter part of the same blanks saves even less.
      noEraseThrough = lastDirty;
      return column;
    }
    MovePen(out_, pen_, column, row);
    SetAttr(out_, pen_, attr);
    if (toRowEnd) {
      out_ += "\x1b[K";
    } else {
      out_ += "\x1b[";
      AppendNumber(out_, count);
      out_ += 'X';
    }
    const int last = toRowEnd ? kColumns : lastDirty;
    for (int c = column; c <= last; ++c) Record(c, row);
    return last + 1;
  }

  const VideoState& video_;
  ScreenShadow& shadow_;
  const TerminalTraits& traits_;
  Pen& pen_;
  std::string& out_;
};

// The attribute of the blanks a whole-screen erase would make, when every
// cell is written and at least half of them are such blanks still to be
// sent; nothing otherwise.
std::optional<std::uint8_t> ClearAttr(const VideoState& video, const ScreenShadow& shadow,
                                      const TerminalTraits& traits) {
  if (!traits.erasesWithBackground || traits.columns != kColumns || traits.rows != kRows) {
    return std::nullopt;
  }
  // An erase would wipe cells no program has written.
  for (int row = 0; row < kRows; ++row) {
    if (std::memchr(video.touched[row], 0, kColumns) != nullptr) return std::nullopt;
  }
  int counts[256] = {};
  int total = 0;
  for (int row = 1; row <= kRows; ++row) {
    // Too few such blanks left to reach half of the screen.
    if ((total + (kRows - row + 1) * kColumns) * 2 < kRows * kColumns) return std::nullopt;
    if (!NeedsLook(video, shadow, row) || RowShown(video, shadow, row)) continue;
    for (int column = 0; column < kColumns; ++column) {
      const Cell cell = video.cells[row - 1][column];
      if (Erasable(cell) &&
          !(shadow.known[row - 1][column] && shadow.shown[row - 1][column] == cell)) {
        ++counts[cell.attr];
        ++total;
      }
    }
  }
  int best = 0;
  for (int attr = 1; attr < 256; ++attr) {
    if (counts[attr] > counts[best]) best = attr;
  }
  if (counts[best] * 2 < kRows * kColumns) return std::nullopt;
  return static_cast<std::uint8_t>(best);
}

}  // namespace

void RenderScreen(VideoState& video, ScreenShadow& shadow, std::string& out,
                  const TerminalTraits& traits) {
  // The cursor and the colours are trusted from the last frame; whatever
  // writes to the terminal in between forgets them in the shadow.
  Pen pen{shadow.cursorKnown ? shadow.cursorColumn : 0, shadow.cursorKnown ? shadow.cursorRow : 0,
          shadow.attrKnown != 0, shadow.attr};

  bool anyRow = false;
  for (int row = 1; row <= kRows && !anyRow; ++row) anyRow = NeedsLook(video, shadow, row);

  if (!anyRow) {
    // Nothing written since the last frame: at most the cursor moved.
  } else if (const std::optional<std::uint8_t> attr = ClearAttr(video, shadow, traits)) {
    // Most of the screen turns into blanks of one colour: either erase it
    // all and send the rest, or send the cells; whichever is shorter.
    ScreenShadow cellsShadow = shadow;
    Pen cellsPen = pen;
    std::string cellsOut;
    CellWriter(video, cellsShadow, traits, cellsPen, cellsOut).Run();

    ScreenShadow clearShadow = shadow;
    // The erase reaches every row.
    std::memset(clearShadow.rowCurrent, 0, sizeof clearShadow.rowCurrent);
    Pen clearPen = pen;
    std::string clearOut;
    SetAttr(clearOut, clearPen, *attr);
    MovePen(clearOut, clearPen, 1, 1);
    clearOut += "\x1b[2J";
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const Cell cell = video.At(column, row);
        clearShadow.known[row - 1][column - 1] = 1;
        clearShadow.shown[row - 1][column - 1] =
            IsBlank(cell.ch) && cell.attr == *attr ? cell : Cell{' ', *attr};
      }
    }
    CellWriter(video, clearShadow, traits, clearPen, clearOut).Run();

    const bool clear = clearOut.size() < cellsOut.size();
    shadow = clear ? clearShadow : cellsShadow;
    pen = clear ? clearPen : cellsPen;
    out += clear ? clearOut : cellsOut;
  } else {
    CellWriter(video, shadow, traits, pen, out).Run();
  }
  std::memset(video.dirtyRows, 0, sizeof video.dirtyRows);

  const int wantColumn = video.cursorColumn;
  const int wantRow = video.cursorRow;
  MovePen(out, pen, wantColumn, wantRow);
  shadow.cursorKnown = 1;
  shadow.cursorColumn = static_cast<std::uint8_t>(wantColumn);
  shadow.cursorRow = static_cast<std::uint8_t>(wantRow);
  shadow.attrKnown = pen.attrKnown ? 1 : 0;
  shadow.attr = pen.attr;
}

}  // namespace kx
