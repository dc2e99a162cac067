// Replays a recorded run of a program, one screen per Present, through a
// screen library into a file, and measures what each screen update costs:
// the bytes it sent and the CPU time of making the changes and sending them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen/video.h"

namespace kx::bench {

// CPU time of the calling thread, in nanoseconds.
double ThreadCpuNs();

// One Present of a recorded run: the screen as it then stood.
using Frames = std::vector<VideoState>;

// Bytes sent and CPU nanoseconds spent for each frame.
struct FrameCosts {
  std::vector<std::size_t> bytes;
  std::vector<double> cpuNs;
};

// The cells a frame changed against the frame before (for the first frame:
// every cell a program wrote), as (column, row), 1-based.
struct CellChange {
  int column;
  int row;
};
std::vector<std::vector<CellChange>> ChangedCells(const Frames& frames);

// Our renderer: each frame through RenderScreen, written to `outFile`; the
// terminal's 16 colours, or with `pcColours` the PC's as 24-bit values.
FrameCosts ReplayThroughRenderer(const Frames& frames, const std::filesystem::path& outFile,
                                 bool pcColours = false);

// What our renderer sends for each frame, frame by frame.
std::vector<std::string> RenderFrames(const Frames& frames);

// ncurses on a terminal of type xterm-256color: per frame, the changed
// cells put into the standard screen, the cursor placed, and one refresh,
// written to `outFile`.
FrameCosts ReplayThroughNcurses(const Frames& frames,
                                const std::vector<std::vector<CellChange>>& changes,
                                const std::filesystem::path& outFile);

}  // namespace kx::bench
