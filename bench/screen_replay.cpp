// Our renderer's side of the replay: the cells each recorded screen
// changes, and what sending each update costs in bytes and thread CPU time.
#include "bench/screen_replay.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/screen/shared_screen.h"
#include "platform/screen/terminal_guard.h"
#include "platform/screen/terminal_renderer.h"

namespace kx::bench {

double ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

namespace {}  // namespace

std::vector<std::vector<CellChange>> ChangedCells(const Frames& frames) {
  std::vector<std::vector<CellChange>> changes(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const VideoState& now = frames[i];
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        if (!now.touched[row - 1][column - 1]) continue;
        const bool changed = i == 0 || !frames[i - 1].touched[row - 1][column - 1] ||
                             frames[i - 1].At(column, row) != now.At(column, row);
        if (changed) changes[i].push_back(CellChange{column, row});
      }
    }
  }
  return changes;
}

FrameCosts ReplayThroughRenderer(const Frames& frames, const std::filesystem::path& outFile,
                                 bool pcColours) {
  const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + outFile.string());
  // A program that starts on a terminal nobody has drawn on.
  auto shadow = std::make_unique<ScreenShadow>();
  shadow->Invalidate();
  std::string out;
  FrameCosts costs;
  auto video = std::make_unique<VideoState>();
  for (const VideoState& frame : frames) {
    // The frame as the console left it, dirty rows marked; the copy is not
    // part of the cost.
    *video = frame;
    const double start = ThreadCpuNs();
    out.clear();
    TerminalTraits traits{true, kColumns, kRows};  // xterm-256color, 80 x 25
    traits.pcColours = pcColours;
    RenderScreen(*video, *shadow, out, traits);
    if (!out.empty()) TerminalGuard::WriteAll(fd, out.data(), out.size());
    costs.cpuNs.push_back(ThreadCpuNs() - start);
    costs.bytes.push_back(out.size());
  }
  close(fd);
  return costs;
}

std::vector<std::string> RenderFrames(const Frames& frames) {
  auto shadow = std::make_unique<ScreenShadow>();
  shadow->Invalidate();
  auto video = std::make_unique<VideoState>();
  std::vector<std::string> out;
  for (const VideoState& frame : frames) {
    *video = frame;
    out.emplace_back();
    RenderScreen(*video, *shadow, out.back(), TerminalTraits{true, kColumns, kRows});
  }
  return out;
}

}  // namespace kx::bench
