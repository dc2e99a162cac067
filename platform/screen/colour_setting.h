// Which colours the screen goes out in: the PC's own 16 as exact 24-bit
// values, or the 16 colour codes that each terminal's theme paints its own
// way. Chosen by KUBARIX_COLORS, by default from what the terminal says it
// takes.
#pragma once

#include <string_view>

namespace kx {

inline constexpr const char* kColoursVariable = "KUBARIX_COLORS";

enum class ColourSetting {
  kAuto,      // the PC's colours where the terminal is known to take 24-bit colour
  kPc,        // the PC's colours, as 24-bit values, always
  kTerminal,  // the terminal's 16 colours
};

// A KUBARIX_COLORS value: "pc", "terminal" or "auto"; none (null) is auto.
// Anything else throws std::runtime_error naming the setting.
ColourSetting ParseColourSetting(const char* value);
ColourSetting ColourSettingFromEnvironment();

// Whether the terminal takes 24-bit colour: COLORTERM says "truecolor" or
// "24bit" (as VTE, konsole, kitty, alacritty and others set it), or its
// terminfo entry has RGB or Tc.
bool TakesDirectColour(const char* colorterm, bool terminfoDirect);

// Whether the PC's colours go out as 24-bit values.
bool UsesPcColours(ColourSetting setting, bool takesDirectColour);

}  // namespace kx
