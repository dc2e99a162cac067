// HEROSHOW's title screen and alarm, timed against the sum of their pauses,
// and the title's CPU time against the floor: kx_bench_floor, a bare loop of
// libc calls that writes the same frames and sleeps the same pauses, the two
// started together in each round.
#pragma once

#include <cstddef>

#include "bench/pty_runner.h"
#include "bench/recorded_runs.h"

namespace kx::bench {

struct TitleFigures {
  double titleSeconds = -1;
  double titleCpuSeconds = -1;  // exec to the title lines, median of the rounds
  double titleCpuRatio = -1;    // against the bare loop, median of the rounds
  double titleCpuLowest = -1, titleCpuHighest = -1;  // its range
  double titleCpuShare = -1;                         // CPU over wall time
  double floorTitleCpuShare = -1;
  std::size_t titleBytes = 0;
  double alarmSeconds = -1;
  double floorTitleCpuSeconds = -1;  // the bare loop: the title's writes and waits
};

// HEROSHOW with its pauses in full in a folder without a hall of fame: the
// title screen, then the alarm up to the red screen. HEROSHOW's memory goes
// into `hero`.
void RunTitleAndAlarm(const Machine& m, TitleFigures& f, ProgramFigures& hero);

// The bare loop over the title's frames and pauses of the recorded run
// `hero` as our renderer sends them, against HEROSHOW; and over the first
// frame alone, from exec to its last byte.
void RunFloor(const Machine& m, const RecordedRun& hero, TitleFigures& f);

// Rows of the "Timing" section: title screen and alarm.
void PrintTitleTiming(const TitleFigures& f);
// Rows of the "Cost" section: the title's CPU time against the bare loop.
void PrintTitleCost(const TitleFigures& f);

}  // namespace kx::bench
