// Keys the end-to-end runs type into the start menu.
#pragma once

#include "tests/e2e/pty_session.h"

namespace kx::e2e {

// With the bar on item 1: Up moves it round to the last item, which Return
// chooses, ending the menu. Fails the test when the bar does not come there;
// callers wrap it in ASSERT_NO_FATAL_FAILURE and read the exit code.
void ChooseLastMenuItem(PtySession& s);

}  // namespace kx::e2e
