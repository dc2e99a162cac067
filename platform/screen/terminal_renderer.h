// Turns the screen into the bytes that bring a terminal up to date: only
// cells that differ from what the terminal is known to show are sent, cells
// no program has written are never sent, code page 437 goes out as UTF-8,
// the BIOS colours as SGR colours (the terminal's 16, or the PC's exact
// ones as 24-bit values), the screen centred in a larger window, and the
// cursor as DOS showed it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen/shared_screen.h"
#include "platform/screen/video.h"

namespace kx {

// What the renderer may rely on in the terminal it draws on.
struct TerminalTraits {
  // Erased cells take the current background colour (terminfo "bce"): runs
  // of blanks may then be erased (ECH, EL, ED) instead of written.
  bool erasesWithBackground = false;
  // The terminal's size, 0 when unknown. Erasing to the end of a row needs
  // a terminal exactly 80 columns wide, erasing the whole screen one of
  // exactly 80 × 25: cells beyond the screen are never touched.
  int columns = 0;
  int rows = 0;
  // The terminal knows ECH (erasing characters in the row), not only EL and
  // ED.
  bool erasesCharacters = true;
  // The PC's 16 colours go out as exact 24-bit values (SGR 38;2 and 48;2)
  // instead of the terminal's own 16, which each theme paints its own way.
  bool pcColours = false;
  // The whole window is cleared before a full redraw (one after the shadow
  // was invalidated): the screen is ours alone (the alternate screen), or
  // it does not fill the window, whose rest must not keep old text.
  bool clearsWindow = false;
  // The cursor is hidden where the screen hides it and shown as DOS's
  // blinking underline elsewhere; off: its look is left to the terminal.
  bool cursorAsDos = false;
  // The terminal knows DECSCUSR (`CSI n SP q`) for the cursor's shape; the
  // Linux console would print the final byte instead.
  bool setsCursorShape = true;
  // Where the screen's cell (1,1) stands in the window, less one: the
  // centring offset in a larger window (see CentringOffset).
  int originColumn = 0;
  int originRow = 0;
  // What terminfo says beyond erasing, for the device: the terminal takes
  // 24-bit colours (RGB, Tc), and the line of programs draws on its
  // alternate screen.
  bool directColour = false;
  bool alternateScreen = false;
};

// The PC's colour `bios` (0-15) as the VGA's palette had it, each part
// 0-255: blue 0,0,170, brown 170,85,0, ...
struct Rgb {
  int red;
  int green;
  int blue;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};
Rgb PcColour(int bios);

// Where the screen stands in a window `windowSize` wide (or high) for a
// screen `screenSize` wide (or high): its first column (row) less one, so
// that it stands centred; 0 where the window is no larger (or its size
// unknown).
int CentringOffset(int windowSize, int screenSize);

// The SGR parameters of an attribute byte from scratch: "0;" first, then blink (5), the
// foreground (30-37, bright 90-97) and the background (40-47), red and blue
// swapped from the BIOS numbering; with `pcColours` the colours as
// 38;2;R;G;B and 48;2;R;G;B.
std::string SgrParameters(std::uint8_t attr, bool pcColours = false);

// Appends to `out` what the terminal needs to show `video` and its cursor,
// and records in `shadow` that it then does so (cells, cursor, whether the
// cursor is shown and the colours last set, all kept for the next frame).
// A shown cursor is a blinking underline, as DOS's; a hidden one is hidden
// (DECTCEM); either is sent only when it changes. In a window larger than
// 80 x 25 every row and column is moved by the centring offset; a change of
// the offset draws everything again. Appends nothing when the
// terminal already shows it all. Only rows marked in `video.dirtyRows`, or
// not drawn since the shadow was invalidated, are looked at; the marks are
// cleared. Where `traits` allow, blank cells are erased whenever that takes
// fewer bytes than writing them.
void RenderScreen(VideoState& video, ScreenShadow& shadow, std::string& out,
                  const TerminalTraits& traits = {});

}  // namespace kx
