// The game's side of the hall of fame "WALHALLA.DAT": the ten places read
// whole, the place a result earns, and the file replaced whole with the
// new place in it. A file that is not a whole number of 22-byte records,
// or holds more than ten, is never overwritten.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/rules.h"
#include "heroshow/hall_record.h"
#include "platform/dos/dos.h"

namespace kx::game {

using heroshow::HallEntry;

struct HallOfFame {
  enum class State { kFine, kDamaged, kUnreadable };
  State state = State::kFine;
  std::vector<HallEntry> places;  // best first, at most ten
  // Why the file stays as it is (code page 437), for the end page.
  std::string reason;
};

// The places from the file's bytes (none for a missing or empty file).
HallOfFame HallFromBytes(std::span<const std::uint8_t> bytes);
// Reads "WALHALLA.DAT" in the current directory. A missing file is an
// empty hall of fame that the first result makes.
HallOfFame ReadHallOfFame(const Dos& dos);

// The place (0 for the first) a result of `score` points earns: below every
// place with as many points or more; none when all ten places are better
// or equal, or the result has no points.
std::optional<int> PlaceFor(const std::vector<HallEntry>& places, long score);
// The result put in at `place`; the places below move down, the eleventh
// falls out.
void InsertPlace(std::vector<HallEntry>& places, int place, const HallEntry& entry);
// The record of a result: "MA" for MARATHON, "SD" for SUDDEN DEATH.
HallEntry ResultEntry(std::string_view name, long score, Mode mode, int level);

// Replaces "WALHALLA.DAT" in the current directory with `places`: written
// beside it, it takes the name only when whole. Gives 0, or the DOS code
// when the file cannot be made.
int WriteHallOfFame(Dos& dos, const std::vector<HallEntry>& places);

}  // namespace kx::game
