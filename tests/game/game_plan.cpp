// Planning an end-to-end game's keys (see game_plan.h).
#include "tests/game/game_plan.h"

#include <cstdlib>

namespace kx::game {
namespace {

// How good a shaft is for the planner: rows made count most, then holes
// and height count against it.
int Rating(const Round& round, int rows) {
  const Shaft& shaft = round.Fields();
  int holes = 0, height = 0;
  for (int x = 0; x < shaft.Width(); ++x) {
    bool roof = false;
    for (int y = 0; y < shaft.Height(); ++y) {
      if (shaft.At(x, y) != 0) {
        if (!roof) height += shaft.Height() - y;
        roof = true;
      } else if (roof) {
        ++holes;
      }
    }
  }
  return rows * 100 - holes * 40 - height * 2 - (round.Over() ? 100000 : 0);
}

}  // namespace

std::string PlanStone(Round& round, bool finish) {
  int bestTurns = 0, bestShift = 0, best = -1'000'000;
  if (!finish) {
    for (int turns = 0; turns < 4; ++turns) {
      for (int shift = -6; shift <= 6; ++shift) {
        Round trial = round;
        bool moved = true;
        for (int t = 0; t < turns; ++t) moved = moved && trial.TurnRight();
        for (int s = 0; s < std::abs(shift); ++s) {
          moved = moved && (shift < 0 ? trial.MoveLeft() : trial.MoveRight());
        }
        if (!moved) continue;
        const Landing landing = trial.Drop();
        const int rating = Rating(trial, landing.rows);
        if (rating > best) best = rating, bestTurns = turns, bestShift = shift;
      }
    }
  }
  std::string keys(static_cast<std::size_t>(bestTurns), 'i');
  keys += std::string(static_cast<std::size_t>(std::abs(bestShift)), bestShift < 0 ? 'j' : 'l');
  keys += ' ';
  for (int t = 0; t < bestTurns; ++t) round.TurnRight();
  for (int s = 0; s < std::abs(bestShift); ++s)
    bestShift < 0 ? round.MoveLeft() : round.MoveRight();
  round.Drop();
  return keys;
}

std::string LetterKeysConfig() { return std::string("j\0l\0i\0k\0\x01\x01\x01\x02\0", 13); }

}  // namespace kx::game
