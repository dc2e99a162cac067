// Names that stand only while a file is written: a file being replaced on a
// file system without unnamed files (vfat, many FUSE file systems) is
// written under a hidden name, which would stay behind, as big as the copy
// had grown, if a signal ended the program meanwhile. A name noted here is
// removed by the signal handler that ends the program (RemoveTemporaryNames)
// before the signal takes its course.
#pragma once

#include <string>

namespace kx {

// A noted name: the slot to forget it by, or -1 where none was free (the
// name is then not removed on a signal).
int NoteTemporaryName(int dirFd, const std::string& name);
// No longer removed on a signal; the name itself is left as it is. -1 does
// nothing.
void ForgetTemporaryName(int slot);

// Async-signal-safe: removes every noted name from its folder. Called by
// the handlers of the signals that end a program.
void RemoveTemporaryNames();

}  // namespace kx
