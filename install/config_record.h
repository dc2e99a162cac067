// The record that INSTALL stores in "KUBARIX.CFG" for the game: the four
// control keys, the graphics card, the stones' frame colour, the sound and
// the help grid's colour. A library of its own: INSTALL writes it, the game
// reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/screen/video.h"

namespace kx::install {

// One keystroke as the game compares it: the character code, or 256 plus
// the scan code when the character code is 0.
using KeyCode = std::uint16_t;

constexpr KeyCode KeyCodeOf(KeyStroke key) {
  return key.ch != 0 ? KeyCode{key.ch} : static_cast<KeyCode>(256 + key.scan);
}

// Key codes that are never control keys (the game keeps them for itself): Esc, the space bar, 7, 8
// (also the keypad's with Num Lock on) and F1..F8.
constexpr bool IsReservedKeyCode(KeyCode code) {
  return code == 27 || code == 32 || code == 55 || code == 56 || (code >= 315 && code <= 322);
}

struct ConfigRecord {
  KeyCode keyLeft = 0;
  KeyCode keyRight = 0;
  KeyCode keyRotateRight = 0;
  KeyCode keyRotateLeft = 0;
  std::uint8_t graphicsMode = 0;  // 0 EGA high, 1 VGA medium, 2 VGA high, 3 detect
  std::uint8_t frameColor = 0;    // entry 1..6 of the frame colour list
  std::uint8_t sound = 0;         // 1 wanted, 0 not
  std::uint16_t gridColor = 0;    // a text-palette colour: 1, 4, 2, 6 or 5
};

inline constexpr std::size_t kConfigRecordSize = 13;
using ConfigBytes = std::array<std::uint8_t, kConfigRecordSize>;

// The file form: the fields in order, little-endian, without gaps (the grid
// colour starts at the odd offset 11).
ConfigBytes SerializeConfig(const ConfigRecord& config);
// The record back from its file form, field by field, unchecked.
ConfigRecord ParseConfig(const ConfigBytes& bytes);

}  // namespace kx::install
