// The programs' own logic run on an in-memory console that keeps a copy of
// the screen at every Present: the exact screen updates a real run makes,
// ready to be replayed through any screen library.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "bench/screen_replay.h"

namespace kx::bench {

struct RecordedRun {
  Frames frames;
  // For each key the program took, how many frames had been shown by then.
  std::vector<std::size_t> keyMarks;
  // The milliseconds paused after each frame (0 for most).
  std::vector<int> pauseAfter;
};

// The frames shown before the program took its first key (all of them in a
// run without keys).
inline std::size_t FramesBeforeFirstKey(const RecordedRun& run) {
  return run.keyMarks.empty() ? run.frames.size() : run.keyMarks[0];
}

// HEROSHOW over a folder holding `hallFile` as WALHALLA.DAT: the title
// screen, Return, the list screen up to its question.
RecordedRun RecordHeroshow(const std::filesystem::path& hallFile);

// KUBAHOME: the first menu draw, one Down key, the bar on item 2.
RecordedRun RecordKubahome();

}  // namespace kx::bench
