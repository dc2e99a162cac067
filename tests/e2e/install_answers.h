// INSTALL's pages answered on a pseudo-terminal the way the end-to-end runs
// of the menu and the kubarix command share: the arrow keys as control
// keys, VGA medium, a white frame, sound on, a green grid.
#pragma once

#include <string_view>

#include "tests/e2e/pty_session.h"

namespace kx::e2e {

// From INSTALL's title screen ("Press Return to start") to its last page,
// where " ►Weiter = Return◄ " waits for the Return that saves KUBARIX.CFG.
// Fails the test at the first page that does not come; callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void AnswerInstallPages(PtySession& s);
// The same with `controlKeys` typed as the four control keys (left, right,
// turn right, turn left), for example "jlik".
void AnswerInstallPages(PtySession& s, std::string_view controlKeys);

}  // namespace kx::e2e
