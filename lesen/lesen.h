// LESEN.COM, the text viewer of the package: shows the document named by
// its command tail, or says why it cannot.
#pragma once

#include <string_view>

#include "platform/dos/dos.h"
#include "platform/screen/console.h"

namespace kx::lesen {

// The whole program. Esc ends it with a cleared screen; a missing tail or a
// file that cannot be read shows a message, waits for a key and ends with
// exit code 1.
void LesenMain(Console& console, Dos& dos, std::string_view tail);

}  // namespace kx::lesen
