// KUBARIX.EXE as players meet it, in a real terminal: keys typed ahead
// never answer a question, a result that takes a place is entered however
// the game ends (F7 and J, Ctrl-C), F6 stops at the top speed, the picture
// with and without KUBARIX.CFG, the next stone on every frame colour, the
// help grid with the landing place, the mode's code in WALHALLA.DAT and
// HEROSHOW's line, and the control keys in either case. Each game has a
// fixed seed and the game's clock stands (pause scale 0): the stones fall
// only when the keys say, and the moves are planned on the game's own
// rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "game/game_screen.h"
#include "game/rules.h"
#include "tests/e2e/demo_machine.h"
#include "tests/e2e/pty_session.h"
#include "tests/game/game_plan.h"
#include "tests/support/test_files.h"

namespace kx::e2e {
namespace {

namespace fs = std::filesystem;
using kx::testing::ReadFile;
using kx::testing::WriteFile;
using namespace kx::game;

constexpr std::uint32_t kSeed = 2026;

// The normal shaft, two cells a field: field (x, y) at this cell.
int FieldColumn(int x) { return 31 + 2 * x; }
int FieldRow(int y) { return 3 + y; }

class GamePlay : public ::testing::Test {
 protected:
  GamePlay() : driveA_(MakeTempDir("play-a")), driveC_(MakeTempDir("play-c")) {
    fs::copy(PackageDir(), driveA_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // A fresh hall of fame: any result with points takes place 1.
    fs::remove(driveA_ / "WALHALLA.DAT");
    fs::remove(driveA_ / "KUBARIX.CFG");
  }
  ~GamePlay() override {
    session_.reset();
    std::error_code ignored;
    fs::remove_all(driveA_, ignored);
    fs::remove_all(driveC_, ignored);
    fs::remove(driveC_.parent_path() / (driveC_.filename().string() + ".prn"), ignored);
  }

  // The letter keys j, l, i, k in KUBARIX.CFG, VGA medium, `frame`.
  void WriteLetterConfig(char frame = '\x01') {
    std::string config = LetterKeysConfig();
    config[9] = frame;
    WriteFile(driveA_ / "KUBARIX.CFG", config);
  }

  PtySession& Start(const std::string& program, std::uint32_t seed = kSeed) {
    SessionOptions o;
    o.program = driveA_ / program;
    o.cwd = driveA_;
    SetDemoMachine(o, driveA_, driveC_,
                   driveC_.parent_path() / (driveC_.filename().string() + ".prn"));
    o.env.push_back({"KUBARIX_SOUND", "off"});
    o.env.push_back({"KUBARIX_SEED", std::to_string(seed)});
    session_ = std::make_unique<PtySession>(o);
    return *session_;
  }

  // The game's start page, then Return: the game screen.
  PtySession& StartGame(std::uint32_t seed = kSeed, const std::string& setup = "") {
    PtySession& s = Start("KUBARIX.EXE", seed);
    EXPECT_TRUE(s.WaitForText(28, 3, "K U B A R I X"));
    s.Type(setup);
    s.WaitQuiet();
    s.Type("\r");
    EXPECT_TRUE(s.WaitForText(5, 7, "Punkte"));
    return s;
  }

  // Plays `plan` by the letter keys until it has points; the screen is let
  // catch up.
  void PlayForPoints(PtySession& s, Round& plan) {
    std::string keys;
    for (int stones = 0; plan.Score() == 0; ++stones) {
      ASSERT_LT(stones, 200);
      ASSERT_FALSE(plan.Over());
      keys += PlanStone(plan, false);
    }
    s.Type(keys);
    const std::string score = std::to_string(plan.Score());
    ASSERT_TRUE(s.WaitForText(23 - static_cast<int>(score.size()), 7, score)) << s.RowText(7);
  }

  void ExpectHallOfFame(const std::string& name, const Round& plan, const char* mode) {
    std::string record(1, static_cast<char>(name.size()));
    record += name + std::string(12 - name.size(), '\0');
    for (int i = 0; i < 4; ++i) record += static_cast<char>((plan.Score() >> (8 * i)) & 0xFF);
    record +=
        std::string("\x02", 1) + mode + static_cast<char>(plan.Level()) + std::string(1, '\0');
    EXPECT_EQ(ReadFile(driveA_ / "WALHALLA.DAT"), record);
  }

  fs::path driveA_;
  fs::path driveC_;
  std::unique_ptr<PtySession> session_;
};

void TypeF(PtySession& s, int n) { s.TypeKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(n))); }

// Space held as the shaft fills: the drops that end the game and more in
// the same write. The keys typed before the end page never reach the name,
// and the name typed afterwards is entered as typed.
TEST_F(GamePlay, KeysTypedAheadNeverAnswerTheNameQuestion) {
  WriteLetterConfig();
  PtySession& s = StartGame();
  Round plan(GameSetup{}, kSeed);
  ASSERT_NO_FATAL_FAILURE(PlayForPoints(s, plan));
  EXPECT_FALSE(s.CursorVisible()) << "no cursor while the stones fall";
  std::string keys;
  while (!plan.Over()) keys += PlanStone(plan, true);
  s.Type(keys + std::string(30, ' '));
  ASSERT_TRUE(s.WaitForText(29, 7, "S P I E L E N D E")) << s.RowText(7);
  ASSERT_TRUE(s.WaitForText(14, 13, "Ihr Name:"));
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(13, 25, 36), std::string(12, ' '));
  EXPECT_TRUE(s.CursorVisible()) << "the name field shows its cursor";
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  s.Type("Ben\r");
  ASSERT_TRUE(s.WaitForText(14, 15, "Eingetragen in WALHALLA.DAT."));
  EXPECT_FALSE(s.CursorVisible()) << "hidden again once the name is entered";
  EXPECT_EQ(s.RowText(13, 25, 36), "Ben         ");
  ExpectHallOfFame("Ben", plan, "MA");
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(12, 8, "Spielart"));
  s.Type("\x1b");
  EXPECT_EQ(s.WaitForExit(), 0);
}

// A J/N question is answered only by a key typed after it appears: a J
// sent with F7 in the same write does not start a new game.
TEST_F(GamePlay, AJTypedAheadDoesNotAnswerTheQuestion) {
  PtySession& s = StartGame();
  s.Type("\x1b[18~j");  // F7 as xterm sends it, and J
  ASSERT_TRUE(s.WaitForText(27, 12, "Neues Spiel beginnen?  (J/N)"));
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(12, 27, 54), "Neues Spiel beginnen?  (J/N)");
  s.Type("n");
  ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(12).find("beginnen") == std::string::npos; }));
  s.Type("\x1b");
  ASSERT_TRUE(s.WaitForText(26, 12, "Spiel wirklich beenden?  (J/N)"));
  s.Type("j");
  ASSERT_TRUE(s.WaitForText(29, 7, "S P I E L E N D E")) << [&] {
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += s.RowText(row) + "\n";
    return screen;
  }();
}

// F7 and J with a result that takes a place: the end page and the name
// first, then the new game.
TEST_F(GamePlay, ANewGameByF7EntersThePlaceFirst) {
  WriteLetterConfig();
  PtySession& s = StartGame();
  Round plan(GameSetup{}, kSeed);
  ASSERT_NO_FATAL_FAILURE(PlayForPoints(s, plan));
  TypeF(s, 7);
  ASSERT_TRUE(s.WaitForText(27, 12, "Neues Spiel beginnen?  (J/N)")) << s.RowText(12);
  s.Type("j");
  ASSERT_TRUE(s.WaitForText(29, 7, "S P I E L E N D E"));
  ASSERT_TRUE(s.WaitForText(14, 11, "Sie haben Platz 1 der WALHALLA erreicht!"));
  s.Type("Ben\r");
  ASSERT_TRUE(s.WaitForText(14, 15, "Eingetragen in WALHALLA.DAT."));
  ExpectHallOfFame("Ben", plan, "MA");
  // Return: the new game, from no points.
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(5, 7, "Punkte           0"));
  // A new game by F7 without a place goes straight on.
  TypeF(s, 7);
  ASSERT_TRUE(s.WaitForText(27, 12, "Neues Spiel beginnen?  (J/N)"));
  s.Type("j");
  ASSERT_TRUE(s.WaitForText(5, 7, "Punkte           0"));
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(7, 29, 45).find("S P I E L"), std::string::npos);
}

// Ctrl-C during play ends the game as Esc and J do: the place is entered,
// and the game goes on to its start page.
TEST_F(GamePlay, CtrlCInPlayEndsTheGameAsEscAndJ) {
  WriteLetterConfig();
  PtySession& s = StartGame();
  Round plan(GameSetup{}, kSeed);
  ASSERT_NO_FATAL_FAILURE(PlayForPoints(s, plan));
  s.Type("\x03");
  ASSERT_TRUE(s.WaitForText(29, 7, "S P I E L E N D E"));
  ASSERT_TRUE(s.WaitForText(14, 11, "Sie haben Platz 1 der WALHALLA erreicht!"));
  // A Ctrl-C in the name is no character of it.
  s.Type(
      "B\x03"
      "en\r");
  ASSERT_TRUE(s.WaitForText(14, 15, "Eingetragen in WALHALLA.DAT."));
  ExpectHallOfFame("Ben", plan, "MA");
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(12, 8, "Spielart"));
  // On the start page Ctrl-C is Ctrl-Break, as before.
  s.Type("\x03");
  EXPECT_EQ(s.WaitForExit(), 255);
}

// F6 raises the level up to 14, where the stones reach their top speed,
// and no further; the keys page says so.
TEST_F(GamePlay, F6StopsAtTheTopSpeed) {
  PtySession& s = StartGame();
  for (int i = 0; i < 30; ++i) TypeF(s, 6);
  ASSERT_TRUE(s.WaitForText(5, 9, "Stufe           14")) << s.RowText(9);
  TypeF(s, 6);
  s.WaitQuiet();
  EXPECT_EQ(s.RowText(9, 5, 22), "Stufe           14");
  TypeF(s, 1);
  ASSERT_TRUE(s.WaitForText(28, 3, "Die Tasten des Spiels"));
  EXPECT_EQ(s.RowText(16, 32, 63), "Stufe erhöhen (MARATHON, bis 14)");
}

// With no KUBARIX.CFG the normal shaft is drawn two cells a field, 20 rows
// high, and the next stone stands in a black window.
TEST_F(GamePlay, WithoutKubarixCfgTheShaftHasARowForEachField) {
  PtySession& s = StartGame();
  EXPECT_TRUE(s.WaitForText(30, 2, "╔"));
  EXPECT_TRUE(s.WaitForText(51, 23, "╝"));
  s.WaitQuiet();
  // The stone entered at the top: two cells a field in its colour.
  const Round plan(GameSetup{}, kSeed);
  const FieldPos f = plan.Current().Fields()[0];
  EXPECT_EQ(s.Cell(FieldColumn(f.x), FieldRow(f.y)).bg, StoneColor(plan.Current().kind));
  EXPECT_EQ(s.Cell(FieldColumn(f.x) + 1, FieldRow(f.y)).bg, StoneColor(plan.Current().kind));
  EXPECT_EQ(s.Cell(62, 4).bg, 0);
  EXPECT_EQ(s.Cell(73, 7).bg, 0);
}

// Frame colour 4 (blue): the J stone in the preview is blue on black, not
// on the panel's blue.
TEST_F(GamePlay, TheNextStoneShowsOnABlueFrame) {
  WriteLetterConfig('\x04');
  PtySession& s = StartGame(1);
  Round plan(GameSetup{}, 1);
  std::string drops;
  while (plan.Next() != StoneKind::kJay) {
    ASSERT_FALSE(plan.Over());
    drops += PlanStone(plan, false);
  }
  s.Type(drops);
  ASSERT_TRUE(s.WaitUntil([&] {
    int blue = 0;
    for (int column = 62; column <= 73; ++column) {
      for (int row = 4; row <= 7; ++row) blue += s.Cell(column, row).bg == 1 ? 1 : 0;
    }
    return blue == 8;
  })) << s.RowText(5)
      << "\n"
      << s.RowText(6);
  // Around the stone the window is black.
  EXPECT_EQ(s.Cell(62, 4).bg, 0);
  EXPECT_EQ(s.Cell(73, 7).bg, 0);
}

// The help grid (F8): every empty field shows its mark, and the place where
// the stone would land shows in the grid's colour; in the big matrix too.
TEST_F(GamePlay, TheHelpGridShowsTheLandingPlace) {
  WriteLetterConfig();
  PtySession& s = StartGame();
  const Round plan(GameSetup{}, kSeed);
  TypeF(s, 8);
  const Stone landing = plan.LandingPlace();
  const FieldPos f = landing.Fields()[0];
  ASSERT_TRUE(s.WaitForText(FieldColumn(f.x), FieldRow(f.y), "▒▒")) << s.RowText(FieldRow(f.y));
  EXPECT_EQ(s.Cell(FieldColumn(f.x), FieldRow(f.y)).fg, 2);  // green, from KUBARIX.CFG
  for (const FieldPos field : landing.Fields()) {
    EXPECT_EQ(s.RowText(FieldRow(field.y), FieldColumn(field.x), FieldColumn(field.x) + 1), "▒▒");
  }
  // An empty field elsewhere: the grid's brackets.
  EXPECT_EQ(s.RowText(FieldRow(10), FieldColumn(0), FieldColumn(0) + 1), "[]");
  EXPECT_EQ(s.Cell(FieldColumn(0), FieldRow(10)).fg, 2);
  // F8 again: neither.
  TypeF(s, 8);
  ASSERT_TRUE(s.WaitForText(FieldColumn(f.x), FieldRow(f.y), "  "));
  EXPECT_EQ(s.RowText(FieldRow(10), FieldColumn(0), FieldColumn(0) + 1), "  ");
}

// The big matrix, two fields a cell: the grid's two dots in every cell of
// two empty fields, and the landing place in the grid's bright colour.
TEST_F(GamePlay, TheHelpGridInTheBigMatrix) {
  WriteLetterConfig();
  PtySession& s = StartGame(kSeed, "2");
  const Round plan(GameSetup{Mode::kMarathon, Matrix::kBig, 1}, kSeed);
  TypeF(s, 8);
  // The frame's inside starts at column 28, row 7; a cell holds two rows.
  ASSERT_TRUE(s.WaitForText(28, 13, ":"));
  EXPECT_EQ(s.Cell(28, 13).fg, 2);
  EXPECT_EQ(s.RowText(13, 28, 52), std::string(25, ':'));
  for (const FieldPos f : plan.LandingPlace().Fields()) {
    const ScreenCell cell = s.Cell(28 + f.x, 7 + f.y / 2);
    EXPECT_TRUE(cell.ch == U'█' || cell.ch == U'▀' || cell.ch == U'▄') << f.x << "," << f.y;
    EXPECT_EQ(cell.fg, 10) << f.x << "," << f.y;
  }
}

// SUDDEN DEATH: the name on the start page and beside the shaft, "SD" in
// WALHALLA.DAT, and HEROSHOW lists the place under the same name.
TEST_F(GamePlay, SuddenDeathIsSDEverywhere) {
  // A seed whose half-filled shaft the planner scores in.
  const GameSetup setup{Mode::kSuddenDeath, Matrix::kNormal, 1};
  std::uint32_t seed = kSeed;
  for (;; ++seed) {
    Round trial(setup, seed);
    while (!trial.Over() && trial.Score() == 0) PlanStone(trial, false);
    if (trial.Score() > 0) break;
  }
  WriteLetterConfig();
  PtySession& s = StartGame(seed, "1");
  EXPECT_TRUE(s.WaitForText(5, 5, "SUDDEN DEATH"));
  Round plan(setup, seed);
  ASSERT_NO_FATAL_FAILURE(PlayForPoints(s, plan));
  s.Type("\x1b");
  ASSERT_TRUE(s.WaitForText(26, 12, "Spiel wirklich beenden?  (J/N)"));
  s.Type("j");
  ASSERT_TRUE(s.WaitForText(14, 9, "SUDDEN DEATH:  " + std::to_string(plan.Score())));
  ASSERT_TRUE(s.WaitForText(14, 13, "Ihr Name:"));
  s.Type("Ben\r");
  ASSERT_TRUE(s.WaitForText(14, 15, "Eingetragen in WALHALLA.DAT."));
  ExpectHallOfFame("Ben", plan, "SD");
  s.Type("\r\x1b");
  EXPECT_EQ(s.WaitForExit(), 0);

  PtySession& hero = Start("HEROSHOW.EXE", seed);
  ASSERT_TRUE(hero.WaitForText(25, 16, "  Press Return to start .....  "));
  hero.Type("\r");
  const std::string score = std::to_string(plan.Score());
  const std::string level =
      plan.Level() < 10 ? "0" + std::to_string(plan.Level()) : std::to_string(plan.Level());
  EXPECT_TRUE(hero.WaitForText(19, 6,
                               "Ben" + std::string(11, ' ') + "SUDDEN DEATH  " + level + "  " +
                                   std::string(10 - score.size(), ' ') + score))
      << hero.RowText(6);
}

// The control keys INSTALL set answer in either case: capitals (Caps Lock)
// move the stone as the small letters do.
TEST_F(GamePlay, ControlKeysAnswerInCapitals) {
  WriteLetterConfig();
  PtySession& s = StartGame();
  // Turned once and moved three fields to the right: I L L L, then Space.
  Round plan(GameSetup{}, kSeed);
  plan.TurnRight();
  for (int i = 0; i < 3; ++i) plan.MoveRight();
  const Stone landed = plan.LandingPlace();
  const int color = StoneColor(plan.Current().kind);
  s.Type("ILLL ");
  for (const FieldPos f : landed.Fields()) {
    ASSERT_TRUE(s.WaitUntil([&] { return s.Cell(FieldColumn(f.x), FieldRow(f.y)).bg == color; }))
        << "field " << f.x << "," << f.y << ": " << s.RowText(FieldRow(f.y));
  }
}

}  // namespace
}  // namespace kx::e2e
