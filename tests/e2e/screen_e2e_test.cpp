// How the programs sit in a user's terminal, end to end in a pseudo-terminal:
// the alternate screen entered once and left on every way out with the
// shell's screen back, DOS's cursor (a blinking underline where a program
// places one, hidden elsewhere, the terminal's own shape back at the end),
// the screen centred in a larger window with nothing else on it, the PC's
// colours where the terminal takes 24-bit colour, and st's Delete key.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/e2e/demo_machine.h"
#include "tests/e2e/pty_session.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kTypedRow = 13;  // kxecho's "TYPED:" row
const std::string kMenuTitle = " START-Menü des KUBARIX - Programm-Paketes ";
// What a shell showed before the program started.
const std::string kShellText = "$ ls\r\nKUBARIX.DOK\r\n$ kubarix\r\n";

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string AllRows(PtySession& s, int rows = 25, int columns = 80) {
  std::string all;
  for (int row = 1; row <= rows; ++row) all += Trimmed(s.RowText(row, 1, columns)) + "\n";
  return all;
}

SessionOptions EchoOptions(const std::string& mode) {
  SessionOptions o;
  o.program = KXECHO_PATH;
  if (!mode.empty()) o.args = {mode};
  o.cwd = "/tmp";
  o.env = {{"KUBARIX_PAUSE_SCALE", "0"}};
  return o;
}

// The start menu on a demo machine of the built package, in a terminal of
// `rows` x `columns`.
class PackageRun {
 public:
  PackageRun() : driveC_(MakeTempDir("screen-c")) {}
  ~PackageRun() {
    std::error_code ignored;
    fs::remove_all(driveC_, ignored);
  }

  SessionOptions Options(const std::string& program, int rows = 25, int columns = 80) const {
    SessionOptions o;
    o.program = PackageDir() / program;
    o.cwd = PackageDir();
    SetDemoMachine(o, PackageDir(), driveC_, driveC_ / "printer.txt");
    o.rows = rows;
    o.columns = columns;
    return o;
  }

 private:
  fs::path driveC_;
};

// Every way out leaves the alternate screen: the shell's screen is back as
// it was, with the cursor visible in the terminal's own shape; a run-time
// error is told there again, as the program's screen that showed it is gone.
struct Ending {
  const char* name;
  const char* mode;
  const char* keys;  // typed once the screen is drawn
  int signal;        // sent once the screen is drawn, 0: none
  const char* told;  // the start of the line told on the shell's screen, "" for none
};

const Ending kEndings[] = {
    {"normal end", "", "q", 0, ""},
    {"run-time error", "runtime-error", "", 0, "Runtime error 002 at "},
    {"Ctrl-C", "", "\x03", 0, ""},
    {"SIGTERM", "", "", SIGTERM, ""},
    {"SIGHUP", "", "", SIGHUP, ""},
    {"SIGINT", "", "", SIGINT, ""},
    {"SIGQUIT", "", "", SIGQUIT, ""},
    {"crash", "crash", "", 0, ""},
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class AlternateScreenTest : public ::testing::TestWithParam<Ending> {};

TEST_P(AlternateScreenTest, EveryWayOutGivesTheShellsScreenBack) {
  const Ending& e = GetParam();
  SessionOptions o = EchoOptions(e.mode);
  o.alternateScreen = true;
  o.shellText = kShellText;
  PtySession s(o);
  if (std::string_view(e.mode).empty()) {
    // The program's screen stands on the alternate screen.
    ASSERT_TRUE(s.WaitForText(1, kTypedRow, "TYPED:")) << AllRows(s);
    EXPECT_TRUE(s.OnAlternateScreen());
    EXPECT_EQ(s.RowText(1, 1, 1), "╔");
  }
  if (*e.keys != '\0') s.Type(e.keys);
  if (e.signal != 0) s.Signal(e.signal);
  ASSERT_TRUE(s.WaitForExit().has_value()) << AllRows(s);

  EXPECT_FALSE(s.OnAlternateScreen());
  EXPECT_EQ(s.AlternateScreenEntries(), 1);
  EXPECT_NE(s.Output().find("╔══"), std::string::npos) << "the screen was drawn";
  EXPECT_EQ(Trimmed(s.RowText(1)), "$ ls");
  EXPECT_EQ(Trimmed(s.RowText(2)), "KUBARIX.DOK");
  EXPECT_EQ(s.RowText(3, 1, 9), "$ kubarix") << AllRows(s);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK) << "the terminal's own shape";
  EXPECT_NE(s.Output().find("\x1b[0 q"), std::string::npos);
  if (*e.told != '\0') {
    EXPECT_TRUE(Trimmed(s.RowText(4)).starts_with(e.told)) << AllRows(s);
  } else {
    EXPECT_EQ(Trimmed(s.RowText(4)), "") << AllRows(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, AlternateScreenTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// The menu and a program started from it share the alternate screen: the
// menu switches once, the child never, and the shell's screen comes back
// only at the end. Where the menu places its cursor (in the bar, two
// columns left of the item's text) it shows as DOS's blinking underline;
// LESEN has none.
TEST(CursorTest, UnderlineInTheMenusBarHiddenInTheViewerAndTheShapeBackAtTheEnd) {
  PackageRun run;
  SessionOptions o = run.Options("KUBAHOME.EXE");
  o.alternateScreen = true;
  o.shellText = kShellText;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  s.WaitQuiet();
  EXPECT_TRUE(s.OnAlternateScreen());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_TRUE(s.CursorBlinks());
  EXPECT_EQ(s.RowText(5, 13, 13), "►");
  EXPECT_EQ(s.Cursor(), std::make_pair(16, 5));

  // Item 5, LESEN: four down.
  for (int i = 0; i < 4; ++i) s.TypeKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(13).find("►") != std::string::npos; }))
      << AllRows(s);
  s.TypeKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.WaitUntil([&] { return !s.CursorVisible(); })) << AllRows(s);
  ASSERT_TRUE(s.WaitUntil([&] { return AllRows(s).find("Esc Ende") != std::string::npos; }))
      << AllRows(s);
  s.WaitQuiet();
  EXPECT_FALSE(s.CursorVisible());
  s.TypeKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
  ASSERT_TRUE(s.WaitUntil([&] { return s.CursorVisible(); }));
  s.WaitQuiet();
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_EQ(s.AlternateScreenEntries(), 1) << "the child does not switch screens";
  EXPECT_TRUE(s.OnAlternateScreen());

  s.TypeKey(VTERM_KEY_UP);
  ASSERT_TRUE(s.WaitForText(25, 17, "►")) << AllRows(s);
  s.TypeKey(VTERM_KEY_ENTER);
  EXPECT_EQ(s.WaitForExit(), 0);
  EXPECT_FALSE(s.OnAlternateScreen());
  EXPECT_EQ(s.RowText(3, 1, 9), "$ kubarix") << AllRows(s);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
}

// A window larger than 80 x 25 shows the screen in its middle and nothing
// else: the shell's text that stood there is cleared (here on a terminal
// without an alternate screen, where it would otherwise stay), also after a
// resize from 80 x 25 and back.
struct CentringCase {
  const char* name;
  int rows;
  int columns;
  bool resized;  // started at 80 x 25, then resized to this size and back
};

class CentringTest : public ::testing::TestWithParam<CentringCase> {
 protected:
  // The menu's frame has its corners at the screen's corners, moved by
  // (left, top); every cell outside the screen is blank.
  static void ExpectMenuAt(PtySession& s, const CentringCase& c, int left, int top) {
    SCOPED_TRACE(::testing::Message() << "menu at " << left << "," << top);
    ASSERT_TRUE(s.WaitForText(18 + left, 2 + top, kMenuTitle)) << AllRows(s, c.rows, c.columns);
    s.WaitQuiet();
    EXPECT_EQ(s.RowText(1 + top, 1 + left, 1 + left), "╔");
    EXPECT_EQ(s.RowText(1 + top, 80 + left, 80 + left), "╗");
    EXPECT_EQ(s.RowText(25 + top, 1 + left, 1 + left), "╚");
    EXPECT_EQ(s.RowText(25 + top, 80 + left, 80 + left), "╝");
    EXPECT_EQ(s.RowText(5 + top, 13 + left, 13 + left), "►");
    EXPECT_EQ(s.Cursor(), std::make_pair(16 + left, 5 + top));
    for (int row = 1; row <= c.rows; ++row) {
      const std::string text = s.RowText(row, 1, c.columns);
      if (row > top && row <= top + 25) {
        EXPECT_EQ(s.RowText(row, 1, left), std::string(static_cast<std::size_t>(left), ' '))
            << "row " << row;
        EXPECT_EQ(Trimmed(s.RowText(row, left + 81, c.columns)), "") << "row " << row;
      } else {
        EXPECT_EQ(Trimmed(text), "") << "row " << row;
      }
    }
  }
};

TEST_P(CentringTest, MenuStandsInTheMiddleWithNothingElse) {
  const CentringCase& c = GetParam();
  PackageRun run;
  SessionOptions o =
      c.resized ? run.Options("KUBAHOME.EXE") : run.Options("KUBAHOME.EXE", c.rows, c.columns);
  o.shellText = kShellText;
  PtySession s(o);
  const int left = (c.columns - 80) / 2;
  const int top = (c.rows - 25) / 2;
  if (c.resized) {
    ASSERT_TRUE(s.WaitForText(18, 2, kMenuTitle)) << AllRows(s);
    s.WaitQuiet();
    s.Resize(c.rows, c.columns);
    ExpectMenuAt(s, c, left, top);
    s.Resize(25, 80);
    const CentringCase small{"", 25, 80, false};
    ExpectMenuAt(s, small, 0, 0);
  } else {
    ExpectMenuAt(s, c, left, top);
  }
  // The bar moves where the screen stands.
  s.TypeKey(VTERM_KEY_DOWN);
  const int shownLeft = c.resized ? 0 : left;
  const int shownTop = c.resized ? 0 : top;
  EXPECT_TRUE(s.WaitUntil([&] {
    return s.RowText(7 + shownTop, 1 + shownLeft, 80 + shownLeft).find("►") != std::string::npos;
  })) << AllRows(s, c.rows, c.columns);
}

INSTANTIATE_TEST_SUITE_P(, CentringTest,
                         ::testing::Values(CentringCase{"At100x30", 30, 100, false},
                                           CentringCase{"At120x40", 40, 120, false},
                                           CentringCase{"ResizedTo100x30AndBack", 30, 100, true},
                                           CentringCase{"ResizedTo120x40AndBack", 40, 120, true}),
                         [](const auto& param) { return param.param.name; });

// COLORTERM (or KUBARIX_COLORS) chooses the colours: the PC's own as 24-bit
// values, or the terminal's 16.
struct ColourCase {
  const char* name;
  std::optional<std::string> colorterm;
  std::optional<std::string> setting;  // KUBARIX_COLORS
  bool rgb;
};

class ColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourTest, PcColoursWhereTheTerminalTakesThem) {
  const ColourCase& c = GetParam();
  SessionOptions o = EchoOptions("");
  o.env.push_back({"COLORTERM", c.colorterm});
  o.env.push_back({"KUBARIX_COLORS", c.setting});
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText(1, kTypedRow, "TYPED:")) << AllRows(s);
  s.WaitQuiet();
  // kxecho's glyphs: light cyan on blue; its colour line: red, light green
  // on blue, white on light grey, blinking yellow on green (brown's place
  // in the 16 is yellow's dark half).
  const struct {
    int column, row;
    int fg[3];
    int bg[3];
    int fgIndex, bgIndex;
  } cells[] = {
      {3, 2, {85, 255, 255}, {0, 0, 170}, 11, 1}, {3, 3, {170, 0, 0}, {0, 0, 0}, 4, 0},
      {4, 3, {85, 255, 85}, {0, 0, 170}, 10, 1},  {5, 3, {255, 255, 255}, {170, 170, 170}, 15, 7},
      {6, 3, {255, 255, 85}, {0, 170, 0}, 14, 2},
  };
  for (const auto& cell : cells) {
    SCOPED_TRACE(::testing::Message() << "cell " << cell.column << "," << cell.row);
    const CellRgb rgb = s.Rgb(cell.column, cell.row);
    EXPECT_EQ(rgb.fgIsRgb, c.rgb);
    EXPECT_EQ(rgb.bgIsRgb, c.rgb);
    if (c.rgb) {
      EXPECT_EQ(std::vector<int>(rgb.fg, rgb.fg + 3), std::vector<int>(cell.fg, cell.fg + 3));
      EXPECT_EQ(std::vector<int>(rgb.bg, rgb.bg + 3), std::vector<int>(cell.bg, cell.bg + 3));
    } else {
      EXPECT_EQ(s.Cell(cell.column, cell.row).fg, cell.fgIndex);
      EXPECT_EQ(s.Cell(cell.column, cell.row).bg, cell.bgIndex);
    }
  }
  EXPECT_EQ(s.Output().find("48;2;0;0;170") != std::string::npos, c.rgb);
  EXPECT_EQ(s.Output().find(";44m") == std::string::npos, c.rgb) << "blue as the 16's code";
}

INSTANTIATE_TEST_SUITE_P(
    , ColourTest,
    ::testing::Values(ColourCase{"TruecolorGivesRgb", "truecolor", std::nullopt, true},
                      ColourCase{"TwentyFourBitGivesRgb", "24bit", std::nullopt, true},
                      ColourCase{"NoColortermGivesTheSixteen", std::nullopt, std::nullopt, false},
                      ColourCase{"SettingTerminalWins", "truecolor", "terminal", false},
                      ColourCase{"SettingPcWins", std::nullopt, "pc", true},
                      ColourCase{"SettingAutoFollowsColorterm", "truecolor", "auto", true}),
    [](const auto& param) { return param.param.name; });

TEST(ColourSettingTest, ASettingThatCannotBeUsedStopsBeforeAnythingIsDrawn) {
  SessionOptions o = EchoOptions("");
  o.env.push_back({"KUBARIX_COLORS", "vga"});
  o.alternateScreen = true;
  PtySession s(o);
  EXPECT_EQ(s.WaitForExit(), 1);
  EXPECT_EQ(s.AlternateScreenEntries(), 0);
  EXPECT_NE(AllRows(s).find(": KUBARIX_COLORS=\"vga\" cannot be used"), std::string::npos)
      << AllRows(s);
  // Refused with the other settings, not as a terminal the program cannot take.
  EXPECT_EQ(AllRows(s).find("this program"), std::string::npos) << AllRows(s);
}

// konsole takes the request for 25 rows into the size it reports but keeps
// its window of 24: the program does not ask there and says what is
// missing instead.
TEST(SmallTerminalTest, KonsoleIsNotAskedToGrowButTold) {
  SessionOptions o = EchoOptions("");
  o.rows = 24;
  o.env.push_back({"KONSOLE_VERSION", "221203"});
  PtySession s(o);
  ASSERT_TRUE(s.WaitUntil([&] { return AllRows(s, 24).find("Esc") != std::string::npos; }))
      << AllRows(s, 24);
  EXPECT_EQ(s.Output().find("\x1b[8;"), std::string::npos) << s.Output();
  EXPECT_NE(AllRows(s, 24).find("1 more row is needed"), std::string::npos) << AllRows(s, 24);
  EXPECT_NE(AllRows(s, 24).find("konsole: Edit Current Profile, General: 80 x 25"),
            std::string::npos)
      << AllRows(s, 24);
  s.Type("\x1b");
  EXPECT_EQ(s.WaitForExit(), 255);
}

}  // namespace
}  // namespace kx::e2e
