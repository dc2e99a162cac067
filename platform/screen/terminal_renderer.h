// Turns the screen into the bytes that bring a terminal up to date: only
// cells that differ from what the terminal is known to show are sent, cells
// no program has written are never sent, code page 437 goes out as UTF-8 and
// the BIOS colours as SGR colours.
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
};

// The SGR parameters of an attribute byte from scratch: "0;" first, then blink (5), the
// foreground (30-37, bright 90-97) and the background (40-47), red and blue
// swapped from the BIOS numbering.
std::string SgrParameters(std::uint8_t attr);

// Appends to `out` what the terminal needs to show `video` and its cursor,
// and records in `shadow` that it then does so (cells, cursor and the
// colours last set, all kept for the next frame). Appends nothing when the
// terminal already shows it all. Only rows marked in `video.dirtyRows`, or
// not drawn since the shadow was invalidated, are looked at; the marks are
// cleared. Where `traits` allow, blank cells are erased whenever that takes
// fewer bytes than writing them.
void RenderScreen(VideoState& video, ScreenShadow& shadow, std::string& out,
                  const TerminalTraits& traits = {});

}  // namespace kx
