// The renderer's bytes, played into a terminal emulator (libvterm): what the
// terminal shows afterwards must be the screen, and only changed, written
// cells may be sent.
#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "platform/cp437.h"
#include "platform/shared_screen.h"
#include "platform/video.h"
#include "tests/support/memory_console.h"

namespace kx {
namespace {

using kx::testing::Attr;

struct ShownCell {
  char32_t ch;
  int fg;  // palette index as the emulator holds it
  int bg;
  bool blink;
};

class Emulator {
 public:
  explicit Emulator(int rows = kRows, int columns = kColumns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  ShownCell At(int column, int row) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    ShownCell shown{cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), -1, -1,
                    cell.attrs.blink != 0};
    if (VTERM_COLOR_IS_INDEXED(&cell.fg)) shown.fg = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg)) shown.bg = cell.bg.indexed.idx;
    return shown;
  }
  std::pair<int, int> Cursor() {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col + 1, pos.row + 1};
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// The palette index a BIOS colour must show as: red and blue swapped.
int AnsiIndex(int bios) {
  const int base = bios & 7;
  return ((base & 1) << 2) | (base & 2) | ((base & 4) >> 2) | (bios & 8);
}

class RendererTest : public ::testing::Test {
 protected:
  RendererTest() {
    video.Reset();
    shadow.Invalidate();
  }

  std::string Render() {
    std::string out;
    RenderScreen(video, shadow, out);
    return out;
  }

  void Put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
    video.At(column, row) = Cell{ch, attr};
    video.touched[row - 1][column - 1] = 1;
  }

  // Every cell written: a character and colours that vary by position.
  void FillAll() {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const auto ch = static_cast<std::uint8_t>(33 + (row * 7 + column) % 90);
        const auto attr = static_cast<std::uint8_t>((row * 3 + column) & 0xFF);
        Put(column, row, ch, attr);
      }
    }
  }

  void ExpectShows(Emulator& term, int column, int row) {
    const Cell cell = video.At(column, row);
    const ShownCell shown = term.At(column, row);
    SCOPED_TRACE(::testing::Message() << "cell (" << column << "," << row << ")");
    EXPECT_EQ(shown.ch, Cp437Glyph(cell.ch));
    EXPECT_EQ(shown.fg, AnsiIndex(Foreground(cell.attr)));
    EXPECT_EQ(shown.bg, AnsiIndex(Background(cell.attr)));
    EXPECT_EQ(shown.blink, Blinks(cell.attr));
  }

  static char32_t Cp437Glyph(std::uint8_t ch);

  VideoState video{};
  ScreenShadow shadow{};
};

char32_t RendererTest::Cp437Glyph(std::uint8_t ch) {
  const char32_t glyph = Cp437ToUnicode(ch);
  return glyph < 0x20 || glyph == 0x7F ? U' ' : glyph;
}

TEST_F(RendererTest, FullRepaintShowsEveryCellAndTheCursor) {
  FillAll();
  video.cursorColumn = 17;
  video.cursorRow = 9;
  Emulator term;
  term.Feed(Render());
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) ExpectShows(term, column, row);
  }
  EXPECT_EQ(term.Cursor(), std::make_pair(17, 9));
}

TEST_F(RendererTest, LastCellDoesNotScrollAndNextCellIsRepositioned) {
  // Cells in column 80 leave a pending wrap behind; whatever follows must
  // move the cursor first, on a terminal of exactly 80 × 25 and a wider one.
  for (const int width : {80, 100}) {
    SCOPED_TRACE(width);
    video.Reset();
    shadow.Invalidate();
    FillAll();
    Emulator term(kRows, width);
    const std::string out = Render();
    term.Feed(out);
    for (int row = 1; row <= kRows; ++row) {
      ExpectShows(term, 1, row);
      ExpectShows(term, 80, row);
    }
    if (width > kColumns) {
      EXPECT_EQ(term.At(81, 1).ch, U' ') << "nothing beyond column 80";
    }
  }
}

TEST_F(RendererTest, OneChangedCellSendsOnlyThatCell) {
  FillAll();
  Render();
  Put(10, 5, 'A', Attr(14, 1));
  EXPECT_EQ(Render(), "\x1b[5;10H\x1b[0;93;44mA\x1b[H");
  video.cursorColumn = 3;
  video.cursorRow = 2;
  EXPECT_EQ(Render(), "\x1b[2;3H") << "a cursor move alone";
  EXPECT_EQ(Render(), "") << "nothing changed, nothing sent";
  Put(3, 2, 'A', Attr(14, 1));
  EXPECT_EQ(video.At(3, 2), (Cell{'A', Attr(14, 1)}));
  Put(4, 2, 'B', Attr(14, 1));
  // Written where the cursor stands: no move before, one column move after.
  EXPECT_EQ(Render(), "\x1b[0;93;44mAB\x1b[3G");
}

TEST_F(RendererTest, UntouchedCellsAreNeverSent) {
  Emulator term;
  std::string junk;
  for (int row = 1; row <= kRows; ++row) {
    junk += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, 'x');
  }
  term.Feed(junk);
  Put(5, 3, 'H', Attr(15, 4));
  Put(6, 3, 'i', Attr(15, 4));
  term.Feed(Render());
  ExpectShows(term, 5, 3);
  ExpectShows(term, 6, 3);
  for (const auto& [column, row] : {std::pair{4, 3}, {7, 3}, {1, 1}, {80, 25}, {5, 4}}) {
    EXPECT_EQ(term.At(column, row).ch, U'x') << column << "," << row;
  }
  // After the terminal's contents became unknown, every written cell goes
  // again, and still only those.
  shadow.Invalidate();
  const std::string again = Render();
  EXPECT_NE(again.find("Hi"), std::string::npos);
  EXPECT_EQ(again.find(' '), std::string::npos) << again;
}

TEST_F(RendererTest, AttributesAreSentOnlyWhenTheyChange) {
  for (int column = 1; column <= kColumns; ++column) Put(column, 7, 'a', Attr(7, 0));
  for (int column = 1; column <= 10; ++column) Put(column, 8, 'b', Attr(12, 0));
  const std::string out = Render();
  EXPECT_EQ(out.find("\x1b[0;37;40m"), out.rfind("\x1b[0;37;40m"));
  EXPECT_NE(out.find("\x1b[91m"), std::string::npos) << "only the foreground changes: " << out;
  Emulator term;
  term.Feed(out);
  ExpectShows(term, 80, 7);
  ExpectShows(term, 10, 8);
}

struct ColorCase {
  std::uint8_t attr;
  const char* sgr;
};

TEST_F(RendererTest, BiosColoursMapToSgrWithRedAndBlueSwapped) {
  const ColorCase cases[] = {
      {Attr(1, 0), "0;34;40"},           // blue
      {Attr(4, 0), "0;31;40"},           // red
      {Attr(6, 0), "0;33;40"},           // brown
      {Attr(3, 5), "0;36;45"},           // cyan on magenta
      {Attr(9, 1), "0;94;44"},           // light blue on blue
      {Attr(12, 4), "0;91;41"},          // light red on red
      {Attr(14, 6), "0;93;43"},          // yellow on brown
      {Attr(15, 7), "0;97;47"},          // white on light grey
      {Attr(8, 0), "0;90;40"},           // dark grey
      {Attr(14, 0, true), "0;5;93;40"},  // blinking yellow
  };
  for (const ColorCase& c : cases) EXPECT_EQ(SgrParameters(c.attr), c.sgr) << int(c.attr);

  // Every attribute byte, through the emulator.
  for (int attr = 0; attr < 256; ++attr) {
    Put(1 + attr % 80, 1 + attr / 80, '#', static_cast<std::uint8_t>(attr));
  }
  Emulator term;
  term.Feed(Render());
  for (int attr = 0; attr < 256; ++attr) ExpectShows(term, 1 + attr % 80, 1 + attr / 80);
}

TEST_F(RendererTest, CodePage437GoesOutAsItsGlyphs) {
  const struct {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {{16, U'►'},  {17, U'◄'},  {201, U'╔'}, {186, U'║'}, {176, U'░'},
               {219, U'█'}, {132, U'ä'}, {225, U'ß'}, {1, U'☺'},   {'A', U'A'}};
  int column = 1;
  for (const auto& c : cases) Put(column++, 1, c.byte, Attr(7, 0));
  Put(column, 1, 0, Attr(7, 0));  // byte 0 shows blank
  Emulator term;
  term.Feed(Render());
  column = 1;
  for (const auto& c : cases) EXPECT_EQ(term.At(column++, 1).ch, c.glyph) << int(c.byte);
  EXPECT_EQ(term.At(column, 1).ch, U' ');
}

}  // namespace
}  // namespace kx
