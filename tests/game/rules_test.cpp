// The game's rules without a screen: turns at the walls and on the floor,
// full rows, points and levels, the half-filled start of SUDDEN DEATH,
// the end when a stone cannot enter, and the repeatable stone sequence.
#include "game/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kx::game {
namespace {

// A shaft drawn as text, top row first: '#' a field, '.' empty.
Shaft ShaftOf(const std::vector<std::string>& rows, int width = 10, int height = 20) {
  Shaft shaft(width, height);
  const int first = height - static_cast<int>(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int x = 0; x < width; ++x) {
      if (rows[r][static_cast<std::size_t>(x)] == '#') shaft.Set(x, first + static_cast<int>(r), 1);
    }
  }
  return shaft;
}

std::vector<std::string> Rows(const Shaft& shaft, int from) {
  std::vector<std::string> rows;
  for (int y = from; y < shaft.Height(); ++y) {
    std::string row;
    for (int x = 0; x < shaft.Width(); ++x) row += shaft.At(x, y) != 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

struct TurnCase {
  std::string name;
  StoneKind kind;
  int turn;
  int x;
  int y;
  std::vector<std::string> floor;  // the lowest rows of the shaft
  int direction;
  bool turns;
  int xAfter;
};

class StoneTurn : public ::testing::TestWithParam<TurnCase> {};

TEST_P(StoneTurn, TurnsAsideOrNotAtAll) {
  const TurnCase& c = GetParam();
  const Shaft shaft = ShaftOf(c.floor);
  Stone stone{c.kind, c.turn, c.x, c.y};
  ASSERT_TRUE(Fits(shaft, stone));
  const Stone before = stone;
  EXPECT_EQ(TryTurn(shaft, stone, c.direction), c.turns);
  if (c.turns) {
    EXPECT_EQ(stone.turn, ((c.turn + c.direction) % 4 + 4) % 4);
    EXPECT_EQ(stone.x, c.xAfter);
    EXPECT_EQ(stone.y, c.y);
    EXPECT_TRUE(Fits(shaft, stone));
  } else {
    EXPECT_EQ(stone.turn, before.turn);
    EXPECT_EQ(stone.x, before.x);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StoneTurn,
    ::testing::Values(
        // The long stone upright against the left wall (its fields in the
        // box's third column) lies down two fields to the right.
        TurnCase{"LongAtLeftWall", StoneKind::kLong, 1, -2, 5, {}, 1, true, 0},
        TurnCase{"LongAtRightWall", StoneKind::kLong, 1, 7, 5, {}, 1, true, 6},
        TurnCase{"LongInTheMiddleStays", StoneKind::kLong, 1, 3, 5, {}, 1, true, 3},
        // Lying on the floor it cannot stand up: below the floor is no room.
        TurnCase{"LongOnTheFloor", StoneKind::kLong, 0, 3, 18, {}, 1, false, 3},
        TurnCase{"TeeOnTheFloorRight", StoneKind::kTee, 0, 3, 18, {}, 1, false, 3},
        TurnCase{"TeeOneAboveTheFloor", StoneKind::kTee, 0, 3, 17, {}, 1, true, 3},
        TurnCase{"TeeAtLeftWallTurnsLeft", StoneKind::kTee, 1, -1, 5, {}, -1, true, 0},
        TurnCase{"EllAtRightWall", StoneKind::kEll, 3, 8, 5, {}, 1, true, 7},
        TurnCase{"SquareAnywhere", StoneKind::kSquare, 0, 8, 18, {}, 1, true, 8},
        // Fields on both sides leave no room aside.
        TurnCase{"LongInANarrowWell",
                 StoneKind::kLong,
                 1,
                 1,
                 16,
                 {"###.######", "###.######", "###.######", "###.######"},
                 1,
                 false,
                 1},
        TurnCase{"JayBesideAField",
                 StoneKind::kJay,
                 1,
                 0,
                 17,
                 {"..........", "#........."},
                 -1,
                 true,
                 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Rules, FourTurnsBringEveryStoneBack) {
  for (int kind = 0; kind < kStoneKinds; ++kind) {
    for (int turn = 0; turn < 4; ++turn) {
      auto fields = StoneFields(static_cast<StoneKind>(kind), turn);
      auto again = StoneFields(static_cast<StoneKind>(kind), turn + 4);
      EXPECT_EQ(fields, again) << kind << " " << turn;
      for (const FieldPos f : fields) {
        EXPECT_GE(f.x, 0);
        EXPECT_LT(f.x, StoneBoxSize(static_cast<StoneKind>(kind)));
      }
    }
  }
}

struct RowsCase {
  std::string name;
  std::vector<std::string> before;
  int cleared;
  std::vector<std::string> after;
};

class FullRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(FullRows, GoAndTheRowsAboveSlideDown) {
  const RowsCase& c = GetParam();
  Shaft shaft = ShaftOf(c.before);
  EXPECT_EQ(shaft.ClearFullRows(), c.cleared);
  const int from = 20 - static_cast<int>(c.after.size());
  EXPECT_EQ(Rows(shaft, from), c.after);
  // Nothing is left above what slid down.
  for (int y = 0; y < from; ++y) EXPECT_EQ(Rows(shaft, y)[0], "..........") << y;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FullRows,
    ::testing::Values(
        RowsCase{"None", {"#.........", "#########."}, 0, {"#.........", "#########."}},
        RowsCase{"One", {"#.........", "##########"}, 1, {"..........", "#........."}},
        RowsCase{"Two",
                 {"..#.......", "##########", "##########"},
                 2,
                 {"..........", "..........", "..#......."}},
        RowsCase{"ThreeApart",
                 {"#.........", "##########", ".#########", "##########", "##########"},
                 3,
                 {"..........", "..........", "..........", "#.........", ".#########"}},
        RowsCase{"Four",
                 {"...#......", "##########", "##########", "##########", "##########"},
                 4,
                 {"..........", "..........", "..........", "..........", "...#......"}}),
    [](const auto& param) { return std::string(param.param.name); });

struct PointsCase {
  std::string name;
  int rows;
  int level;
  long points;
};

class Points : public ::testing::TestWithParam<PointsCase> {};

// A long stone dropped upright into a well beside `rows` rows that lack only
// that column.
TEST_P(Points, ForRowsAtOnceTimesLevel) {
  const PointsCase& c = GetParam();
  EXPECT_EQ(PointsFor(c.rows, c.level), c.points);
  if (c.rows < 1) return;
  std::vector<std::string> floor(static_cast<std::size_t>(c.rows), "#########.");
  Round round(GameSetup{Mode::kMarathon, Matrix::kNormal, c.level}, 7, ShaftOf(floor),
              StoneKind::kLong);
  ASSERT_TRUE(round.TurnRight());  // upright, in the box's third column
  while (round.MoveRight()) {
  }
  const Landing landing = round.Drop();
  EXPECT_EQ(landing.rows, c.rows);
  EXPECT_EQ(landing.points, c.points);
  EXPECT_EQ(round.Score(), c.points);
  EXPECT_EQ(round.Rows(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Rules, Points,
                         ::testing::Values(PointsCase{"NoRow", 0, 3, 0},
                                           PointsCase{"OneRowLevel1", 1, 1, 40},
                                           PointsCase{"TwoRowsLevel1", 2, 1, 100},
                                           PointsCase{"ThreeRowsLevel1", 3, 1, 300},
                                           PointsCase{"FourRowsLevel1", 4, 1, 1200},
                                           PointsCase{"OneRowLevel5", 1, 5, 200},
                                           PointsCase{"FourRowsLevel10", 4, 10, 12000}),
                         [](const auto& param) { return std::string(param.param.name); });

struct LevelCase {
  std::string name;
  int start;
  int raised;
  int rows;
  int level;
};

class MarathonLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MarathonLevels, OneMoreEveryTenRows) {
  const LevelCase& c = GetParam();
  EXPECT_EQ(MarathonLevel(c.start, c.raised, c.rows), c.level);
}

INSTANTIATE_TEST_SUITE_P(Rules, MarathonLevels,
                         ::testing::Values(LevelCase{"NineRows", 1, 0, 9, 1},
                                           LevelCase{"TenRows", 1, 0, 10, 2},
                                           LevelCase{"NineteenRows", 1, 0, 19, 2},
                                           LevelCase{"TwentyRows", 1, 0, 20, 3},
                                           LevelCase{"FromLevelFive", 5, 0, 10, 6},
                                           LevelCase{"RaisedByHand", 1, 2, 10, 4},
                                           LevelCase{"NinetyEight", 10, 4, 840, 98},
                                           LevelCase{"NinetyNineAtMost", 10, 4, 850, 99},
                                           LevelCase{"FarBeyond", 10, 4, 100000, 99}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Rules, TheStonesFallFasterWithEachLevel) {
  EXPECT_EQ(StepIntervalMs(1), 800);
  for (int level = 1; level < 30; ++level) {
    EXPECT_LE(StepIntervalMs(level + 1), StepIntervalMs(level)) << level;
    EXPECT_GE(StepIntervalMs(level), 50);
  }
  EXPECT_LT(StepIntervalMs(5), StepIntervalMs(4));
}

// F6 raises the level only up to where the stones reach their top speed:
// beyond it a level would bring points without speed.
TEST(Rules, F6StopsAtTheLevelOfTheTopSpeed) {
  EXPECT_EQ(StepIntervalMs(kHighestRaisedLevel), 50);
  EXPECT_GT(StepIntervalMs(kHighestRaisedLevel - 1), 50);
  const struct {
    const char* what;
    GameSetup setup;
    int level;  // after F6 pressed 300 times
  } cases[] = {
      {"from level 1", GameSetup{Mode::kMarathon, Matrix::kNormal, 1}, kHighestRaisedLevel},
      {"from level 10", GameSetup{Mode::kMarathon, Matrix::kNormal, 10}, kHighestRaisedLevel},
      {"big matrix", GameSetup{Mode::kMarathon, Matrix::kBig, 4}, kHighestRaisedLevel},
      {"sudden death", GameSetup{Mode::kSuddenDeath, Matrix::kNormal, 3}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Round round(c.setup, 5);
    int raised = 0;
    for (int i = 0; i < 300; ++i) raised += round.RaiseLevel() ? 1 : 0;
    EXPECT_EQ(round.Level(), c.level);
    EXPECT_EQ(raised, c.level - c.setup.startLevel);
    // A row made up there is worth what it is worth at the top speed.
    EXPECT_LE(PointsFor(1, round.Level()), 40 * kHighestRaisedLevel);
  }
}

class SuddenDeath : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SuddenDeath, StartsHalfFilledWithFastStones) {
  for (const Matrix matrix : {Matrix::kNormal, Matrix::kBig}) {
    const Round round(GameSetup{Mode::kSuddenDeath, matrix, 1}, GetParam());
    const Shaft& shaft = round.Fields();
    const int half = shaft.Height() - shaft.Height() / 2;
    for (int y = 0; y < shaft.Height(); ++y) {
      int filled = 0;
      for (int x = 0; x < shaft.Width(); ++x) filled += shaft.At(x, y) != 0 ? 1 : 0;
      if (y < half) {
        EXPECT_EQ(filled, 0) << "row " << y;
      } else {
        EXPECT_GT(filled, 0) << "row " << y;
        EXPECT_LT(filled, shaft.Width()) << "row " << y;
      }
    }
    EXPECT_FALSE(round.Over());
    const Round marathon(GameSetup{Mode::kMarathon, matrix, 1}, GetParam());
    EXPECT_LT(round.StepMs(), marathon.StepMs() / 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, SuddenDeath, ::testing::Values(0u, 1u, 20261217u, 4294967295u),
                         [](const auto& param) { return "Seed" + std::to_string(param.param); });

TEST(Rules, TheGameEndsWhenANewStoneCannotEnter) {
  // Rows 2 and lower filled but for the last column: the square enters
  // above them, lands there, and the next stone finds no room.
  std::vector<std::string> floor(18, "#########.");
  Round round(GameSetup{}, 3, ShaftOf(floor), StoneKind::kSquare);
  EXPECT_FALSE(round.Over());
  const Landing landing = round.Drop();
  EXPECT_TRUE(landing.over);
  EXPECT_TRUE(round.Over());
  EXPECT_FALSE(round.MoveLeft());

  // A stone that cannot even enter ends the game at once.
  std::vector<std::string> full(20, "####.#####");
  const Round blocked(GameSetup{}, 3, ShaftOf(full), StoneKind::kSquare);
  EXPECT_TRUE(blocked.Over());
}

TEST(Rules, TheBigMatrixHas650Fields) {
  const Shaft big = Shaft::Of(Matrix::kBig);
  EXPECT_EQ(big.Width() * big.Height(), 650);
  const Shaft normal = Shaft::Of(Matrix::kNormal);
  EXPECT_EQ(normal.Width(), 10);
  EXPECT_EQ(normal.Height(), 20);
}

std::vector<int> Sequence(std::uint32_t seed) {
  Round round(GameSetup{Mode::kMarathon, Matrix::kBig, 1}, seed);
  std::vector<int> kinds;
  for (int i = 0; i < 12 && !round.Over(); ++i) {
    kinds.push_back(static_cast<int>(round.Current().kind));
    // Spread over the matrix so that the game lasts.
    for (int step = 0; step < (i % 5) * 2; ++step) round.MoveLeft();
    round.Drop();
  }
  return kinds;
}

TEST(Rules, TheSameSeedGivesTheSameStones) {
  EXPECT_EQ(Sequence(42), Sequence(42));
  EXPECT_NE(Sequence(42), Sequence(43));
  GameRandom random(5);
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) seen.insert(random.Below(kStoneKinds));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kStoneKinds));
}

}  // namespace
}  // namespace kx::game
