// Reading KUBARIX.CFG for the game.
#include "game/game_config.h"

#include <algorithm>
#include <array>
#include <utility>

#include "game/file_bytes.h"
#include "toolkit/program_dir_path.h"

namespace kx::game {
namespace {

bool UsableKey(KeyCode key) {
  return key != 0 && key <= 511 && key != 256 && !install::IsReservedKeyCode(key);
}

// A letter key's capital (code page 437: the umlauts' capitals are not
// next to their small letters); every other key as it is.
KeyCode CapitalOf(KeyCode key) {
  if (key >= 'a' && key <= 'z') return static_cast<KeyCode>(key - 'a' + 'A');
  switch (key) {
    case 132:  // ä
      return 142;
    case 148:  // ö
      return 153;
    case 129:  // ü
      return 154;
    case 134:  // å
      return 143;
    case 145:  // æ
      return 146;
    case 135:  // ç
      return 128;
    case 130:  // é
      return 144;
    case 164:  // ñ
      return 165;
    default:
      return key;
  }
}

}  // namespace

GameConfig ConfigFromBytes(std::span<const std::uint8_t> bytes) {
  GameConfig config;
  if (bytes.size() != install::kConfigRecordSize) return config;
  install::ConfigBytes record{};
  std::copy(bytes.begin(), bytes.end(), record.begin());
  const install::ConfigRecord stored = install::ParseConfig(record);
  bool usable = true;

  const std::array<KeyCode, 4> keys = {stored.keyLeft, stored.keyRight, stored.keyRotateRight,
                                       stored.keyRotateLeft};
  bool keysUsable = true;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keysUsable = keysUsable && UsableKey(keys[i]);
    for (std::size_t j = i + 1; j < keys.size(); ++j) keysUsable = keysUsable && keys[i] != keys[j];
  }
  if (keysUsable) {
    config.keyLeft = keys[0];
    config.keyRight = keys[1];
    config.keyRotateRight = keys[2];
    config.keyRotateLeft = keys[3];
  }
  usable = usable && keysUsable;

  if (stored.graphicsMode <= 3) {
    config.graphicsMode = static_cast<GraphicsMode>(stored.graphicsMode);
  } else {
    usable = false;
  }
  if (stored.frameColor >= 1 && stored.frameColor <= 6) {
    config.frameColor = stored.frameColor;
  } else {
    usable = false;
  }
  if (stored.sound <= 1) {
    config.sound = stored.sound == 1;
  } else {
    usable = false;
  }
  const std::uint16_t grid = stored.gridColor;
  if (grid == 1 || grid == 2 || grid == 4 || grid == 5 || grid == 6) {
    config.gridColor = grid;
  } else {
    usable = false;
  }
  config.fromFile = usable;
  return config;
}

GameConfig ReadGameConfig(const Dos& dos) {
  const PathText path = ProgramDirPath(dos.GetCurrentDir(67), "KUBARIX.CFG");
  // One byte more than a record, to tell a longer file from a whole one.
  const FileBytes file = ReadFileStart(dos, path, install::kConfigRecordSize + 1);
  if (file.error != 0) return GameConfig{};
  return ConfigFromBytes(file.bytes);
}

Control ControlOf(const GameConfig& config, KeyCode pressed) {
  const std::array<std::pair<KeyCode, Control>, 4> controls = {{
      {config.keyLeft, Control::kLeft},
      {config.keyRight, Control::kRight},
      {config.keyRotateRight, Control::kTurnRight},
      {config.keyRotateLeft, Control::kTurnLeft},
  }};
  // The key itself first: INSTALL may have set "a" and "A" as two keys.
  for (const auto& [key, control] : controls) {
    if (key == pressed) return control;
  }
  for (const auto& [key, control] : controls) {
    if (CapitalOf(key) == CapitalOf(pressed)) return control;
  }
  return Control::kNone;
}

KeyCode AsControlKey(const GameConfig& config, KeyCode pressed) {
  switch (ControlOf(config, pressed)) {
    case Control::kLeft:
      return config.keyLeft;
    case Control::kRight:
      return config.keyRight;
    case Control::kTurnRight:
      return config.keyRotateRight;
    case Control::kTurnLeft:
      return config.keyRotateLeft;
    case Control::kNone:
      break;
  }
  return pressed;
}

int FrameColorNumber(int entry) {
  constexpr std::array<int, 6> kColors = {15, 0, 4, 1, 10, -1};
  if (entry < 1 || entry > 6) return 15;
  return kColors[static_cast<std::size_t>(entry - 1)];
}

}  // namespace kx::game
