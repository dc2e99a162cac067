// The moves of an end-to-end game planned on the game's own rules with the
// same seed: the keys for one stone, typed by the letter keys that INSTALL
// or KUBARIX.CFG set (j left, l right, i turn right, k turn left).
#pragma once

#include <string>

#include "game/rules.h"

namespace kx::game {

// The keys for one stone: the best of every turn and place, or, once
// `finish` is asked, the stone dropped where it enters so that the stack
// soon reaches the top. `round` plays them.
std::string PlanStone(Round& round, bool finish);

// KUBARIX.CFG's 13 bytes with the keys j, l, i and k, VGA medium (two
// cells a field), a white frame, sound on, a green grid.
std::string LetterKeysConfig();

}  // namespace kx::game
