// KUBARIX.CFG as the game reads it: INSTALL's own record, short and long
// files, values out of range, and the file left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/game_config.h"
#include "tests/support/test_files.h"

namespace kx::game {
namespace {

namespace fs = std::filesystem;

struct ConfigCase {
  std::string name;
  std::vector<std::uint8_t> bytes;
  GameConfig expected;
};

GameConfig Defaults() { return GameConfig{}; }

GameConfig With(void (*change)(GameConfig&)) {
  GameConfig config;
  change(config);
  return config;
}

// INSTALL's bytes for the arrow keys, VGA medium, white, sound on, green.
const std::vector<std::uint8_t> kInstallBytes = {0x4B, 0x01, 0x4D, 0x01, 0x48, 0x01, 0x50,
                                                 0x01, 0x01, 0x01, 0x01, 0x02, 0x00};

std::vector<std::uint8_t> Changed(std::size_t at, std::uint8_t value) {
  std::vector<std::uint8_t> bytes = kInstallBytes;
  bytes[at] = value;
  return bytes;
}

class ConfigBytes : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigBytes, GiveTheSettingsOrTheirDefaults) {
  const ConfigCase& c = GetParam();
  const GameConfig got = ConfigFromBytes(c.bytes);
  EXPECT_EQ(got.keyLeft, c.expected.keyLeft);
  EXPECT_EQ(got.keyRight, c.expected.keyRight);
  EXPECT_EQ(got.keyRotateRight, c.expected.keyRotateRight);
  EXPECT_EQ(got.keyRotateLeft, c.expected.keyRotateLeft);
  EXPECT_EQ(got.graphicsMode, c.expected.graphicsMode);
  EXPECT_EQ(got.frameColor, c.expected.frameColor);
  EXPECT_EQ(got.sound, c.expected.sound);
  EXPECT_EQ(got.gridColor, c.expected.gridColor);
  EXPECT_EQ(got.fromFile, c.expected.fromFile);
}

INSTANTIATE_TEST_SUITE_P(
    Config, ConfigBytes,
    ::testing::Values(
        ConfigCase{"InstallsOwnRecord", kInstallBytes, With([](GameConfig& c) {
                     c.graphicsMode = GraphicsMode::kVgaMedium;
                     c.gridColor = 2;
                     c.fromFile = true;
                   })},
        ConfigCase{"LetterKeysNoSoundNoFrame",
                   {'j', 0, 'l', 0, 'i', 0, 'k', 0, 0, 6, 0, 5, 0},
                   With([](GameConfig& c) {
                     c.keyLeft = 'j';
                     c.keyRight = 'l';
                     c.keyRotateRight = 'i';
                     c.keyRotateLeft = 'k';
                     c.graphicsMode = GraphicsMode::kEgaHigh;
                     c.frameColor = 6;
                     c.sound = false;
                     c.gridColor = 5;
                     c.fromFile = true;
                   })},
        ConfigCase{"EmptyFile", {}, Defaults()},
        ConfigCase{"ShortFile",
                   std::vector<std::uint8_t>(kInstallBytes.begin(), kInstallBytes.begin() + 12),
                   Defaults()},
        ConfigCase{"LongerFile",
                   [] {
                     auto b = kInstallBytes;
                     b.push_back(0);
                     return b;
                   }(),
                   Defaults()},
        ConfigCase{"GraphicsModeOutOfRange", Changed(8, 4),
                   With([](GameConfig& c) { c.gridColor = 2; })},
        ConfigCase{"FrameColorZero", Changed(9, 0), With([](GameConfig& c) {
                     c.graphicsMode = GraphicsMode::kVgaMedium;
                     c.gridColor = 2;
                   })},
        ConfigCase{"SoundTwo", Changed(10, 2), With([](GameConfig& c) {
                     c.graphicsMode = GraphicsMode::kVgaMedium;
                     c.gridColor = 2;
                   })},
        ConfigCase{"GridColorThree", Changed(11, 3),
                   With([](GameConfig& c) { c.graphicsMode = GraphicsMode::kVgaMedium; })},
        ConfigCase{"GridColorHighByte", Changed(12, 1),
                   With([](GameConfig& c) { c.graphicsMode = GraphicsMode::kVgaMedium; })},
        // The four keys go together: two alike, or one of the game's own.
        ConfigCase{"TwoKeysAlike", Changed(2, 0x4B), With([](GameConfig& c) {
                     c.graphicsMode = GraphicsMode::kVgaMedium;
                     c.gridColor = 2;
                   })},
        ConfigCase{
            "SpaceAsKey", {' ', 0, 'l', 0, 'i', 0, 'k', 0, 1, 1, 1, 2, 0}, With([](GameConfig& c) {
              c.graphicsMode = GraphicsMode::kVgaMedium;
              c.gridColor = 2;
            })},
        ConfigCase{
            "F8AsKey", {0x42, 0x01, 'l', 0, 'i', 0, 'k', 0, 1, 1, 1, 2, 0}, With([](GameConfig& c) {
              c.graphicsMode = GraphicsMode::kVgaMedium;
              c.gridColor = 2;
            })},
        ConfigCase{"KeyCodeAbove511", Changed(1, 2), With([](GameConfig& c) {
                     c.graphicsMode = GraphicsMode::kVgaMedium;
                     c.gridColor = 2;
                   })}),
    [](const auto& param) { return std::string(param.param.name); });

// The control keys answer in either case (Caps Lock, Shift); the key set
// itself comes first where INSTALL set both cases as two keys.
TEST(Config, ControlKeysAnswerInEitherCase) {
  GameConfig letters;
  letters.keyLeft = 'q';
  letters.keyRight = 'W';
  letters.keyRotateRight = 132;  // ä
  letters.keyRotateLeft = 256 + 80;
  GameConfig bothCases = letters;
  bothCases.keyRight = 'Q';
  const struct {
    const char* what;
    const GameConfig& config;
    KeyCode pressed;
    Control control;
  } cases[] = {
      {"as set", letters, 'q', Control::kLeft},
      {"capital of a small letter", letters, 'Q', Control::kLeft},
      {"small of a capital", letters, 'w', Control::kRight},
      {"umlaut as set", letters, 132, Control::kTurnRight},
      {"umlaut capital", letters, 142, Control::kTurnRight},
      {"an extended key", letters, 256 + 80, Control::kTurnLeft},
      {"another letter", letters, 'e', Control::kNone},
      {"P is not the scan code of Down", letters, 'P', Control::kNone},
      {"both cases set: small", bothCases, 'q', Control::kLeft},
      {"both cases set: capital", bothCases, 'Q', Control::kRight},
      {"the defaults: arrow left", Defaults(), 256 + 75, Control::kLeft},
      {"the defaults: K is no arrow", Defaults(), 'K', Control::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ControlOf(c.config, c.pressed), c.control) << c.what;
  }
}

TEST(Config, TheFileIsReadFromTheCurrentDirectoryAndNeverWritten) {
  const fs::path folder = kx::testing::MakeTempFolder("game-config");
  DriveTable drives;
  drives.roots[2] = folder;
  kx::testing::NoLauncher launcher;
  Dos dos(drives, folder, launcher);

  EXPECT_FALSE(ReadGameConfig(dos).fromFile);  // no file
  EXPECT_FALSE(fs::exists(folder / "KUBARIX.CFG"));

  const std::string bytes(kInstallBytes.begin(), kInstallBytes.end());
  kx::testing::WriteFile(folder / "KUBARIX.CFG", bytes);
  const auto written = fs::last_write_time(folder / "KUBARIX.CFG");
  const GameConfig config = ReadGameConfig(dos);
  EXPECT_TRUE(config.fromFile);
  EXPECT_EQ(config.graphicsMode, GraphicsMode::kVgaMedium);
  EXPECT_EQ(kx::testing::ReadFile(folder / "KUBARIX.CFG"), bytes);
  EXPECT_EQ(fs::last_write_time(folder / "KUBARIX.CFG"), written);

  // A folder of that name is no configuration, and no failure either.
  fs::remove(folder / "KUBARIX.CFG");
  fs::create_directory(folder / "KUBARIX.CFG");
  EXPECT_FALSE(ReadGameConfig(dos).fromFile);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kx::game
