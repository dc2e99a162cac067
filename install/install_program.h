// The configuration program: title screen, the four question pages and the
// save screen that writes "KUBARIX.CFG".
#pragma once

#include "install/config_record.h"
#include "platform/dos/dos.h"
#include "platform/screen/console.h"

namespace kx::install {

// The black-on-green heading of every question page, on row 2. Leaves the
// colours black on green.
void DrawPageHeading(Console& console);

// Waits for a keystroke that is no reserved key; shows and sounds nothing.
KeyCode ReadControlKey(Console& console);

// The control key page, until the player confirms four different keys.
void CaptureControlKeys(Console& console, ConfigRecord& config);
void AskGraphicsCard(Console& console, ConfigRecord& config);
// The frame colour, and only once it is chosen, the sound question.
void AskFrameColorAndSound(Console& console, ConfigRecord& config);
// Leaves its page on the screen for SaveConfiguration.
void AskGridColor(Console& console, ConfigRecord& config);

// Writes the record to "KUBARIX.CFG" in the current directory and waits for
// Return. A file that cannot be created gives a message instead; a failed
// write stops the program, leaving any earlier file as it was.
void SaveConfiguration(Console& console, Dos& dos, const ConfigRecord& config);

// The whole program, from the title screen to the final Return.
void RunInstall(Console& console, Dos& dos);

}  // namespace kx::install
