// The 22-byte record of a hall-of-fame place, decoded and encoded.
#include "heroshow/hall_record.h"

#include <algorithm>
#include <string_view>

namespace kx::heroshow {
namespace {

std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void PutLittleEndian(std::span<std::uint8_t> bytes, std::uint32_t value) {
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// A length-prefixed text: the length byte, then `Capacity` character bytes.
// A length above the capacity is taken as the capacity.
template <std::size_t Capacity>
Text<Capacity> LengthPrefixed(std::span<const std::uint8_t> field) {
  const std::size_t length = std::min<std::size_t>(field[0], Capacity);
  return Text<Capacity>(std::string_view(reinterpret_cast<const char*>(field.data() + 1), length));
}

template <std::size_t Capacity>
void PutLengthPrefixed(std::span<std::uint8_t> field, const Text<Capacity>& text) {
  field[0] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) field[1 + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

HallEntry DecodeHallEntry(std::span<const std::uint8_t, kHallEntrySize> record) {
  HallEntry entry;
  entry.name = LengthPrefixed<12>(record.subspan(0, 13));
  entry.score = static_cast<std::int32_t>(LittleEndian(record.subspan(13, 4)));
  entry.mode = LengthPrefixed<2>(record.subspan(17, 3));
  entry.level = static_cast<std::int16_t>(LittleEndian(record.subspan(20, 2)));
  return entry;
}

std::array<std::uint8_t, kHallEntrySize> EncodeHallEntry(const HallEntry& entry) {
  std::array<std::uint8_t, kHallEntrySize> record{};
  const std::span<std::uint8_t> bytes(record);
  PutLengthPrefixed(bytes.subspan(0, 13), entry.name);
  PutLittleEndian(bytes.subspan(13, 4), static_cast<std::uint32_t>(entry.score));
  PutLengthPrefixed(bytes.subspan(17, 3), entry.mode);
  PutLittleEndian(bytes.subspan(20, 2), static_cast<std::uint16_t>(entry.level));
  return record;
}

}  // namespace kx::heroshow
