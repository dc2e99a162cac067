// One place of the hall of fame "WALHALLA.DAT" as the game stores it and
// HEROSHOW reads it: a 22-byte record. A library of its own: the game
// writes the file, HEROSHOW lists it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/host/text.h"

namespace kx::heroshow {

// Numbers little-endian. Offset 0 name length, 1..12 name, 13..16 score, 17
// mode length, 18..19 mode, 20..21 level.
struct HallEntry {
  Text<12> name;
  std::int32_t score = 0;
  Text<2> mode;  // "MA" is marathon, anything else sudden death
  std::int16_t level = 0;
};

inline constexpr std::size_t kHallEntrySize = 22;
inline constexpr int kHallPlaces = 10;

// Decodes one record field by field. A length byte above the field's
// capacity (a damaged record) is cut to the capacity.
HallEntry DecodeHallEntry(std::span<const std::uint8_t, kHallEntrySize> record);
// The record of one place; the character bytes after a text's length are 0.
std::array<std::uint8_t, kHallEntrySize> EncodeHallEntry(const HallEntry& entry);

}  // namespace kx::heroshow
