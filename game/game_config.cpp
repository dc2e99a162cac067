// Reading KUBARIX.CFG for the game.
#include "game/game_config.h"

#include <algorithm>
#include <array>

#include "game/file_bytes.h"
#include "toolkit/program_dir_path.h"

namespace kx::game {
namespace {

bool UsableKey(KeyCode key) {
  return key != 0 && key <= 511 && key != 256 && !install::IsReservedKeyCode(key);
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

int FrameColorNumber(int entry) {
  constexpr std::array<int, 6> kColors = {15, 0, 4, 1, 10, -1};
  if (entry < 1 || entry > 6) return 15;
  return kColors[static_cast<std::size_t>(entry - 1)];
}

}  // namespace kx::game
