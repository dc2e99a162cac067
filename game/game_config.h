// What the game takes from KUBARIX.CFG, the record INSTALL writes: the four
// control keys, the graphics mode, the stones' frame colour, the sound and
// the help grid's colour. The file is only read; what cannot be used gives
// way to the defaults.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "install/config_record.h"
#include "platform/dos/dos.h"

namespace kx::game {

using install::KeyCode;

// The game's own keys, which INSTALL refuses as control keys.
inline constexpr KeyCode kKeyEsc = 27;
inline constexpr KeyCode kKeySpace = 32;
inline constexpr KeyCode kKeySeven = '7';
inline constexpr KeyCode kKeyEight = '8';
inline constexpr KeyCode kKeyF1 = 256 + 59;  // F1..F8: scan codes 59..66
inline constexpr KeyCode kKeyF8 = 256 + 66;
constexpr KeyCode FunctionKey(int n) { return static_cast<KeyCode>(kKeyF1 + n - 1); }

enum class GraphicsMode : std::uint8_t { kEgaHigh = 0, kVgaMedium = 1, kVgaHigh = 2, kDetect = 3 };

struct GameConfig {
  KeyCode keyLeft = 256 + 75;         // arrow left
  KeyCode keyRight = 256 + 77;        // arrow right
  KeyCode keyRotateRight = 256 + 72;  // arrow up
  KeyCode keyRotateLeft = 256 + 80;   // arrow down
  GraphicsMode graphicsMode = GraphicsMode::kDetect;
  int frameColor = 1;  // entry 1..6: white, black, red, blue, light green, none
  bool sound = true;
  int gridColor = 1;  // 1 blue, 4 red, 2 green, 6 brown, 5 magenta
  // False when the file was missing or held something unusable: the start
  // page then says that INSTALL sets these.
  bool fromFile = false;
};

// The settings from the file's bytes: exactly one 13-byte record, else
// every default. Within a record, a field out of range takes its default;
// the four keys go together (they must be four different keys that are not
// the game's own).
GameConfig ConfigFromBytes(std::span<const std::uint8_t> bytes);

// Reads "KUBARIX.CFG" in the current directory; never fails.
GameConfig ReadGameConfig(const Dos& dos);

// The colour number of a frame colour entry 1..5; none for 6.
int FrameColorNumber(int entry);

// Whether the half-block drawing (two fields a cell) is used: for the
// 640 x 480 card chosen in INSTALL. Automatic detection finds the text
// screen of 25 rows, where the normal shaft has a row for each field.
constexpr bool FineFields(GraphicsMode mode) { return mode == GraphicsMode::kVgaHigh; }

// The four control keys.
enum class Control { kNone, kLeft, kRight, kTurnRight, kTurnLeft };
// Which control key `pressed` is: the key set in INSTALL, or the same
// letter in the other case (Caps Lock or Shift held), umlauts too.
Control ControlOf(const GameConfig& config, KeyCode pressed);
// The control key set in INSTALL that `pressed` is, or `pressed` itself.
KeyCode AsControlKey(const GameConfig& config, KeyCode pressed);

}  // namespace kx::game
