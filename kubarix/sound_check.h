// kubarix --sound-check: what plays the PC speaker's sound on this
// machine, and a short tone through it.
#pragma once

#include <cstdio>

namespace kx::launcher {

// Says on `out` what the sound probe found (a card, a sound server, the
// user's ALSA configuration) and plays a tone of 440 Hz for a second
// through ALSA, naming the library and device or why it stayed silent.
// 0 where the tone went to the sound system, else 1.
int CheckSound(std::FILE* out);

}  // namespace kx::launcher
