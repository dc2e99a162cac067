// The renderer: per row the cells to send, short cursor moves and
// colour changes between them, erases where they save bytes, and the cursor.
#include "platform/screen/terminal_renderer.h"

#include <cstring>
#include <optional>

#include "platform/host/cp437.h"

namespace kx {
namespace {

// BIOS colour order is blue-green-red in bits 0-2, ANSI's red-green-blue.
constexpr int AnsiColor(int bios) { return ((bios & 1) << 2) | (bios & 2) | ((bios & 4) >> 2); }

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

// Where the cursor is moved to in the terminal: the screen's position plus
// the centring offset.
struct Origin {
  int columns = 0;
  int rows = 0;
};

// Moves the terminal's cursor from (fromColumn, fromRow), 0 when unknown.
void MoveTo(std::string& out, Origin origin, int fromColumn, int fromRow, int column, int row) {
  const int x = column + origin.columns;
  const int y = row + origin.rows;
  out += "\x1b[";
  if (fromColumn != 0 && fromRow == row) {
    if (x > 1) AppendNumber(out, x);
    out += 'G';
    return;
  }
  if (y > 1 || x > 1) AppendNumber(out, y);
  if (x > 1) {
    out += ';';
    AppendNumber(out, x);
  }
  out += 'H';
}

void AppendForeground(std::string& out, int fg, bool pcColours) {
  if (pcColours) {
    const Rgb rgb = PcColour(fg);
    out += "38;2;" + std::to_string(rgb.red) + ';' + std::to_string(rgb.green) + ';' +
           std::to_string(rgb.blue);
    return;
  }
  AppendNumber(out, (fg < 8 ? 30 : 90) + AnsiColor(fg));
}

void AppendBackground(std::string& out, int bg, bool pcColours) {
  if (pcColours) {
    const Rgb rgb = PcColour(bg);
    out += "48;2;" + std::to_string(rgb.red) + ';' + std::to_string(rgb.green) + ';' +
           std::to_string(rgb.blue);
    return;
  }
  AppendNumber(out, 40 + AnsiColor(bg));
}

// Only what differs between two attribute bytes: blink on (5) or off (25),
// the foreground, the background.
void AppendAttrChange(std::string& out, std::uint8_t from, std::uint8_t to, bool pcColours) {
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
    AppendForeground(out, Foreground(to), pcColours);
  }
  if (Background(from) != Background(to)) {
    separate();
    AppendBackground(out, Background(to), pcColours);
  }
  out += 'm';
}

void AppendGlyph(std::string& out, std::uint8_t ch) {
  char32_t glyph = Cp437ToUnicode(ch);
  // A control character must never reach the terminal as such. Code 255,
  // the no-break space, shows as a blank does: one byte instead of two.
  if (glyph < 0x20 || glyph == 0x7F || glyph == 0xA0) glyph = U' ';
  AppendUtf8(out, glyph);
}

// Cells the cursor may be moved over by writing them again instead of
// jumping, where that is shorter.
constexpr int kLongestGap = 3;

}  // namespace

Rgb PcColour(int bios) {
  // The VGA's text palette: each of red, green and blue is 0, 85, 170 or
  // 255; the bright half adds 85 to every part, and colour 6 is brown, not
  // dark yellow.
  const int base = (bios & 8) != 0 ? 85 : 0;
  Rgb rgb{base + ((bios & 4) != 0 ? 170 : 0), base + ((bios & 2) != 0 ? 170 : 0),
          base + ((bios & 1) != 0 ? 170 : 0)};
  if (bios == 6) rgb.green = 85;
  return rgb;
}

int CentringOffset(int windowSize, int screenSize) {
  return windowSize > screenSize ? (windowSize - screenSize) / 2 : 0;
}

std::string SgrParameters(std::uint8_t attr, bool pcColours) {
  std::string text = "0;";
  if (Blinks(attr)) text += "5;";
  AppendForeground(text, Foreground(attr), pcColours);
  text += ';';
  AppendBackground(text, Background(attr), pcColours);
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
  Origin origin;
  bool pcColours;
};

void MovePen(std::string& out, Pen& pen, int column, int row) {
  if (pen.column != column || pen.row != row) {
    MoveTo(out, pen.origin, pen.column, pen.row, column, row);
  }
  pen.column = column;
  pen.row = row;
}

void SetAttr(std::string& out, Pen& pen, std::uint8_t attr) {
  if (!pen.attrKnown) {
    out += "\x1b[";
    out += SgrParameters(attr, pen.pcColours);
    out += 'm';
  } else if (pen.attr != attr) {
    AppendAttrChange(out, pen.attr, attr, pen.pcColours);
  }
  pen.attrKnown = true;
  pen.attr = attr;
}

// Characters the terminal shows as a blank (bytes 0 and 255 go out as a
// space).
constexpr bool IsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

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
    if (!WriteThroughGap(column, row)) MovePen(out_, pen_, column, row);
    SetAttr(out_, pen_, cell.attr);
    AppendGlyph(out_, cell.ch);
    Record(column, row);
    pen_.column = column < kColumns ? column + 1 : 0;
    pen_.row = column < kColumns ? row : 0;
  }

  // Brings the cursor to `column` by writing the few cells before it
  // again, where the terminal already shows them in the colours it writes
  // with and that is shorter than a cursor move; false where it is not.
  bool WriteThroughGap(int column, int row) {
    if (pen_.row != row || pen_.column == 0 || column <= pen_.column ||
        column - pen_.column > kLongestGap || !pen_.attrKnown) {
      return false;
    }
    std::string glyphs;
    for (int c = pen_.column; c < column; ++c) {
      const Cell cell = video_.At(c, row);
      if (!video_.touched[row - 1][c - 1] || !shadow_.known[row - 1][c - 1] ||
          shadow_.shown[row - 1][c - 1] != cell || cell.attr != pen_.attr) {
        return false;
      }
      AppendGlyph(glyphs, cell.ch);
    }
    std::string move;
    MoveTo(move, pen_.origin, pen_.column, pen_.row, column, row);
    if (glyphs.size() >= move.size()) return false;
    out_ += glyphs;
    pen_.column = column;
    return true;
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

// The cursor as the screen wants it: hidden, or DOS's blinking underline
// (DECSCUSR 3) where the terminal takes a shape. Sent only at a change.
void SetCursorLook(std::string& out, ScreenShadow& shadow, const VideoState& video,
                   const TerminalTraits& traits) {
  if (!traits.cursorAsDos) return;
  const std::uint8_t look =
      video.cursorHidden != 0 ? ScreenShadow::kCursorHidden : ScreenShadow::kCursorUnderline;
  if (shadow.cursorLook == look) return;
  if (look == ScreenShadow::kCursorHidden) {
    out += "\x1b[?25l";
  } else {
    if (traits.setsCursorShape) out += "\x1b[3 q";
    out += "\x1b[?25h";
  }
  shadow.cursorLook = look;
}

}  // namespace

void RenderScreen(VideoState& video, ScreenShadow& shadow, std::string& out,
                  const TerminalTraits& traits) {
  const Origin origin{traits.originColumn, traits.originRow};
  // Drawn elsewhere in the window before: nothing shown is where it was.
  if (shadow.originColumn != origin.columns || shadow.originRow != origin.rows) {
    shadow.Invalidate();
    shadow.originColumn = static_cast<std::uint16_t>(origin.columns);
    shadow.originRow = static_cast<std::uint16_t>(origin.rows);
  }
  if (traits.clearsWindow && shadow.windowCleared == 0) {
    // In the terminal's own colours: what lies around the screen is the
    // terminal's, not the program's.
    out += "\x1b[0m\x1b[H\x1b[2J";
    shadow.cursorKnown = 0;
    shadow.attrKnown = 0;
    shadow.windowCleared = 1;
  }
  // The cursor and the colours are trusted from the last frame; whatever
  // writes to the terminal in between forgets them in the shadow.
  Pen pen{shadow.cursorKnown ? shadow.cursorColumn : 0,
          shadow.cursorKnown ? shadow.cursorRow : 0,
          shadow.attrKnown != 0,
          shadow.attr,
          origin,
          traits.pcColours};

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

  // A hidden cursor is not parked: nobody sees where it stands, and a game
  // frame spares the move back to it (a tenth of the game's bytes). Where
  // the last cell left it is known all the same, unless that was a row's end.
  if (!traits.cursorAsDos || video.cursorHidden == 0) {
    MovePen(out, pen, video.cursorColumn, video.cursorRow);
  }
  shadow.cursorKnown = pen.column != 0 && pen.row != 0 ? 1 : 0;
  shadow.cursorColumn = static_cast<std::uint8_t>(pen.column);
  shadow.cursorRow = static_cast<std::uint8_t>(pen.row);
  shadow.attrKnown = pen.attrKnown ? 1 : 0;
  shadow.attr = pen.attr;
  SetCursorLook(out, shadow, video, traits);
}

}  // namespace kx
