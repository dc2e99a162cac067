// Turns the screen into the bytes that bring a terminal up to date: only
// cells that differ from what the terminal is known to show are sent, cells
// no program has written are never sent, code page 437 goes out as UTF-8 and
// the BIOS colours as SGR colours.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shared_screen.h"
#include "platform/video.h"

namespace kx {

// The SGR parameters of an attribute byte: "0;" first, then blink (5), the
// foreground (30-37, bright 90-97) and the background (40-47), red and blue
// swapped from the BIOS numbering.
std::string SgrParameters(std::uint8_t attr);

// Appends to `out` what the terminal needs to show `video` and its cursor,
// and records in `shadow` that it then does so. Appends nothing when the
// terminal already shows it all.
void RenderScreen(const VideoState& video, ScreenShadow& shadow, std::string& out);

}  // namespace kx
