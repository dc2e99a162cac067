// Start-up, disk and the launcher: `kubarix --version` against a C program
// that prints the same line, `kubarix` to the menu's first frame against
// KUBAHOME.EXE started directly, the menu with a child running (Pss of the
// two), and what `cmake --install` and a user's first start put on disk.
#pragma once

#include <cstdint>

#include "bench/pty_runner.h"

namespace kx::bench {

struct StartupFigures {
  PairedFrames version;                // kubarix --version, to its line; kx_bench_puts
  PairedFrames launcherMenu;           // kubarix, to the menu's first frame; KUBAHOME.EXE
  long menuPssKb = -1;                 // KUBAHOME with INSTALL running: the menu
  long childPssKb = -1;                // ... and INSTALL
  std::uintmax_t installedBytes = 0;   // cmake --install, every file
  std::uintmax_t programBytes = 0;     // of which the program files and kubarix
  std::uintmax_t firstStartBytes = 0;  // a user's first start copies to A/
  std::uintmax_t packageBytes = 0;     // the installed package folder
};

StartupFigures RunStartup(const Machine& m);
// Rows of the "Start-up and disk" section, each pair of starts taken in
// turn.
void PrintStartup(const StartupFigures& f);

}  // namespace kx::bench
