// The package's programs started one by one (KUBAHOME, INSTALL, HEROSHOW,
// KUBADISK, LESEN): exec to their first full frame against the bare loop
// writing the same bytes, the two started in turn (with page faults and
// the system calls before the first write),
// their peak memory with sound off and on, and the first tone in this
// process; and the bytes of their real screens in the pseudo-terminal,
// which the output comparison checks its replay against.
#pragma once

#include <cstddef>

#include "bench/pty_runner.h"

namespace kx::bench {

struct PackageFigures {
  std::size_t listBytes = 0;  // HEROSHOW's list screen
  std::size_t menuBytes = 0;  // KUBAHOME's first menu draw
  std::size_t barBytes = 0;   // KUBAHOME's bar moved by Down
  ProgramFigures home, install, hero, disk, lesen;
  // The bare loop linked as the programs are against the plain one, both
  // writing KUBAHOME's first frame, in turn: what that linking (libtinfo,
  // full RELRO, BIND_NOW, packed relocations) adds to a start.
  PairedFrames linkedFloor;
  int linkedFloorSyscalls = -1;
};

// HEROSHOW over the demo hall of fame: the list screen.
void RunList(const Machine& m, PackageFigures& f);
void RunInstall(const Machine& m, PackageFigures& f);
void RunKubadisk(const Machine& m, PackageFigures& f);
void RunKubahome(const Machine& m, PackageFigures& f);
// LESEN.COM on KUBARIX.DOK: its first page.
void RunLesen(const Machine& m, PackageFigures& f);

struct FirstTone {
  bool soundHere = false;  // this machine has a sound device or server
  double ms = -1;
};

// The first tone on this machine, sound on, in this process.
FirstTone MeasureFirstTone();

// Rows of the "Cost" section: exec to the first full frame, against 1.3 ×
// the bare loop writing the same frame, started in turn with the program;
// then the loop linked as the programs are, against the plain loop.
void PrintFirstFrames(const PackageFigures& f);
// Rows of the "Cost" section: peak memory, then the first tone.
void PrintMemory(const PackageFigures& f, const FirstTone& tone);

}  // namespace kx::bench
