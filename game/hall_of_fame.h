// The game's side of the hall of fame "WALHALLA.DAT": the ten places read
// whole, the place a result earns, and the file replaced whole with the
// new place in it, under the folder's lock that every writer of the
// package takes (folder_lock.h). A file that is not a whole number of
// 22-byte records, or holds more than ten, is never overwritten; the
// records the game does not change go back byte for byte.
#pragma once

#include <array>
#include <chrono>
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
  // The places' records as the file holds them, in the same order.
  std::vector<std::array<std::uint8_t, heroshow::kHallEntrySize>> records;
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

// The file's bytes with `entry` put in at `place`: every other record as
// `hall` read it, byte for byte, the eleventh falling out.
std::vector<std::uint8_t> HallBytesWith(const HallOfFame& hall, int place, const HallEntry& entry);

// Replaces "WALHALLA.DAT" in the current directory with `bytes` (or the
// records of `places`): written beside it, it takes the name only when
// whole. Gives 0, or the DOS code of a failure (101: the disk is full),
// after which the old file is as it was.
int WriteHallOfFame(Dos& dos, std::span<const std::uint8_t> bytes);
int WriteHallOfFame(Dos& dos, const std::vector<HallEntry>& places);

// How long a game waits for another writer of WALHALLA.DAT to finish.
inline constexpr std::chrono::seconds kHallLockWait{10};
// The lock for reading, changing and replacing "WALHALLA.DAT" in the
// current directory; taking it also removes what writers killed outright
// left there.
FolderLock LockHallOfFame(Dos& dos, std::chrono::milliseconds wait = kHallLockWait);
// Removes those leftovers without the lock (at the game's start).
void RemoveHallLeftovers(const Dos& dos);

// Why the file could not be written, for the end page (code page 437).
std::string WriteFailureText(int code);

}  // namespace kx::game
