// The rules of KUBARIX: stones, turns, rows, points and levels.
#include "game/rules.h"

#include <algorithm>
#include <utility>

namespace kx::game {
namespace {

// Each stone's fields in its first turn, in its box.
constexpr std::array<std::array<FieldPos, 4>, kStoneKinds> kFirstTurn = {{
    {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}},  // long
    {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},  // square
    {{{1, 0}, {0, 1}, {1, 1}, {2, 1}}},  // tee
    {{{1, 0}, {2, 0}, {0, 1}, {1, 1}}},  // ess
    {{{0, 0}, {1, 0}, {1, 1}, {2, 1}}},  // zed
    {{{0, 0}, {0, 1}, {1, 1}, {2, 1}}},  // jay
    {{{2, 0}, {0, 1}, {1, 1}, {2, 1}}},  // ell
}};
constexpr std::array<int, kStoneKinds> kBoxSize = {4, 2, 3, 3, 3, 3, 3};
constexpr std::array<long, 5> kRowPoints = {0, 40, 100, 300, 1200};

}  // namespace

int StoneBoxSize(StoneKind kind) { return kBoxSize[static_cast<std::size_t>(kind)]; }

std::array<FieldPos, 4> StoneFields(StoneKind kind, int turn) {
  const int n = StoneBoxSize(kind);
  std::array<FieldPos, 4> fields = kFirstTurn[static_cast<std::size_t>(kind)];
  const int turns = ((turn % 4) + 4) % 4;
  for (int t = 0; t < turns; ++t) {
    // A quarter turn to the right inside the box.
    for (FieldPos& f : fields) f = FieldPos{n - 1 - f.y, f.x};
  }
  return fields;
}

Shaft::Shaft(int width, int height)
    : width_(width), height_(height), fields_(static_cast<std::size_t>(width * height), 0) {}

Shaft Shaft::Of(Matrix matrix) { return matrix == Matrix::kBig ? Shaft(25, 26) : Shaft(10, 20); }

bool Shaft::RowFull(int y) const {
  for (int x = 0; x < width_; ++x) {
    if (At(x, y) == 0) return false;
  }
  return true;
}

int Shaft::ClearFullRows() {
  int cleared = 0;
  // Rows are copied down over the full ones, from the floor up.
  int to = height_ - 1;
  for (int from = height_ - 1; from >= 0; --from) {
    if (RowFull(from)) {
      ++cleared;
      continue;
    }
    if (to != from) {
      for (int x = 0; x < width_; ++x) Set(x, to, At(x, from));
    }
    --to;
  }
  for (; to >= 0; --to) {
    for (int x = 0; x < width_; ++x) Set(x, to, 0);
  }
  return cleared;
}

std::array<FieldPos, 4> Stone::Fields() const {
  std::array<FieldPos, 4> fields = StoneFields(kind, turn);
  for (FieldPos& f : fields) f = FieldPos{f.x + x, f.y + y};
  return fields;
}

bool Fits(const Shaft& shaft, const Stone& stone) {
  for (const FieldPos f : stone.Fields()) {
    // Above the shaft a stone may stand while it enters or turns there.
    if (f.x < 0 || f.x >= shaft.Width() || f.y >= shaft.Height()) return false;
    if (f.y >= 0 && shaft.At(f.x, f.y) != 0) return false;
  }
  return true;
}

Stone EnteringStone(const Shaft& shaft, StoneKind kind) {
  Stone stone{kind, 0, (shaft.Width() - StoneBoxSize(kind)) / 2, 0};
  int top = 4;
  for (const FieldPos f : StoneFields(kind, 0)) top = std::min(top, f.y);
  stone.y = -top;
  return stone;
}

bool TryTurn(const Shaft& shaft, Stone& stone, int direction) {
  Stone turned = stone;
  turned.turn = (((stone.turn + direction) % 4) + 4) % 4;
  for (const int dx : {0, -1, 1, -2, 2}) {
    Stone moved = turned;
    moved.x += dx;
    if (Fits(shaft, moved)) {
      stone = moved;
      return true;
    }
  }
  return false;
}

long PointsFor(int rows, int level) {
  if (rows < 1 || rows > 4) return 0;
  return kRowPoints[static_cast<std::size_t>(rows)] * level;
}

int StepIntervalMs(int level) {
  int ms = 800;
  for (int l = 1; l < level && ms > 50; ++l) ms = ms * 4 / 5;
  return std::max(ms, 50);
}

int GameRandom::Below(int n) {
  state_ = state_ * 134775813u + 1u;
  if (n <= 0) return 0;
  return static_cast<int>((state_ >> 16) % static_cast<std::uint32_t>(n));
}

void FillLowerHalf(Shaft& shaft, GameRandom& random) {
  const int width = shaft.Width();
  for (int y = shaft.Height() - shaft.Height() / 2; y < shaft.Height(); ++y) {
    int filled = 0;
    for (int x = 0; x < width; ++x) {
      const bool field = random.Below(2) == 1;
      shaft.Set(x, y, field ? static_cast<std::uint8_t>(1 + random.Below(kStoneKinds)) : 0);
      filled += field ? 1 : 0;
    }
    // Never a full row and never an empty one.
    if (filled == width) shaft.Set(random.Below(width), y, 0);
    if (filled == 0) {
      shaft.Set(random.Below(width), y, static_cast<std::uint8_t>(1 + random.Below(kStoneKinds)));
    }
  }
}

Round::Round(const GameSetup& setup, std::uint32_t seed)
    : setup_(setup),
      shaft_(Shaft::Of(setup.matrix)),
      random_(seed),
      level_(std::clamp(setup.startLevel, 1, kHighestStartLevel)) {
  setup_.startLevel = level_;
  if (setup_.mode == Mode::kSuddenDeath) FillLowerHalf(shaft_, random_);
  next_ = Draw();
  Enter();
}

Round::Round(const GameSetup& setup, std::uint32_t seed, Shaft start, StoneKind first)
    : setup_(setup),
      shaft_(std::move(start)),
      random_(seed),
      level_(std::clamp(setup.startLevel, 1, kHighestStartLevel)) {
  setup_.startLevel = level_;
  next_ = first;
  Enter();
}

int MarathonLevel(int startLevel, int raised, int rows) {
  return std::min(kHighestLevel, startLevel + raised + rows / 10);
}

int Round::StepMs() const {
  // SUDDEN DEATH: the stones fall from the start as nine levels higher.
  return StepIntervalMs(setup_.mode == Mode::kSuddenDeath ? level_ + 9 : level_);
}

void Round::Enter() {
  current_ = EnteringStone(shaft_, next_);
  next_ = Draw();
  if (!Fits(shaft_, current_)) over_ = true;
}

bool Round::Shift(int dx) {
  if (over_) return false;
  Stone moved = current_;
  moved.x += dx;
  if (!Fits(shaft_, moved)) return false;
  current_ = moved;
  return true;
}

bool Round::Turn(int direction) { return !over_ && TryTurn(shaft_, current_, direction); }

Stone Round::LandingPlace() const {
  Stone stone = current_;
  for (Stone lower = stone; Fits(shaft_, lower); ++lower.y) stone = lower;
  return stone;
}

bool Round::StepDown(Landing& landing) {
  if (over_) return false;
  Stone lower = current_;
  ++lower.y;
  if (Fits(shaft_, lower)) {
    current_ = lower;
    return true;
  }
  landing = Land();
  return false;
}

Landing Round::Drop() {
  if (over_) return Landing{0, 0, false, true};
  current_ = LandingPlace();
  return Land();
}

bool Round::RaiseLevel() {
  if (over_ || setup_.mode != Mode::kMarathon || level_ >= kHighestRaisedLevel) return false;
  ++raised_;
  ++level_;
  return true;
}

Landing Round::Land() {
  Landing landing;
  bool above = false;
  for (const FieldPos f : current_.Fields()) {
    if (f.y < 0) {
      above = true;
      continue;
    }
    shaft_.Set(f.x, f.y, static_cast<std::uint8_t>(static_cast<int>(current_.kind) + 1));
  }
  landing.rows = shaft_.ClearFullRows();
  // The points count at the level the rows were made on.
  landing.points = PointsFor(landing.rows, level_);
  score_ += landing.points;
  rows_ += landing.rows;
  if (setup_.mode == Mode::kMarathon) {
    const int level = MarathonLevel(setup_.startLevel, raised_, rows_);
    landing.newLevel = level != level_;
    level_ = level;
  }
  if (above) {
    // A stone that lands sticking out above the shaft ends the game.
    over_ = true;
  } else {
    Enter();
  }
  landing.over = over_;
  return landing;
}

}  // namespace kx::game
