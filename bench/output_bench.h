// The output of the programs: the screen updates of recorded runs of
// HEROSHOW and KUBAHOME replayed through our renderer and through ncurses,
// refreshed at the same moments; bytes to the terminal and CPU time of the
// updates, stretch by stretch, against ncurses, and the title screen's
// bytes against a fixed aim. What the real programs sent to the
// pseudo-terminal is printed beside ours as a check of the replay.
#pragma once

#include <cstddef>
#include <vector>

#include "bench/pty_runner.h"
#include "bench/recorded_runs.h"

namespace kx::bench {

struct Segment {
  const char* name;
  const RecordedRun* run;
  std::size_t first, last;  // frames [first, last)
  std::size_t ptyBytes;
};

struct SegmentCost {
  std::size_t bytes = 0;
  double cpuNs = 0;
};

struct Compared {
  SegmentCost ours, theirs;
  std::size_t cells = 0;
  // The CPU ratio of each replay (ours, then ncurses, in turn): its range.
  double lowestRatio = -1, highestRatio = -1;
};

// What the real programs sent to the pseudo-terminal for each stretch.
struct SentBytes {
  std::size_t title = 0;  // HEROSHOW up to the title lines
  std::size_t menu = 0;   // KUBAHOME's first menu draw
  std::size_t bar = 0;    // KUBAHOME's bar moved by Down
  std::size_t list = 0;   // HEROSHOW's list screen
};

// The stretches compared, in the order of the table.
std::vector<Segment> OutputSegments(const RecordedRun& hero, const RecordedRun& home,
                                    const SentBytes& sent);

// Each run replayed several times through both; bytes of one replay, CPU
// the median over the replays.
std::vector<Compared> Replay(const Machine& m, const std::vector<Segment>& segments,
                             const std::vector<const RecordedRun*>& runs);

// The sections "Output: bytes to the terminal", "Output: CPU time of the
// updates" and "Output: the floor".
void PrintOutput(const std::vector<Segment>& segments, const std::vector<Compared>& compared);

}  // namespace kx::bench
