// The screen toolkit shared by all programs: runs of one character, the
// plain and highlighted colour pairs, frames clipped to the screen, and the
// cursor shown where a program asks something.
#pragma once

#include <cstdint>

#include "platform/host/text.h"
#include "platform/screen/console.h"

namespace kx {

// `count` copies of `ch`; a count below 0 gives the empty text, one above
// 255 is cut to 255.
Text<255> RepeatChar(std::uint8_t ch, int count);

// White on black.
void NormalColors(Console& console);
// Black on light grey (background 15 keeps its low three bits).
void InverseColors(Console& console);

// The wait for Return: reads key codes until one is 13 and drops all
// others, each half of an extended key on its own. Keys typed after the
// Return stay for the next reader.
void WaitForReturn(Console& console);

// The cursor where a program asks the user something: shown (DOS's
// blinking underline) for the life of the object, where the program left
// it, and hidden again afterwards. The programs hide it at their start, as
// nothing else of theirs has a cursor.
class PromptCursor {
 public:
  explicit PromptCursor(Console& console) : console_(console) { console_.ShowCursor(true); }
  ~PromptCursor() { console_.ShowCursor(false); }
  PromptCursor(const PromptCursor&) = delete;
  PromptCursor& operator=(const PromptCursor&) = delete;

 private:
  Console& console_;
};

// A key code with only the letters a to z turned into capitals; every
// other code, umlauts included, stays as it is.
std::uint8_t UpperCaseLetter(std::uint8_t code);

// Frame styles.
inline constexpr int kDoubleLine = 1;
inline constexpr int kSingleLine = 2;
inline constexpr int kSolidBlock = 3;
inline constexpr int kLightShade = 4;

// Draws frames. The six frame characters are kept from one call to the
// next: a style outside 1..4 draws with those of the previous call.
class FrameDrawer {
 public:
  // Width and height are inner sizes and may be lowered in the caller's
  // variables to keep the frame on the screen; height 25 at top 1 draws the
  // full-screen frame without ever writing into row 25.
  void DrawFrame(Console& console, std::int16_t& height, std::int16_t& width, std::int16_t& left,
                 std::int16_t& top, int style);

 private:
  std::uint8_t topLeft_ = 201, topRight_ = 187, bottomLeft_ = 200, bottomRight_ = 188;
  std::uint8_t horizontal_ = 205, vertical_ = 186;
};

}  // namespace kx
