// Plays a game on the game's own rules ahead of the program: the keys for
// each stone, so that an end-to-end test can type a whole game that the
// program, with the same seed, plays the same way.
#pragma once

#include <string>

#include "game/rules.h"

namespace kx::game {

// The keys for the next stone of `round` with the default letter keys (i
// turns, j and l move, space drops): the best of every turn and place, or,
// with `finish`, the stone dropped where it enters, so that the stack soon
// reaches the top. `round` plays them.
std::string PlanStone(Round& round, bool finish);

}  // namespace kx::game
