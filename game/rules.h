// The rules of KUBARIX, apart from any screen: the shaft of fields, the
// seven stones of four fields with their turns, full rows, points, levels
// and the speed of the stones, the half-filled start of SUDDEN DEATH and
// the end when a new stone cannot enter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kx::game {

enum class Mode { kMarathon, kSuddenDeath };
enum class Matrix { kNormal, kBig };

// The seven stones. A field of the shaft holds the kind of the stone it came
// from plus 1 (its colour), 0 when empty.
enum class StoneKind : std::uint8_t { kLong, kSquare, kTee, kEss, kZed, kJay, kEll };
inline constexpr int kStoneKinds = 7;

struct FieldPos {
  int x = 0;  // column from 0 at the left wall
  int y = 0;  // row from 0 at the top
  friend constexpr bool operator==(FieldPos, FieldPos) = default;
};

// The four fields of a stone in one of its four turns, inside its box
// (4 x 4 for the long stone, 2 x 2 for the square, 3 x 3 for the others),
// counted from the box's top left corner.
std::array<FieldPos, 4> StoneFields(StoneKind kind, int turn);
int StoneBoxSize(StoneKind kind);

// The shaft: width x height fields, each 0 (empty) or a colour 1..7.
class Shaft {
 public:
  Shaft(int width, int height);
  static Shaft Of(Matrix matrix);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t At(int x, int y) const { return fields_[Index(x, y)]; }
  void Set(int x, int y, std::uint8_t value) { fields_[Index(x, y)] = value; }
  bool Inside(int x, int y) const { return x >= 0 && x < width_ && y >= 0 && y < height_; }
  // Inside and empty.
  bool Free(int x, int y) const { return Inside(x, y) && At(x, y) == 0; }
  bool RowFull(int y) const;
  // Takes every full row away, the rows above sliding down; how many went.
  int ClearFullRows();

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }
  int width_;
  int height_;
  std::vector<std::uint8_t> fields_;
};

// A stone in the shaft: its kind, turn (0..3) and the shaft position of its
// box's top left corner.
struct Stone {
  StoneKind kind = StoneKind::kLong;
  int turn = 0;
  int x = 0;
  int y = 0;
  std::array<FieldPos, 4> Fields() const;
};

// Whether every field of `stone` lies inside the shaft on an empty field.
bool Fits(const Shaft& shaft, const Stone& stone);
// Where a new stone of `kind` enters: its box centred, its top field on the
// top row.
Stone EnteringStone(const Shaft& shaft, StoneKind kind);
// The stone turned right (+1) or left (-1). One that does not fit in place
// moves one field aside, or two (either way, left first); when nothing fits,
// there is no turn.
bool TryTurn(const Shaft& shaft, Stone& stone, int direction);
// Points for `rows` rows gone at once at `level`: 40, 100, 300, 1200 x level.
long PointsFor(int rows, int level);
// Milliseconds between two steps down at `level` (1 and up): 800 at level
// 1, a fifth less with each level, never below 50.
int StepIntervalMs(int level);
// The highest level: the hall of fame shows two digits.
inline constexpr int kHighestLevel = 99;
// The level of the top speed (50 ms a step): F6 raises the level up to it,
// never beyond, so that it buys no points without speed.
inline constexpr int kHighestRaisedLevel = 14;

// The pseudo-random numbers of one game, repeatable from their seed.
class GameRandom {
 public:
  explicit GameRandom(std::uint32_t seed) : state_(seed) {}
  int Below(int n);

 private:
  std::uint32_t state_;
};

struct GameSetup {
  Mode mode = Mode::kMarathon;
  Matrix matrix = Matrix::kNormal;
  int startLevel = 1;  // 1..10
};
inline constexpr int kHighestStartLevel = 10;

// What placing a stone did.
struct Landing {
  int rows = 0;     // rows that went
  long points = 0;  // points they brought
  bool newLevel = false;
  bool over = false;  // the next stone cannot enter
};

// One game from its first stone to its end.
class Round {
 public:
  Round(const GameSetup& setup, std::uint32_t seed);
  // A game from a shaft as it stands, with `first` as the first stone (for
  // tests and demonstrations).
  Round(const GameSetup& setup, std::uint32_t seed, Shaft start, StoneKind first);

  const Shaft& Fields() const { return shaft_; }
  const Stone& Current() const { return current_; }
  StoneKind Next() const { return next_; }
  long Score() const { return score_; }
  int Level() const { return level_; }
  int Rows() const { return rows_; }
  bool Over() const { return over_; }
  const GameSetup& Setup() const { return setup_; }
  // Milliseconds between two steps down now.
  int StepMs() const;

  bool MoveLeft() { return Shift(-1); }
  bool MoveRight() { return Shift(1); }
  bool TurnRight() { return Turn(1); }
  bool TurnLeft() { return Turn(-1); }
  // One row down; a stone that cannot go lower lands (result in `landing`).
  bool StepDown(Landing& landing);
  // Down as far as it goes, and lands.
  Landing Drop();
  // Where the stone would land.
  Stone LandingPlace() const;
  // The level one higher (F6); MARATHON only, up to kHighestRaisedLevel.
  bool RaiseLevel();
  // The game is given up (Esc).
  void GiveUp() { over_ = true; }

 private:
  bool Shift(int dx);
  bool Turn(int direction);
  Landing Land();
  void Enter();
  StoneKind Draw() { return static_cast<StoneKind>(random_.Below(kStoneKinds)); }

  GameSetup setup_;
  Shaft shaft_;
  GameRandom random_;
  Stone current_;
  StoneKind next_;
  long score_ = 0;
  int level_;
  int rows_ = 0;
  // Levels added by hand (F6), kept when the rows raise the level.
  int raised_ = 0;
  bool over_ = false;
};

// The level in MARATHON after `rows` rows from `startLevel`, with `raised`
// levels added by hand: one more for every ten rows, up to kHighestLevel.
int MarathonLevel(int startLevel, int raised, int rows);

// The half-filled shaft of SUDDEN DEATH: the lower half of the rows with
// random fields, each row with at least one field and one gap.
void FillLowerHalf(Shaft& shaft, GameRandom& random);

}  // namespace kx::game
