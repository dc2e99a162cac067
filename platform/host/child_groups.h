// Process groups of children that run beside the program (a printer
// command and whatever it starts in the background): ended with the
// program, also where a signal ends it, so that nothing they started
// outlives it.
#pragma once

#include <sys/types.h>

namespace kx {

// Notes the group `pgid` as one to end with the program; false where the
// table (a few groups) is full.
bool HoldChildGroup(pid_t pgid);
// The group ends by its owner; forgotten here.
void ReleaseChildGroup(pid_t pgid);
// Async-signal-safe: kills every group still held (SIGKILL), for the
// signal path that ends the program.
void EndChildGroups();

}  // namespace kx
