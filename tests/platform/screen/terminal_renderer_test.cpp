// The renderer's bytes, played into a terminal emulator (libvterm): what the
// terminal shows afterwards must be the screen, and only changed, written
// cells may be sent. libvterm, like xterm, fills erased cells with the
// current colours, so it also checks the erasing done on such terminals.
#include "platform/screen/terminal_renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <optional>
#include <random>
#include <regex>
#include <string>

#include "platform/host/cp437.h"
#include "platform/screen/shared_screen.h"
#include "platform/screen/video.h"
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
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &Emulator::SetTermProp,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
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
  // The 24-bit foreground and background of a cell; {-1,-1,-1} for one
  // of the palette's colours.
  std::pair<Rgb, Rgb> RgbAt(int column, int row) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    const auto rgb = [](const VTermColor& colour) {
      if (!VTERM_COLOR_IS_RGB(&colour)) return Rgb{-1, -1, -1};
      return Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    };
    return {rgb(cell.fg), rgb(cell.bg)};
  }
  bool CursorVisible() const { return cursorVisible_; }
  int CursorShape() const { return cursorShape_; }
  bool CursorBlinks() const { return cursorBlink_; }

 private:
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = value->number;
    if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink_ = value->boolean != 0;
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool cursorBlink_ = true;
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

  std::string Render(const TerminalTraits& traits = {}) {
    std::string out;
    RenderScreen(video, shadow, out, traits);
    return out;
  }

  // Every cell blank in `attr`, as clearing the screen leaves it.
  void Clear(std::uint8_t attr) {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) Put(column, row, ' ', attr);
    }
  }

  void PutText(int column, int row, const std::string& text, std::uint8_t attr) {
    for (const char ch : text) Put(column++, row, static_cast<std::uint8_t>(ch), attr);
  }

  // A menu as the programs draw it: the screen cleared in blue, a title
  // bar, a framed list with a highlighted bar, a status line.
  void DrawMenu(int bar) {
    Clear(Attr(7, 1));
    for (int column = 1; column <= kColumns; ++column) Put(column, 1, ' ', Attr(0, 3));
    PutText(30, 1, "KUBARIX  Main menu", Attr(0, 3));
    for (int row = 5; row <= 16; ++row) {
      Put(20, row, 186, Attr(15, 1));
      Put(61, row, 186, Attr(15, 1));
    }
    for (int item = 0; item < 8; ++item) {
      const std::uint8_t attr = item == bar ? Attr(15, 4) : Attr(14, 1);
      for (int column = 22; column <= 59; ++column) Put(column, 7 + item, ' ', attr);
      PutText(24, 7 + item, "Item number " + std::to_string(item + 1), attr);
    }
    for (int column = 1; column <= kColumns; ++column) Put(column, kRows, ' ', Attr(0, 7));
    PutText(2, kRows, "F1 Help  Esc Quit", Attr(0, 7));
    video.cursorColumn = 24;
    video.cursorRow = static_cast<std::uint8_t>(7 + bar);
  }

  // What a terminal shows before the program: other text in every cell.
  static void FillWithJunk(Emulator& term, int rows, int columns) {
    std::string junk = "\x1b[0;35;42m";
    for (int row = 1; row <= rows; ++row) {
      junk += "\x1b[" + std::to_string(row) + ";1H" + std::string(columns, 'x');
    }
    term.Feed(junk + "\x1b[0m\x1b[H");
  }

  // Every written cell shows as the screen has it, the others still show
  // the junk, and the cursor stands where the screen has it; the first
  // difference otherwise.
  std::string Mismatch(Emulator& term, int rows, int columns) {
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        const ShownCell shown = term.At(column, row);
        auto where = [&] { return "(" + std::to_string(column) + "," + std::to_string(row) + ")"; };
        if (row > kRows || column > kColumns || !video.touched[row - 1][column - 1]) {
          if (shown.ch != U'x') return "untouched cell " + where() + " changed";
          continue;
        }
        const Cell cell = video.At(column, row);
        if (shown.ch != Cp437Glyph(cell.ch) || shown.fg != AnsiIndex(Foreground(cell.attr)) ||
            shown.bg != AnsiIndex(Background(cell.attr)) || shown.blink != Blinks(cell.attr)) {
          return "cell " + where() + " shows U+" + std::to_string(shown.ch) + " fg " +
                 std::to_string(shown.fg) + " bg " + std::to_string(shown.bg) + " blink " +
                 std::to_string(shown.blink) + " for byte " + std::to_string(cell.ch) + " attr " +
                 std::to_string(cell.attr);
        }
      }
    }
    if (term.Cursor() != std::make_pair(int{video.cursorColumn}, int{video.cursorRow})) {
      return "cursor misplaced";
    }
    return "";
  }

  // Writes a cell as the console does: touched, its row marked.
  void Put(int column, int row, std::uint8_t ch, std::uint8_t attr) {
    video.At(column, row) = Cell{ch, attr};
    video.touched[row - 1][column - 1] = 1;
    video.dirtyRows[row - 1] = 1;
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

  static bool HasErase(const std::string& out, const char* finals = "XKJ") {
    return std::regex_search(out, std::regex(std::string("\x1b\\[[0-9;]*[") + finals + "]"));
  }

  VideoState video{};
  ScreenShadow shadow{};
};

char32_t RendererTest::Cp437Glyph(std::uint8_t ch) {
  const char32_t glyph = Cp437ToUnicode(ch);
  // Code 255, the no-break space, goes out as the blank it shows.
  return glyph < 0x20 || glyph == 0x7F || glyph == 0xA0 ? U' ' : glyph;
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
  // Blink off and a new foreground: only those two parameters.
  EXPECT_EQ(Render(), "\x1b[5;10H\x1b[25;93mA\x1b[H");
  video.cursorColumn = 3;
  video.cursorRow = 2;
  EXPECT_EQ(Render(), "\x1b[2;3H") << "a cursor move alone";
  EXPECT_EQ(Render(), "") << "nothing changed, nothing sent";
  Put(3, 2, 'A', Attr(14, 1));
  EXPECT_EQ(video.At(3, 2), (Cell{'A', Attr(14, 1)}));
  Put(4, 2, 'B', Attr(14, 1));
  // Written where the cursor stands: no move before, one column move after;
  // the colours are still those of the frame before.
  EXPECT_EQ(Render(), "AB\x1b[3G");
}

struct GapCase {
  const char* name;
  const char* row;       // row 1 in the first frame (code page 437)
  int changed;           // the column changed after column 1 in the second
  int otherColour = 0;   // a column in between in other colours (0: none)
  int unwritten = 0;     // a column in between no program wrote (0: none)
  const char* expected;  // what the second frame sends
};

TEST_F(RendererTest, ShortGapsInTheSameColoursAreWrittenThroughInsteadOfJumped) {
  const GapCase cases[] = {
      {"two cells: written again", "abcdef", 4, 0, 0, "XbcY\x1b[G"},
      {"three cells", "abcdef", 5, 0, 0, "XbcdY\x1b[G"},
      {"four cells: a jump is shorter", "abcdef", 6, 0, 0, "X\x1b[6GY\x1b[G"},
      {"frame glyphs cost more than the jump",
       "a\xcd\xcd\xcd"
       "f",
       5, 0, 0, "X\x1b[5GY\x1b[G"},
      {"other colours in between", "abcdef", 4, 3, 0, "X\x1b[4GY\x1b[G"},
      {"a cell no program wrote", "abcdef", 4, 0, 2, "X\x1b[4GY\x1b[G"},
      {"code 255 goes out as a blank",
       "a\xff\xff"
       "def",
       4, 0, 0, "X  Y\x1b[G"},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    video.Reset();
    shadow.Invalidate();
    Emulator term;
    FillWithJunk(term, kRows, kColumns);
    PutText(1, 1, c.row, Attr(7, 0));
    if (c.otherColour != 0) Put(c.otherColour, 1, 'o', Attr(14, 1));
    if (c.unwritten != 0) video.touched[0][c.unwritten - 1] = 0;
    video.cursorColumn = 1;
    term.Feed(Render());
    Put(1, 1, 'X', Attr(7, 0));
    Put(c.changed, 1, 'Y', Attr(7, 0));
    const std::string out = Render();
    EXPECT_EQ(out, c.expected);
    term.Feed(out);
    EXPECT_EQ(Mismatch(term, kRows, kColumns), "");
  }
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

// The PC's colours as the VGA's text palette had them, as 24-bit values:
// every attribute byte shows its exact colours in the terminal, and a
// colour goes out only where it changes.
TEST_F(RendererTest, PcColoursGoOutAsTheVgaPalettesExactValues) {
  const Rgb vga[16] = {
      {0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
      {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
      {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
      {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
  };
  for (int attr = 0; attr < 256; ++attr) {
    Put(1 + attr % 80, 1 + attr / 80, '#', static_cast<std::uint8_t>(attr));
  }
  TerminalTraits pc;
  pc.pcColours = true;
  Emulator term;
  term.Feed(Render(pc));
  for (int attr = 0; attr < 256; ++attr) {
    SCOPED_TRACE(attr);
    const auto [fg, bg] = term.RgbAt(1 + attr % 80, 1 + attr / 80);
    EXPECT_EQ(fg, vga[Foreground(static_cast<std::uint8_t>(attr))]);
    EXPECT_EQ(bg, vga[Background(static_cast<std::uint8_t>(attr))]);
    EXPECT_EQ(term.At(1 + attr % 80, 1 + attr / 80).blink, Blinks(static_cast<std::uint8_t>(attr)));
  }
  EXPECT_EQ(SgrParameters(Attr(14, 1, true), true), "0;5;38;2;255;255;85;48;2;0;0;170");

  // A row of one colour pays for it once; a change of the background alone
  // sends the background alone.
  video.Reset();
  shadow.Invalidate();
  for (int column = 1; column <= kColumns; ++column) Put(column, 3, 'a', Attr(7, 1));
  for (int column = 1; column <= 10; ++column) Put(column, 4, 'b', Attr(7, 4));
  const std::string out = Render(pc);
  EXPECT_EQ(out.find("38;2;"), out.rfind("38;2;")) << out;
  EXPECT_NE(out.find("\x1b[48;2;170;0;0m"), std::string::npos) << out;
  EXPECT_FALSE(std::regex_search(out, std::regex("[\\[;](3|4|9)[0-7][;m]")))
      << "no 16-colour code: " << out;
}

// The cursor as the screen wants it, sent only when that changes: hidden,
// or shown as DOS's blinking underline (where the terminal takes a shape).
TEST_F(RendererTest, TheCursorIsHiddenOrDossUnderlineAndSentOnlyAtAChange) {
  TerminalTraits dos;
  dos.cursorAsDos = true;
  Put(1, 1, 'a', Attr(7, 0));
  Emulator term;
  std::string out = Render(dos);
  EXPECT_NE(out.find("\x1b[3 q\x1b[?25h"), std::string::npos) << out;
  term.Feed(out);
  EXPECT_TRUE(term.CursorVisible());
  EXPECT_EQ(term.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_TRUE(term.CursorBlinks());
  EXPECT_EQ(Render(dos), "") << "unchanged: nothing sent";

  video.cursorHidden = 1;
  EXPECT_EQ(Render(dos), "\x1b[?25l");
  video.cursorHidden = 0;
  video.cursorHidden = 1;  // shown and hidden again between two frames
  EXPECT_EQ(Render(dos), "");
  video.cursorHidden = 0;
  out = Render(dos);
  EXPECT_EQ(out, "\x1b[3 q\x1b[?25h");
  term.Feed("\x1b[?25l" + out);
  EXPECT_TRUE(term.CursorVisible());

  // Once something else showed the terminal's cursor, it is set again.
  shadow.ForgetCursorLook();
  EXPECT_EQ(Render(dos), "\x1b[3 q\x1b[?25h");
  // The Linux console gets no shape, only the visibility.
  TerminalTraits console = dos;
  console.setsCursorShape = false;
  shadow.ForgetCursorLook();
  EXPECT_EQ(Render(console), "\x1b[?25h");
  // Without cursorAsDos the cursor's look is the terminal's business.
  video.cursorHidden = 1;
  EXPECT_EQ(Render(), "");
}

// A hidden cursor is not parked after a frame: the next cells go on from
// where the last ones left it; once shown, it is moved to its place again.
TEST_F(RendererTest, AHiddenCursorIsNotParkedAfterAFrame) {
  TerminalTraits dos;
  dos.cursorAsDos = true;
  video.cursorHidden = 1;
  video.cursorColumn = 40;
  video.cursorRow = 20;
  Put(1, 1, 'a', Attr(7, 0));
  Emulator term;
  term.Feed(Render(dos));
  Put(2, 1, 'b', Attr(7, 0));
  const std::string next = Render(dos);
  EXPECT_EQ(next, "b") << "on from the last cell, no move to (40,20) and back";
  term.Feed(next);
  video.cursorHidden = 0;
  term.Feed(Render(dos));
  EXPECT_EQ(term.Cursor(), std::make_pair(40, 20));
}

// In a larger window the screen stands centred: every cell and the cursor
// moved by the origin, nothing sent outside the screen, and the window
// cleared first where the traits ask for that; a new origin draws again.
TEST_F(RendererTest, ScreenStandsAtTheOriginAndANewOriginDrawsItAgain) {
  const struct {
    const char* name;
    int rows, columns;
    bool clearsWindow;
  } cases[] = {
      {"100 x 30", 30, 100, false},
      {"120 x 40, cleared", 40, 120, true},
      {"81 x 26: an odd cell to spare stays right and below", 26, 81, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    video.Reset();
    shadow.Invalidate();
    FillAll();
    video.touched[10][10] = 0;  // a cell no program wrote
    video.cursorColumn = 17;
    video.cursorRow = 9;
    Emulator term(c.rows, c.columns);
    FillWithJunk(term, c.rows, c.columns);
    TerminalTraits traits{true, c.columns, c.rows};
    traits.originColumn = CentringOffset(c.columns, kColumns);
    traits.originRow = CentringOffset(c.rows, kRows);
    traits.clearsWindow = c.clearsWindow;
    term.Feed(Render(traits));
    const int left = traits.originColumn;
    const int top = traits.originRow;
    EXPECT_EQ(left, (c.columns - 80) / 2);
    EXPECT_EQ(top, (c.rows - 25) / 2);
    for (int row = 1; row <= c.rows; ++row) {
      for (int column = 1; column <= c.columns; ++column) {
        const bool onScreen =
            row > top && row <= top + kRows && column > left && column <= left + kColumns;
        if (onScreen && video.touched[row - top - 1][column - left - 1]) {
          const Cell cell = video.At(column - left, row - top);
          ASSERT_EQ(term.At(column, row).ch, Cp437Glyph(cell.ch)) << column << "," << row;
        } else {
          // Junk stays where nothing clears it; the terminal's blank where
          // the window was cleared.
          ASSERT_EQ(term.At(column, row).ch, c.clearsWindow ? U' ' : U'x') << column << "," << row;
        }
      }
    }
    EXPECT_EQ(term.Cursor(), std::make_pair(17 + left, 9 + top));
    EXPECT_EQ(Render(traits), "") << "drawn: nothing more to send";
    if (c.clearsWindow) {
      // The window is cleared once, not at every frame.
      Put(1, 1, 'z', Attr(7, 0));
      EXPECT_EQ(Render(traits).find("\x1b[2J"), std::string::npos);
    }
  }
  // The window grew: the same screen is sent whole at the new place.
  TerminalTraits grown{true, 100, 30};
  grown.originColumn = 10;
  grown.originRow = 2;
  grown.clearsWindow = true;
  const std::string moved = Render(grown);
  EXPECT_EQ(moved.find("\x1b[0m\x1b[H\x1b[2J"), 0u) << "cleared first";
  Emulator term(30, 100);
  term.Feed(moved);
  EXPECT_EQ(term.At(11, 3).ch, U'z');
  EXPECT_EQ(term.Cursor(), std::make_pair(27, 11));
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

struct EraseCase {
  const char* name;
  TerminalTraits traits;
  int rows;  // of the emulated terminal
  int columns;
  const char* allowedErases;  // final bytes of the erase sequences allowed
};

TEST_F(RendererTest, BlanksAreErasedOnlyWhereTheTerminalFillsThemAndOnlyOnTheScreen) {
  // A menu drawn on a cleared screen, then the bar moved and a window
  // cleared in another colour, each through the emulator.
  const EraseCase cases[] = {
      {"no bce", {false, 80, 25}, 25, 80, ""},
      {"bce, exactly 80 x 25", {true, 80, 25}, 25, 80, "XKJ"},
      {"bce, 80 wide and taller", {true, 80, 30}, 30, 80, "XK"},
      {"bce, larger", {true, 100, 30}, 30, 100, "X"},
      {"bce, size unknown", {true, 0, 0}, 30, 100, "X"},
      {"bce without ECH", {true, 80, 25, false}, 25, 80, "KJ"},
  };
  std::size_t plainBytes = 0;
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    video.Reset();
    shadow.Invalidate();
    Emulator term(c.rows, c.columns);
    FillWithJunk(term, c.rows, c.columns);

    DrawMenu(0);
    const std::string first = Render(c.traits);
    term.Feed(first);
    EXPECT_EQ(Mismatch(term, c.rows, c.columns), "");
    std::string disallowed;
    for (const char final : std::string("XKJ")) {
      if (std::strchr(c.allowedErases, final) == nullptr) disallowed += final;
    }
    if (!disallowed.empty()) {
      EXPECT_FALSE(HasErase(first, disallowed.c_str())) << first;
    }
    if (!c.traits.erasesWithBackground) {
      plainBytes = first.size();
    } else {
      EXPECT_LT(first.size() * 10, plainBytes * 7) << "erasing saves little: " << first.size();
    }
    if (std::strchr(c.allowedErases, 'J') != nullptr) {
      EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << first;
    }
    EXPECT_EQ(Render(c.traits), "") << "the terminal is known to show it all";

    DrawMenu(3);
    for (int row = 18; row <= 22; ++row) {
      for (int column = 5; column <= 75; ++column) Put(column, row, 0, Attr(0, 7));
    }
    PutText(8, 20, "Copying", Attr(4, 7));
    const std::string second = Render(c.traits);
    term.Feed(second);
    EXPECT_EQ(Mismatch(term, c.rows, c.columns), "");
    if (!disallowed.empty()) {
      EXPECT_FALSE(HasErase(second, disallowed.c_str())) << second;
    }
    EXPECT_EQ(Render(c.traits), "");
  }
}

TEST_F(RendererTest, BlinkingBlanksAndUnwrittenCellsAreNeverErased) {
  const TerminalTraits bce{true, 80, 25};
  Clear(Attr(7, 2, true));
  video.touched[12][40] = 0;  // one cell no program wrote
  Emulator term;
  FillWithJunk(term, kRows, kColumns);
  const std::string out = Render(bce);
  term.Feed(out);
  EXPECT_FALSE(HasErase(out)) << "erased cells would not blink";
  EXPECT_EQ(Mismatch(term, kRows, kColumns), "");

  // The same without blink: rows are erased, but the unwritten cell keeps
  // the whole screen from being erased and its row from being erased across it.
  video.Reset();
  Clear(Attr(7, 2));
  video.touched[12][40] = 0;
  shadow.Invalidate();
  const std::string plain = Render(bce);
  term.Feed(plain);
  EXPECT_EQ(plain.find("\x1b[2J"), std::string::npos);
  EXPECT_TRUE(HasErase(plain, "K")) << plain;
  EXPECT_EQ(Mismatch(term, kRows, kColumns), "");
}

TEST_F(RendererTest, RandomFramesStayExactWhileErasing) {
  // Blocks of blanks and text in random colours (blink, byte 0 and a few
  // cells never written among them), frame after frame: after each, the
  // terminal must show the screen and the renderer must know it does.
  for (const TerminalTraits traits :
       {TerminalTraits{true, 80, 25}, TerminalTraits{true, 100, 30}, TerminalTraits{}}) {
    SCOPED_TRACE(traits.columns);
    std::mt19937 random(20261217);
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    video.Reset();
    shadow.Invalidate();
    const int termRows = traits.rows == 0 ? kRows : traits.rows;
    const int termColumns = traits.columns == 0 ? kColumns : traits.columns;
    Emulator term(termRows, termColumns);
    FillWithJunk(term, termRows, termColumns);
    for (int frame = 0; frame < 150; ++frame) {
      SCOPED_TRACE(frame);
      if (frame % 25 == 0) {
        Clear(static_cast<std::uint8_t>(pick(0, 255)));
      }
      for (int block = pick(1, 4); block > 0; --block) {
        const int left = pick(1, kColumns);
        const int top = pick(1, kRows);
        const int right = std::min(kColumns, left + pick(0, 40));
        const int bottom = std::min(kRows, top + pick(0, 6));
        const auto attr = static_cast<std::uint8_t>(pick(0, 255));
        const bool text = pick(0, 2) == 0;
        for (int row = top; row <= bottom; ++row) {
          for (int column = left; column <= right; ++column) {
            const int ch = text ? pick(0, 255) : (pick(0, 9) == 0 ? 0 : ' ');
            Put(column, row, static_cast<std::uint8_t>(ch), attr);
          }
        }
      }
      // One cell stays unwritten for a while: no erase may reach it.
      if (frame < 60) video.touched[12][40] = 0;
      if (frame == 100) shadow.Invalidate();
      video.cursorColumn = static_cast<std::uint8_t>(pick(1, kColumns));
      video.cursorRow = static_cast<std::uint8_t>(pick(1, kRows));
      const std::string out = Render(traits);
      term.Feed(out);
      if (!traits.erasesWithBackground) {
        ASSERT_FALSE(HasErase(out)) << out;
      }
      ASSERT_EQ(Mismatch(term, termRows, termColumns), "");
      ASSERT_EQ(Render(traits), "");
    }
  }
}

struct ColourStateCase {
  const char* name;
  std::optional<std::uint8_t> before;  // the colours of the frame before; none: unknown
  std::uint8_t now;
  const char* sgr;  // what the next frame sends before its cell
};

TEST_F(RendererTest, ColoursCarryAcrossFramesAndOnlyChangedParametersAreSent) {
  const ColourStateCase cases[] = {
      {"unknown: all from scratch", std::nullopt, Attr(14, 1), "\x1b[0;93;44m"},
      {"unknown, blinking", std::nullopt, Attr(4, 2, true), "\x1b[0;5;31;42m"},
      {"the same: nothing", Attr(14, 1), Attr(14, 1), ""},
      {"foreground only", Attr(7, 1), Attr(14, 1), "\x1b[93m"},
      {"dark foreground", Attr(15, 1), Attr(4, 1), "\x1b[31m"},
      {"background only", Attr(14, 1), Attr(14, 4), "\x1b[41m"},
      {"both colours", Attr(7, 0), Attr(14, 1), "\x1b[93;44m"},
      {"blink on", Attr(14, 1), Attr(14, 1, true), "\x1b[5m"},
      {"blink off", Attr(14, 1, true), Attr(14, 1), "\x1b[25m"},
      {"blink off and both colours", Attr(0, 7, true), Attr(14, 1), "\x1b[25;93;44m"},
  };
  for (const ColourStateCase& c : cases) {
    SCOPED_TRACE(c.name);
    video.Reset();
    shadow.Invalidate();
    Emulator term;
    // Frame one ends with the cursor where frame two writes, so that frame
    // two sends its colours and its character only.
    Put(1, 1, 'a', c.before.value_or(Attr(2, 3)));
    video.cursorColumn = 2;
    term.Feed(Render());
    if (!c.before) {
      // Something else wrote to the terminal in between.
      shadow.ForgetColours();
      term.Feed("\x1b[0m");
    }
    Put(2, 1, 'b', c.now);
    video.cursorColumn = 3;
    const std::string out = Render();
    EXPECT_EQ(out, std::string(c.sgr) + "b");
    term.Feed(out);
    ExpectShows(term, 2, 1);
  }
}

TEST_F(RendererTest, ColoursAreForgottenWhenTheCursorIs) {
  // After the terminal's contents became unknown, the first cell sets its
  // colours from scratch, even if they seem to be the same.
  Put(1, 1, 'a', Attr(14, 1));
  Render();
  EXPECT_EQ(shadow.attrKnown, 1);
  EXPECT_EQ(shadow.attr, Attr(14, 1));
  shadow.Invalidate();
  EXPECT_EQ(shadow.attrKnown, 0);
  EXPECT_EQ(shadow.cursorKnown, 0);
  Put(2, 1, 'b', Attr(14, 1));
  EXPECT_EQ(Render(), "\x1b[H\x1b[0;93;44mab\x1b[G");
  // And the colours of a whole-screen erase are carried on as well.
  Clear(Attr(7, 1));
  Put(5, 5, 'x', Attr(7, 1));
  const std::string cleared = Render(TerminalTraits{true, 80, 25});
  ASSERT_NE(cleared.find("\x1b[2J"), std::string::npos) << cleared;
  Put(6, 5, 'y', Attr(7, 1));
  video.cursorColumn = 7;
  video.cursorRow = 5;
  EXPECT_EQ(Render(TerminalTraits{true, 80, 25}), "\x1b[5;6Hy");
}

TEST_F(RendererTest, AFrameWithNothingWrittenLooksAtNoCell) {
  FillAll();
  Render();
  // The shadow made to disagree with the screen behind the renderer's back:
  // a frame that looked at the cells would send this one again.
  shadow.shown[4][9] = Cell{'?', Attr(1, 2)};
  EXPECT_EQ(Render(), "") << "no row written, nothing looked at";
  // The cursor alone still goes where it must.
  video.cursorColumn = 3;
  video.cursorRow = 2;
  EXPECT_EQ(Render(), "\x1b[2;3H");
  // A row written again is looked at as a whole: the stale cell goes too.
  Put(70, 5, video.At(70, 5).ch, video.At(70, 5).attr);
  EXPECT_NE(Render().find("\x1b[5;10H"), std::string::npos);
  for (int row = 0; row < kRows; ++row) EXPECT_EQ(video.dirtyRows[row], 0) << row;
  // After the terminal's contents became unknown every row is looked at,
  // whatever the marks say.
  shadow.Invalidate();
  Emulator term;
  term.Feed(Render());
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) ExpectShows(term, column, row);
  }
}

}  // namespace
}  // namespace kx
