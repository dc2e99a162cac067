// The terminal device's Pause(2), a thousand times in a pseudo-terminal
// with nothing drawn: its wall time against the 2.0 s asked for, and its
// CPU share against the floor, the same waits as bare absolute
// clock_nanosleep calls.
#pragma once

#include "bench/pty_runner.h"

namespace kx::bench {

struct PauseFigures {
  double seconds = -1;
  double cpuSeconds = -1;
  double floorSeconds = -1;  // bare clock_nanosleep
  double floorCpuSeconds = -1;
};

// kx_bench started again as `kx_bench --pause-child RESULT` in a
// pseudo-terminal; the figures it wrote.
PauseFigures RunPauses(const Machine& m);

// The child's side: runs inside the pseudo-terminal, times the pauses of
// the terminal device and writes the figures into `resultFile`.
int PauseChild(const char* resultFile);

// The row of the "Timing" section.
void PrintPauseTiming(const PauseFigures& f);
// Notes of the "Cost" section: the CPU share of the pauses and of the floor.
void PrintPauseCost(const PauseFigures& f);

}  // namespace kx::bench
