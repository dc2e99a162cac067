// Start-up, disk and the launcher: `kubarix --version` against a C program
// that prints the same line, `kubarix` to the menu's first frame against
// KUBAHOME.EXE started directly, the menu with a child running (Pss of the
// two), and what `cmake --install` and a user's first start put on disk.
#pragma once

#include <cstdint>

#include "bench/pty_runner.h"

namespace kx::bench {

struct StartupFigures {
  FirstFrame version;                  // kubarix --version, to its line
  FirstFrame versionFloor;             // kx_bench_puts, the same line
  FirstFrame launcherMenu;             // kubarix, to the menu's first frame
  long menuPssKb = -1;                 // KUBAHOME with INSTALL running: the menu
  long childPssKb = -1;                // ... and INSTALL
  std::uintmax_t installedBytes = 0;   // cmake --install, every file
  std::uintmax_t programBytes = 0;     // of which the program files and kubarix
  std::uintmax_t firstStartBytes = 0;  // a user's first start copies to A/
  std::uintmax_t packageBytes = 0;     // the installed package folder
};

StartupFigures RunStartup(const Machine& m);
// Rows of the "Start-up and disk" section; `directMenuMs` is KUBAHOME.EXE's
// own first frame, `floorMs` the bare loop writing a first frame.
void PrintStartup(const StartupFigures& f, double directMenuMs);

}  // namespace kx::bench
