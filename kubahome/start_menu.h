// The start menu of the KUBARIX package: shows the seven-item menu again
// and again and starts the chosen program, until "START-Menü beenden".
#pragma once

#include "platform/dos/dos.h"
#include "platform/screen/console.h"

namespace kx::kubahome {

// Returns when item 7 has been chosen. Programs are started by bare file
// name from the current directory; nothing of their outcome is looked at.
void RunStartMenu(Console& console, Dos& dos);

// The main block of KUBAHOME: Ctrl-Break off, the start menu, and a screen
// cleared in the menu's white on black at the end.
void KubahomeMain(Console& console, Dos& dos);

}  // namespace kx::kubahome
