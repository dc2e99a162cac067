// The game's screens cell by cell on the in-memory console, and whole games
// played by a key script against the console's virtual clock: the fields in
// each graphics mode, the start page, the end page with the name entry and
// the hall of fame, sound and silence.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/kubarix_game.h"
#include "tests/support/expected_screen.h"
#include "tests/support/memory_console.h"
#include "tests/support/test_files.h"

namespace kx::game {
namespace {

namespace fs = std::filesystem;
using kx::testing::Attr;
using kx::testing::ExpectedScreen;
using kx::testing::MemoryDevice;
using kx::testing::RowText;

constexpr std::uint8_t kUp = 72, kRight = 77;

Shaft BottomRows(int rows, Matrix matrix = Matrix::kNormal) {
  Shaft shaft = Shaft::Of(matrix);
  for (int y = shaft.Height() - rows; y < shaft.Height(); ++y) {
    for (int x = 0; x + 1 < shaft.Width(); ++x) shaft.Set(x, y, 1);
  }
  return shaft;
}

GameConfig ConfigWith(GraphicsMode mode, int frameColor = 1) {
  GameConfig config;
  config.graphicsMode = mode;
  config.frameColor = frameColor;
  config.fromFile = true;
  return config;
}

struct FieldCase {
  std::string name;
  GameConfig config;
  Matrix matrix;
  bool grid;
  // Cells to look at: column, row, character, attribute.
  std::vector<std::tuple<int, int, std::uint8_t, std::uint8_t>> cells;
};

class ShaftDrawing : public ::testing::TestWithParam<FieldCase> {};

// The shaft holds one field at its bottom left (a long stone's, cyan) and
// the square (brown) has just entered at the top.
TEST_P(ShaftDrawing, DrawsFieldsAsTheGraphicsModeSays) {
  const FieldCase& c = GetParam();
  MemoryDevice device;
  Console console(device);
  GameScreen screen(console, c.config);
  Shaft shaft = Shaft::Of(c.matrix);
  shaft.Set(0, shaft.Height() - 1, 1);
  const Round round(GameSetup{Mode::kMarathon, c.matrix, 1}, 1, shaft, StoneKind::kSquare);
  ViewOptions view;
  view.grid = c.grid;
  view.gridColor = 4;
  screen.DrawGame(round, view);
  for (const auto& [column, row, ch, attr] : c.cells) {
    const Cell cell = device.Video().At(column, row);
    EXPECT_EQ(cell.ch, ch) << "(" << column << "," << row << ")";
    EXPECT_EQ(cell.attr, attr) << "(" << column << "," << row << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Game, ShaftDrawing,
    ::testing::Values(
        // Two cells a field: the frame colour's brackets on the stone's colour.
        FieldCase{"TwoCellsWhiteFrame",
                  ConfigWith(GraphicsMode::kVgaMedium),
                  Matrix::kNormal,
                  false,
                  {{30, 2, 201, Attr(15, 1)},
                   {51, 23, 188, Attr(15, 1)},
                   {39, 3, '[', Attr(15, 6)},
                   {40, 3, ']', Attr(15, 6)},
                   {41, 4, '[', Attr(15, 6)},
                   {31, 22, '[', Attr(15, 3)},
                   {33, 22, ' ', Attr(7, 0)}}},
        FieldCase{"TwoCellsRedFrameWithGrid",
                  ConfigWith(GraphicsMode::kEgaHigh, 3),
                  Matrix::kNormal,
                  true,
                  {{39, 3, '[', Attr(4, 6)}, {33, 22, '[', Attr(4, 0)}, {34, 22, ']', Attr(4, 0)}}},
        FieldCase{"TwoCellsWithoutFrame",
                  ConfigWith(GraphicsMode::kVgaMedium, 6),
                  Matrix::kNormal,
                  false,
                  {{39, 3, ' ', Attr(6, 6)}, {40, 3, ' ', Attr(6, 6)}, {31, 22, ' ', Attr(3, 3)}}},
        // Automatic detection: the text screen's 25 rows hold the normal
        // shaft at two cells a field.
        FieldCase{"DetectionTwoCells",
                  ConfigWith(GraphicsMode::kDetect),
                  Matrix::kNormal,
                  false,
                  {{30, 2, 201, Attr(15, 1)},
                   {51, 23, 188, Attr(15, 1)},
                   {39, 3, '[', Attr(15, 6)},
                   {31, 22, '[', Attr(15, 3)}}},
        FieldCase{
            "NoConfigurationTwoCells",
            GameConfig{},
            Matrix::kNormal,
            false,
            {{30, 2, 201, Attr(15, 1)}, {51, 23, 188, Attr(15, 1)}, {39, 3, '[', Attr(15, 6)}}},
        // Two fields a cell: upper half block, upper field in front.
        FieldCase{"HalfBlocks",
                  ConfigWith(GraphicsMode::kVgaHigh),
                  Matrix::kNormal,
                  false,
                  {{35, 7, 201, Attr(15, 1)},
                   {46, 18, 188, Attr(15, 1)},
                   {40, 8, 223, Attr(6, 6)},
                   {41, 8, 223, Attr(6, 6)},
                   {39, 8, ' ', Attr(7, 0)},
                   {36, 17, 220, Attr(3, 0)}}},
        FieldCase{"HalfBlocksWithGrid",
                  ConfigWith(GraphicsMode::kVgaHigh),
                  Matrix::kNormal,
                  true,
                  {{39, 8, ':', Attr(4, 0)}, {36, 17, 220, Attr(3, 0)}}},
        // The big matrix is drawn fine in every mode: 25 cells by 13.
        FieldCase{"BigMatrixInATwoCellMode",
                  ConfigWith(GraphicsMode::kEgaHigh),
                  Matrix::kBig,
                  false,
                  {{27, 6, 201, Attr(15, 1)},
                   {53, 20, 188, Attr(15, 1)},
                   {28, 19, 220, Attr(3, 0)},
                   {39, 7, 223, Attr(6, 6)}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(GameScreen, PanelsShowPointsLevelRowsAndTheNextStone) {
  MemoryDevice device;
  Console console(device);
  const GameConfig config = ConfigWith(GraphicsMode::kVgaMedium);
  GameScreen screen(console, config);
  Round round(GameSetup{Mode::kSuddenDeath, Matrix::kNormal, 4}, 9);
  ViewOptions view;
  screen.DrawGame(round, view);
  const VideoState& video = device.Video();
  EXPECT_EQ(RowText(video, 5, 5, 19), "SUDDEN DEATH   ");
  EXPECT_EQ(RowText(video, 7, 5, 22), "Punkte           0");
  EXPECT_EQ(RowText(video, 9, 5, 22), "Stufe            4");
  EXPECT_EQ(RowText(video, 11, 5, 22), "Reihen           0");
  EXPECT_EQ(kx::testing::RowUtf8(video, 3, 59, 72), "Nächster Stein");
  // Some field of the next stone in its colour, two cells a field.
  int fields = 0;
  for (int row = 4; row <= 7; ++row) {
    for (int column = 62; column <= 73; ++column) {
      const Cell cell = video.At(column, row);
      if ((cell.ch == '[' || cell.ch == ']') && cell.attr == Attr(15, StoneColor(round.Next()))) {
        ++fields;
      }
    }
  }
  EXPECT_EQ(fields, 8);
  view.preview = false;
  screen.DrawPanels(round, view);
  EXPECT_EQ(RowText(video, 5, 63, 70), "        ");
}

// The colour a player sees in the upper or lower half of a cell.
int ShownColor(const Cell& cell, bool upper) {
  const int fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
  switch (cell.ch) {
    case 219:  // full block
      return fg;
    case 223:  // upper half
      return upper ? fg : bg;
    case 220:  // lower half
      return upper ? bg : fg;
    default:
      return bg;
  }
}

// The next stone never vanishes in the panel: every stone, in every frame
// colour, on every card and in both matrices, has its four fields shown
// in its own colour and every other field of the preview shows the black
// around it.
TEST(GameScreen, TheNextStoneIsVisibleInEveryFrameColour) {
  for (int kind = 0; kind < kStoneKinds; ++kind) {
    // A seed whose second stone is this one.
    std::uint32_t seed = 0;
    while (Round(GameSetup{}, seed).Next() != static_cast<StoneKind>(kind)) ++seed;
    for (int frame = 1; frame <= 6; ++frame) {
      for (const GraphicsMode mode : {GraphicsMode::kEgaHigh, GraphicsMode::kVgaMedium,
                                      GraphicsMode::kVgaHigh, GraphicsMode::kDetect}) {
        for (const Matrix matrix : {Matrix::kNormal, Matrix::kBig}) {
          SCOPED_TRACE("stone " + std::to_string(kind) + ", frame colour " + std::to_string(frame) +
                       ", card " + std::to_string(static_cast<int>(mode)) +
                       (matrix == Matrix::kBig ? ", big matrix" : ""));
          MemoryDevice device;
          Console console(device);
          const GameConfig config = ConfigWith(mode, frame);
          GameScreen screen(console, config);
          const Round round(GameSetup{Mode::kMarathon, matrix, 1}, seed);
          ASSERT_EQ(round.Next(), static_cast<StoneKind>(kind));
          screen.DrawGame(round, ViewOptions{});
          const int color = StoneColor(round.Next());
          // The preview's window: 6 x 4 fields in black, two cells a field
          // (columns 62 to 73, rows 4 to 7) or two fields a cell (columns
          // 65 to 70, rows 5 and 6); the panel's blue around it.
          const bool fine = LayoutFor(matrix, mode).fieldsPerCell == 2;
          const int left = fine ? 65 : 62, right = fine ? 70 : 73;
          const int top = fine ? 5 : 4, bottom = fine ? 6 : 7;
          int stoneHalves = 0, blackHalves = 0, panelHalves = 0, otherHalves = 0;
          for (int row = 4; row <= 7; ++row) {
            for (int column = 58; column <= 77; ++column) {
              const Cell cell = device.Video().At(column, row);
              const bool inside = column >= left && column <= right && row >= top && row <= bottom;
              for (const bool upper : {true, false}) {
                const int shown = ShownColor(cell, upper);
                if (!inside) {
                  panelHalves += shown == 1 ? 1 : 0;
                } else if (shown == color) {
                  ++stoneHalves;
                } else if (shown == 0) {
                  ++blackHalves;
                } else {
                  ++otherHalves;
                }
              }
            }
          }
          // Four fields: eight cells of two halves, or four halves.
          EXPECT_EQ(stoneHalves, fine ? 4 : 16);
          EXPECT_EQ(blackHalves, fine ? 24 - 4 : 2 * (48 - 8));
          EXPECT_EQ(otherHalves, 0);
          EXPECT_EQ(panelHalves, 2 * (4 * 20 - (right - left + 1) * (bottom - top + 1)));
        }
      }
    }
  }
}

TEST(GameScreen, HalfBlockCells) {
  constexpr int kLanding = kLandingField, kEmpty = kEmptyField;
  const struct {
    const char* what;
    int upper, lower;
    bool grid;
    std::uint8_t ch;
    int fg, bg;
  } cases[] = {
      {"two empty fields", kEmpty, kEmpty, false, ' ', 7, 0},
      {"two empty fields with the grid", kEmpty, kEmpty, true, ':', 4, 0},
      {"upper field", 3, kEmpty, false, 223, 3, 0},
      {"lower field", kEmpty, 3, true, 220, 3, 0},
      {"two fields", 6, 3, true, 223, 6, 3},
      {"landing place above a stone", kLanding, 3, true, 223, 12, 3},
      {"landing place below a stone", 5, kLanding, true, 220, 12, 5},
      {"landing place above an empty field", kLanding, kEmpty, true, 223, 12, 0},
      {"landing place below an empty field", kEmpty, kLanding, true, 220, 12, 0},
      {"landing place in both", kLanding, kLanding, true, 219, 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HalfBlockCell cell = HalfBlockFor(c.upper, c.lower, c.grid, 4);
    EXPECT_EQ(cell.ch, c.ch);
    EXPECT_EQ(cell.foreground, c.fg);
    EXPECT_EQ(cell.background, c.bg);
  }
}

// With the help grid on, the shaft shows where the falling stone would
// land, in the grid's colour; with it off, nothing.
TEST(GameScreen, TheLandingPlaceShowsWithTheHelpGrid) {
  for (const GraphicsMode mode : {GraphicsMode::kVgaMedium, GraphicsMode::kVgaHigh}) {
    for (const bool grid : {true, false}) {
      SCOPED_TRACE(std::string(mode == GraphicsMode::kVgaHigh ? "half blocks" : "two cells") +
                   (grid ? ", grid on" : ", grid off"));
      MemoryDevice device;
      Console console(device);
      const GameConfig config = ConfigWith(mode);
      GameScreen screen(console, config);
      // Four rows at the bottom with a gap at the right wall; the square
      // enters at the top and would land on them.
      const Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kSquare);
      ViewOptions view;
      view.grid = grid;
      view.gridColor = 2;
      screen.DrawGame(round, view);
      const ShaftLayout layout = LayoutFor(Matrix::kNormal, mode);
      const Stone landing = round.LandingPlace();
      ASSERT_EQ(landing.y, 14);
      for (const FieldPos f : landing.Fields()) {
        SCOPED_TRACE("field " + std::to_string(f.x) + "," + std::to_string(f.y));
        const int row = layout.top + 1 + f.y / layout.fieldsPerCell;
        const int column = layout.left + 1 + f.x * layout.fieldWidth;
        const Cell cell = device.Video().At(column, row);
        if (layout.fieldsPerCell == 1) {
          EXPECT_EQ(cell.ch, grid ? 177 : ' ');
          EXPECT_EQ(cell.attr, grid ? Attr(2, 0) : Attr(7, 0));
          EXPECT_EQ(device.Video().At(column + 1, row).ch, grid ? 177 : ' ');
        } else {
          // Rows 14 and 15 share a cell: both halves the landing place.
          EXPECT_EQ(cell.ch, grid ? 219 : ' ');
          EXPECT_EQ(cell.attr, grid ? Attr(10, 0) : Attr(7, 0));
        }
      }
      // The stone itself where it is, in its colour.
      const FieldPos top = round.Current().Fields()[0];
      const Cell stone = device.Video().At(layout.left + 1 + top.x * layout.fieldWidth,
                                           layout.top + 1 + top.y / layout.fieldsPerCell);
      EXPECT_EQ((stone.attr >> 4) & 7, StoneColor(StoneKind::kSquare));
    }
  }
}

TEST(GameScreen, StartPageWithoutAConfiguration) {
  MemoryDevice device;
  Console console(device);
  GameConfig config;  // the defaults: no file
  GameScreen screen(console, config);
  screen.DrawStartPage(GameSetup{Mode::kMarathon, Matrix::kBig, 3});

  const std::uint8_t plain = Attr(15, 1), label = Attr(11, 1), value = Attr(14, 1);
  ExpectedScreen expected(plain);
  expected.Put(10, 2, 201, plain)
      .Put(69, 2, 187, plain)
      .Put(10, 6, 200, plain)
      .Put(69, 6, 188, plain);
  for (int column = 11; column <= 68; ++column)
    expected.Put(column, 2, 205, plain).Put(column, 6, 205, plain);
  for (int row = 3; row <= 5; ++row) expected.Put(10, row, 186, plain).Put(69, row, 186, plain);
  expected.Text(28, 3, "K U B A R I X", value);
  expected.Text(21, 4, "Das Spiel mit den Steinen  -  Spielbeginn", plain);
  const auto item = [&](int row, const char* text, const char* shown) {
    expected.Text(12, row, text, label)
        .Text(36, row, std::string(40, ' '), value)
        .Text(36, row, shown, value);
  };
  item(8, "Spielart          < 1 >", "MARATHON");
  item(10, "Matrix            < 2 >", "Große Matrix (25 x 26 = 650 Felder)");
  item(12, "Startstufe        < 3 >", "3");
  expected.Text(12, 15, "Mit 1, 2 und 3 wählen Sie, was Sie spielen möchten.", plain);
  expected.Text(12, 17, "RETURN = Spiel beginnen    F1 = Tasten    ESC = Ende", plain);
  expected.Text(3, 21,
                "KUBARIX.CFG fehlt oder ist ungültig: Standard-Tasten; INSTALL stellt sie ein.",
                value);
  kx::testing::ExpectScreen(device.Video(), expected);

  // With a usable file the line is not there.
  MemoryDevice second;
  Console console2(second);
  const GameConfig fromFile = ConfigWith(GraphicsMode::kDetect);
  GameScreen screen2(console2, fromFile);
  screen2.DrawStartPage(GameSetup{});
  EXPECT_EQ(RowText(second.Video(), 21), std::string(80, ' '));
}

// The in-memory console, with something done at the moment the first
// Return is read: another program writing meanwhile.
class DeviceActingAtReturn : public MemoryDevice {
 public:
  std::optional<KeyStroke> WaitKeyUntil(long deadlineMs) override {
    const std::optional<KeyStroke> key = MemoryDevice::WaitKeyUntil(deadlineMs);
    if (key && key->ch == 13 && atReturn) std::exchange(atReturn, nullptr)();
    return key;
  }
  std::function<void()> atReturn;
};

// A game on the in-memory console, with C: over a fresh folder.
class GameRun : public ::testing::Test {
 protected:
  GameRun()
      : folder_(kx::testing::MakeTempFolder("game-run")), dos_(Drives(), folder_, launcher_) {}
  ~GameRun() override { fs::remove_all(folder_); }
  DriveTable Drives() const {
    DriveTable drives;
    drives.roots[2] = folder_;
    return drives;
  }
  fs::path Hall() const { return folder_ / "WALHALLA.DAT"; }
  // Four rows made at once by the arrow keys: a long stone stood up and
  // moved to the right wall, then dropped.
  void TypeFourRows() {
    device_.TypeExtended(kUp);
    for (int i = 0; i < 6; ++i) device_.TypeExtended(kRight);
    device_.TypeText(" ");
  }
  // Then Esc, and `answer` typed once the question whether the game ends
  // has appeared.
  void TypeFourRowsThenEsc(const char* answer) {
    TypeFourRows();
    device_.Type({KeyStroke{27, 1}});
    device_.TypeAfterEmptying(answer);
  }

  fs::path folder_;
  kx::testing::NoLauncher launcher_;
  Dos dos_;
  DeviceActingAtReturn device_;
  Console console_{device_};
};

TEST_F(GameRun, FourRowsThenEscAndTheNameGoesIntoTheHallOfFame) {
  KubarixGame game(console_, dos_, 1);
  Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
  TypeFourRowsThenEsc("j");
  ASSERT_FALSE(game.PlayRound(round));
  EXPECT_EQ(round.Score(), 1200);
  EXPECT_TRUE(round.Over());
  // The game never sleeps: it waits for keys until deadlines.
  EXPECT_TRUE(device_.Pauses().empty());
  // The four rows' effect starts with its first note.
  ASSERT_FALSE(device_.Tones().empty());
  EXPECT_EQ(device_.Tones().front().hz, 523);

  device_.TypeAfterEmptying("Jx\b\x9aRGEN\r\r");
  game.FinishRound(round);
  const VideoState& video = device_.Video();
  EXPECT_EQ(RowText(video, GameScreen::kEndTop + 3, 14, 56),
            "MARATHON:  1200 Punkte,  Stufe 1,  4 Reihen");
  EXPECT_EQ(RowText(video, GameScreen::kEndTop + 5, 14, 53),
            "Sie haben Platz 1 der WALHALLA erreicht!");
  EXPECT_EQ(RowText(video, GameScreen::kEndTop + 7, 25, 36), "J\x9aRGEN      ");
  EXPECT_EQ(RowText(video, GameScreen::kEndTop + 9, 14, 41), "Eingetragen in WALHALLA.DAT.");
  EXPECT_EQ(kx::testing::ReadFile(Hall()),
            std::string("\x06J\x9aRGEN\0\0\0\0\0\0\xb0\x04\0\0\x02MA\x01\0", 22));
  EXPECT_EQ(device_.KeysLeft(), 0u);
  EXPECT_EQ(device_.Tones().back().hz, 0);  // the speaker is off at the end
}

// Space held as the shaft fills: the drops left over when the game ends
// never reach the name, which is typed with the cursor shown in its field
// (and only there).
TEST_F(GameRun, KeysTypedBeforeTheEndPageNeverReachTheName) {
  KubarixGame game(console_, dos_, 1);
  Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
  TypeFourRows();
  device_.TypeText(std::string(60, ' '));
  console_.ShowCursor(false);
  ASSERT_FALSE(game.PlayRound(round));
  ASSERT_TRUE(round.Over());
  ASSERT_GT(device_.KeysLeft(), 0u) << "Space was still held";
  EXPECT_FALSE(console_.CursorShown());
  bool cursorInName = false;
  int cursorColumn = 0;
  device_.atReturn = [&] {
    cursorInName = console_.CursorShown();
    cursorColumn = console_.CursorColumn();
  };
  device_.TypeAfterEmptying("BEN\r\r");
  game.FinishRound(round);
  EXPECT_EQ(RowText(device_.Video(), GameScreen::kEndTop + 7, 25, 36), "BEN         ");
  EXPECT_EQ(kx::testing::ReadFile(Hall()).substr(0, 4),
            "\x03"
            "BEN");
  EXPECT_TRUE(cursorInName);
  EXPECT_EQ(cursorColumn, 28);
  EXPECT_FALSE(console_.CursorShown());
  EXPECT_EQ(device_.KeysLeft(), 0u);
}

// A J/N question is answered only by keys typed after it appears.
TEST_F(GameRun, AnAnswerTypedBeforeTheQuestionDoesNotCount) {
  KubarixGame game(console_, dos_, 1);
  Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
  device_.Type({KeyStroke{27, 1}, KeyStroke{'j', 36}});
  device_.TypeAfterEmptying("n");
  device_.TypeAt(100, KeyStroke{27, 1});
  device_.TypeAfterEmptying("j");
  ASSERT_FALSE(game.PlayRound(round));
  EXPECT_EQ(device_.Emptyings(), 2);
  EXPECT_EQ(device_.ClockMs(), 100) << "the game went on after the first question";
}

// Ctrl-C during play ends the game as Esc and J do, and the result is
// entered; a Ctrl-C in the name is no character of it.
TEST_F(GameRun, CtrlCInPlayEndsTheGameAndTheResultIsEntered) {
  KubarixGame game(console_, dos_, 1);
  Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
  TypeFourRows();
  device_.TypeAt(10, KeyStroke{3, 46});
  ASSERT_FALSE(game.PlayRound(round));
  EXPECT_TRUE(round.Over());
  EXPECT_EQ(round.Score(), 1200);
  EXPECT_TRUE(console_.BreakCheck()) << "Ctrl-C is Ctrl-Break again outside the game";
  device_.TypeAfterEmptying({KeyStroke{'B', 0}, KeyStroke{3, 46}, KeyStroke{'O', 0},
                             KeyStroke{13, 28}, KeyStroke{13, 28}});
  game.FinishRound(round);
  EXPECT_EQ(kx::testing::ReadFile(Hall()).substr(0, 3),
            "\x02"
            "BO");
  EXPECT_TRUE(console_.BreakCheck());
}

// Ctrl-C ends the game wherever play stands: at the pause, on the keys
// page, at either question.
TEST_F(GameRun, CtrlCAtAPauseAPageOrAQuestionEndsTheGame) {
  const struct {
    const char* what;
    KeyStroke opening;
    bool question;
  } cases[] = {
      {"pause by 8", KeyStroke{'8', 9}, false},   {"pause by F4", KeyStroke{0, 62}, false},
      {"keys page", KeyStroke{0, 59}, false},     {"question of Esc", KeyStroke{27, 1}, true},
      {"question of F7", KeyStroke{0, 65}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDevice device;
    Console console(device);
    KubarixGame game(console, dos_, 1);
    Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
    device.TypeExtended(kUp);
    for (int i = 0; i < 6; ++i) device.TypeExtended(kRight);
    device.TypeText(" ");
    device.Type(c.opening);
    if (c.question) {
      device.TypeAfterEmptying({KeyStroke{3, 46}});
    } else {
      device.TypeAt(10, KeyStroke{3, 46});
    }
    EXPECT_FALSE(game.PlayRound(round));
    EXPECT_TRUE(round.Over());
    EXPECT_EQ(round.Score(), 1200);
    EXPECT_EQ(device.KeysLeft(), 0u);
    EXPECT_LT(device.ClockMs(), 800) << "the game ended at the Ctrl-C, not by falling stones";
  }
}

// F7 and J: a new game, and the result goes through the end page first
// when it takes a place.
TEST_F(GameRun, ANewGameByF7KeepsAResultThatTakesAPlace) {
  KubarixGame game(console_, dos_, 1);
  Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
  TypeFourRows();
  device_.Type({KeyStroke{0, 65}});
  device_.TypeAfterEmptying("j");
  EXPECT_TRUE(game.PlayRound(round));
  EXPECT_TRUE(round.Over());
  EXPECT_TRUE(game.TakesAPlace(round));
  std::string ten;
  for (int i = 0; i < 10; ++i) {
    const auto record = heroshow::EncodeHallEntry(ResultEntry("X", 5000, Mode::kMarathon, 1));
    ten.append(record.begin(), record.end());
  }
  kx::testing::WriteFile(Hall(), ten);
  EXPECT_FALSE(game.TakesAPlace(round));
  kx::testing::WriteFile(Hall(), std::string(23, 'x'));
  EXPECT_FALSE(game.TakesAPlace(round)) << "a damaged file takes nothing";
}

// The in-memory console noting at each key wait whether the cursor shows.
class CursorWatchingDevice : public MemoryDevice {
 public:
  std::optional<KeyStroke> WaitKeyUntil(long deadlineMs) override {
    shown.push_back(Video().cursorHidden == 0);
    return MemoryDevice::WaitKeyUntil(deadlineMs);
  }
  std::vector<bool> shown;
};

// The cursor is hidden on the game's pages and during play, and shown
// again when the game ends.
TEST_F(GameRun, TheCursorIsHiddenWhileTheGameRuns) {
  CursorWatchingDevice device;
  Console console(device);
  KubarixGame game(console, dos_, 1);
  device.TypeText("\r");  // the start page: a game
  device.Type({KeyStroke{27, 1}});
  device.TypeAfterEmptying("j");       // the game ends, no points
  device.TypeAfterEmptying("\r\x1b");  // the end page, the start page
  game.Run();
  ASSERT_GE(device.shown.size(), 4u);
  for (std::size_t i = 0; i < device.shown.size(); ++i) {
    EXPECT_FALSE(device.shown[i]) << "key wait " << i;
  }
  EXPECT_TRUE(console.CursorShown());
}

TEST_F(GameRun, ADamagedHallOfFameIsLeftAsItWas) {
  const std::string damaged(201, 'x');
  kx::testing::WriteFile(Hall(), damaged);
  KubarixGame game(console_, dos_, 1);
  Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
  TypeFourRowsThenEsc("nJ");  // N continues, the stones then fall to the end
  ASSERT_FALSE(game.PlayRound(round));
  device_.TypeAfterEmptying("ABC\r");  // no name is asked: the first Return goes on
  game.FinishRound(round);
  const VideoState& video = device_.Video();
  EXPECT_EQ(kx::testing::RowUtf8(video, GameScreen::kEndTop + 5, 14, 41),
            "WALHALLA.DAT ist beschädigt:");
  EXPECT_EQ(kx::testing::RowUtf8(video, GameScreen::kEndTop + 6, 14, 63),
            "201 Bytes: keine ganze Zahl von 22-Byte-Einträgen.");
  EXPECT_EQ(kx::testing::ReadFile(Hall()), damaged);
}

// WALHALLA.DAT is read again once the name is typed: what HEROSHOW or a
// second game wrote meanwhile stays, the result takes its place among it
// (or none), and a file damaged meanwhile is left as it is.
TEST_F(GameRun, TheResultGoesIntoTheHallOfFameAsItIsOnceTheNameIsTyped) {
  const auto records = [](int count, int score) {
    std::string file;
    for (int i = 0; i < count; ++i) {
      const auto record = heroshow::EncodeHallEntry(ResultEntry("X", score, Mode::kMarathon, 1));
      file.append(record.begin(), record.end());
    }
    return file;
  };
  const std::string ours = std::string(
      "\x03"
      "ABC\0\0\0\0\0\0\0\0\0\xb0\x04\0\0\x02MA\x01\0",
      22);
  const struct {
    const char* what;
    std::string meanwhile;
    std::string place;              // the place line at the end
    std::vector<std::string> told;  // end lines 5 to 7
    std::string file;               // WALHALLA.DAT at the end
  } cases[] = {
      {"a better result came",
       records(1, 5000),
       "Sie haben Platz 2 der WALHALLA erreicht!",
       {"", "Eingetragen in WALHALLA.DAT.", ""},
       records(1, 5000) + ours},
      {"the list filled up",
       records(10, 5000),
       "Sie haben Platz 1 der WALHALLA erreicht!",
       {"",
        "Inzwischen sind bessere Ergebnisse eingetragen:", "für einen Platz reicht es nicht mehr."},
       records(10, 5000)},
      {"the file was damaged",
       std::string(23, 'x'),
       "Sie haben Platz 1 der WALHALLA erreicht!",
       {"WALHALLA.DAT ist inzwischen beschädigt:",
        "23 Bytes: keine ganze Zahl von 22-Byte-Einträgen.",
        "Sie bleibt, wie sie ist; nicht eingetragen."},
       std::string(23, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Hall());
    KubarixGame game(console_, dos_, 1);
    Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
    TypeFourRowsThenEsc("j");
    ASSERT_FALSE(game.PlayRound(round));
    device_.TypeAfterEmptying("ABC\r\r");
    device_.atReturn = [&] { kx::testing::WriteFile(Hall(), c.meanwhile); };
    game.FinishRound(round);
    const VideoState& video = device_.Video();
    EXPECT_EQ(kx::testing::RowUtf8(video, GameScreen::kEndTop + 5, 14, 53), c.place);
    for (int line = 5; line <= 7; ++line) {
      std::string told = kx::testing::RowUtf8(video, GameScreen::kEndTop + 3 + line, 14, 65);
      told.erase(told.find_last_not_of(' ') + 1);
      EXPECT_EQ(told, c.told[static_cast<std::size_t>(line - 5)]) << "line " << line;
    }
    EXPECT_EQ(kx::testing::ReadFile(Hall()), c.file);
    EXPECT_EQ(device_.KeysLeft(), 0u);
  }
}

TEST_F(GameRun, NoPlaceForAResultBelowTheTenth) {
  std::string ten;
  for (int i = 0; i < 10; ++i) {
    const auto record = heroshow::EncodeHallEntry(ResultEntry("X", 5000, Mode::kMarathon, 1));
    ten.append(record.begin(), record.end());
  }
  kx::testing::WriteFile(Hall(), ten);
  KubarixGame game(console_, dos_, 1);
  Round round(GameSetup{}, 1, BottomRows(4), StoneKind::kLong);
  TypeFourRowsThenEsc("J");
  ASSERT_FALSE(game.PlayRound(round));
  device_.TypeAfterEmptying("\r");
  game.FinishRound(round);
  EXPECT_EQ(kx::testing::RowUtf8(device_.Video(), GameScreen::kEndTop + 5, 14, 51),
            "Für einen Platz in der WALHALLA hat es");
  EXPECT_EQ(kx::testing::ReadFile(Hall()), ten);
}

TEST_F(GameRun, TheStoneFallsARowEachStepOfTheClock) {
  // Sound off in KUBARIX.CFG: not a single tone.
  kx::testing::WriteFile(folder_ / "KUBARIX.CFG",
                         std::string("\x4b\x01\x4d\x01\x48\x01\x50\x01\x01\x01\x00\x02\x00", 13));
  KubarixGame game(console_, dos_, 1);
  EXPECT_FALSE(game.Config().sound);
  Round round(GameSetup{}, 1, Shaft::Of(Matrix::kNormal), StoneKind::kSquare);
  const int top = round.Current().y;
  // Level 1: a step every 800 ms; Esc comes after three steps.
  device_.TypeAt(3 * 800 + 100, KeyStroke{27, 1});
  device_.TypeAfterEmptying("J");
  ASSERT_FALSE(game.PlayRound(round));
  EXPECT_EQ(round.Current().y, top + 3);
  EXPECT_TRUE(device_.Tones().empty());
}

// Key events as a terminal with kitty's keyboard protocol reports them.
InputEvent KeyEvent(InputKind kind, KeyStroke key) { return InputEvent{kind, key, key}; }
constexpr KeyStroke kLeftKey{0, 75}, kRightKey{0, 77}, kSevenKey{'7', 8};

// A held key acts at once, after 170 ms and then every 50 ms until it is
// let go, whatever the terminal's own repeat; keys without key events act
// once each. The stone's move on the big matrix (room to move).
TEST_F(GameRun, AHeldKeyActsAtTheGamesOwnRateUntilItIsLetGo) {
  struct Timed {
    long atMs;
    InputEvent event;
  };
  const auto heldFor = [](KeyStroke key, long fromMs, long toMs) {
    std::vector<Timed> events{{fromMs, KeyEvent(InputKind::kPress, key)}};
    // The desktop's repeat after 30 ms, every 30 ms: left to the game's.
    for (long at = fromMs + 30; at < toMs; at += 30) {
      events.push_back({at, KeyEvent(InputKind::kRepeat, key)});
    }
    events.push_back({toMs, KeyEvent(InputKind::kRelease, key)});
    return events;
  };
  const struct {
    const char* what;
    std::vector<Timed> events;
    int dx;
    int dy;
  } cases[] = {
      // Moves at 10, 180, 230, 280.
      {"left held 290 ms", heldFor(kLeftKey, 10, 300), -4, 0},
      {"right tapped", heldFor(kRightKey, 10, 100), 1, 0},
      // Each row down restarts the fall's clock: rows at 10, 180, ..., 380.
      {"7 held 390 ms", heldFor(kSevenKey, 10, 400), 0, 6},
      // A terminal without key events: each key once, with no repeat of
      // the game's own.
      {"keys without events",
       {{10, KeyEvent(InputKind::kKey, kLeftKey)}, {500, KeyEvent(InputKind::kKey, kLeftKey)}},
       -2,
       0},
      // A pause (8) meanwhile: the key counts as let go, even if its
      // release came during the pause.
      {"a pause lets go",
       {{10, KeyEvent(InputKind::kPress, kLeftKey)},
        {200, KeyEvent(InputKind::kKey, KeyStroke{'8', 9})},
        {250, KeyEvent(InputKind::kRelease, kLeftKey)},
        {300, KeyEvent(InputKind::kKey, KeyStroke{'x', 45})}},
       -2,
       0},
      // Held through the pause: its next repeat takes it up again.
      {"held through a pause",
       {{10, KeyEvent(InputKind::kPress, kLeftKey)},
        {200, KeyEvent(InputKind::kKey, KeyStroke{'8', 9})},
        {300, KeyEvent(InputKind::kKey, KeyStroke{'x', 45})},
        {400, KeyEvent(InputKind::kRepeat, kLeftKey)},
        {520, KeyEvent(InputKind::kRelease, kLeftKey)}},
       -5,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KubarixGame game(console_, dos_, 1);
    const GameSetup setup{Mode::kMarathon, Matrix::kBig, 1};
    Round round(setup, 1, Shaft::Of(Matrix::kBig), StoneKind::kSquare);
    const Stone start = round.Current();
    const long base = device_.ClockMs();
    for (const Timed& t : c.events) device_.TypeEventAt(base + t.atMs, t.event);
    // Level 1 falls a row every 800 ms: Esc and J before the first.
    device_.TypeAt(base + 790, KeyStroke{27, 1});
    device_.TypeAfterEmptying("j");
    ASSERT_FALSE(game.PlayRound(round));
    EXPECT_EQ(round.Current().x - start.x, c.dx);
    EXPECT_EQ(round.Current().y - start.y, c.dy);
    // Asked for while the stones fell, given up after.
    EXPECT_FALSE(device_.KeyEventsOn());
    EXPECT_FALSE(device_.FocusEventsOn());
  }
}

TEST_F(GameRun, LosingTheFocusPausesUntilAKey) {
  KubarixGame game(console_, dos_, 1);
  Round round(GameSetup{}, 1, Shaft::Of(Matrix::kNormal), StoneKind::kSquare);
  const int top = round.Current().y;
  device_.TypeEventAt(100, InputEvent{InputKind::kFocusOut, {}, {}});
  device_.TypeEventAt(200, InputEvent{InputKind::kFocusIn, {}, {}});
  // The focus back, the game still waits for a key: none comes.
  EXPECT_THROW(game.PlayRound(round), kx::testing::KeysExhausted);
  EXPECT_EQ(RowText(device_.Video(), 11, 36, 44), "P A U S E");
  EXPECT_EQ(round.Current().y, top);
  EXPECT_FALSE(device_.KeyEventsOn());
  EXPECT_FALSE(device_.FocusEventsOn());
}

TEST_F(GameRun, UnattendedTheStonesPileUpUntilTheEnd) {
  KubarixGame game(console_, dos_, 7);
  Round round(GameSetup{}, 7);
  ASSERT_FALSE(game.PlayRound(round));
  EXPECT_TRUE(round.Over());
  EXPECT_EQ(round.Score(), 0);
  // Stones entered one after the other, each taking 20 steps at most.
  EXPECT_GT(device_.ClockMs(), 800 * 10);
}

}  // namespace
}  // namespace kx::game
