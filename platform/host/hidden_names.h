// The short hidden names (".kx-" and 12 small letters) under which a file
// being replaced stands for a moment, or all the time it is written where
// the file system has no unnamed files. Its writer holds an flock on the
// file for as long as it has it open; a name whose file nobody holds was
// left by a program killed outright (SIGKILL) and is removed by a later
// start.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// A new hidden name, 12 random letters: short, so that it fits wherever
// the final name fits.
std::string NewHiddenName();
bool IsHiddenName(std::string_view name);

// Marks the open file `fd` as being written (an flock of its own open file
// description): RemoveLeftoverHiddenNames then leaves its name alone.
void MarkBeingWritten(int fd);

// Removes from the folder `dirFd` every hidden name that is a regular file
// no live writer marks. Gives how many went.
int RemoveLeftoverHiddenNames(int dirFd);

}  // namespace kx
