// Replays recorded screen updates through our renderer and through ncurses
// (screen_replay.cpp, ncurses_replay.cpp) and sums their costs per stretch.
#include "bench/output_bench.h"

#include <algorithm>
#include <string>

#include "bench/screen_replay.h"
#include "bench/table.h"

namespace kx::bench {
namespace {

constexpr int kReplayRepeats = 11;

SegmentCost Sum(const FrameCosts& costs, const Segment& seg) {
  SegmentCost c;
  for (std::size_t i = seg.first; i < seg.last; ++i) {
    c.bytes += costs.bytes[i];
    c.cpuNs += costs.cpuNs[i];
  }
  return c;
}

}  // namespace

std::vector<Segment> OutputSegments(const RecordedRun& hero, const RecordedRun& home,
                                    const SentBytes& sent) {
  const std::size_t heroMark = FramesBeforeFirstKey(hero);
  const std::size_t homeMark = FramesBeforeFirstKey(home);
  return {
      {"title screen (HEROSHOW)", &hero, 0, heroMark, sent.title},
      {"first menu draw (KUBAHOME)", &home, 0, homeMark, sent.menu},
      {"one bar move (Down)", &home, homeMark, home.frames.size(), sent.bar},
      {"list screen (HEROSHOW)", &hero, heroMark, hero.frames.size(), sent.list},
  };
}

std::vector<Compared> Replay(const Machine& m, const std::vector<Segment>& segments,
                             const std::vector<const RecordedRun*>& runs) {
  std::vector<Compared> result(segments.size());
  for (const RecordedRun* run : runs) {
    const auto changes = ChangedCells(run->frames);
    std::vector<std::vector<double>> oursCpu(segments.size()), theirsCpu(segments.size()),
        ratios(segments.size());
    for (int r = 0; r < kReplayRepeats; ++r) {
      const FrameCosts ours = ReplayThroughRenderer(run->frames, m.scratch / "ours.out");
      const FrameCosts theirs =
          ReplayThroughNcurses(run->frames, changes, m.scratch / "ncurses.out");
      for (std::size_t s = 0; s < segments.size(); ++s) {
        if (segments[s].run != run) continue;
        const SegmentCost o = Sum(ours, segments[s]);
        const SegmentCost t = Sum(theirs, segments[s]);
        result[s].ours.bytes = o.bytes;
        result[s].theirs.bytes = t.bytes;
        oursCpu[s].push_back(o.cpuNs);
        theirsCpu[s].push_back(t.cpuNs);
        ratios[s].push_back(o.cpuNs / t.cpuNs);
      }
    }
    for (std::size_t s = 0; s < segments.size(); ++s) {
      if (segments[s].run != run) continue;
      result[s].ours.cpuNs = Median(oursCpu[s]);
      result[s].theirs.cpuNs = Median(theirsCpu[s]);
      result[s].lowestRatio = *std::min_element(ratios[s].begin(), ratios[s].end());
      result[s].highestRatio = *std::max_element(ratios[s].begin(), ratios[s].end());
      for (std::size_t i = segments[s].first; i < segments[s].last; ++i) {
        result[s].cells += changes[i].size();
      }
    }
  }
  return result;
}

void PrintOutput(const std::vector<Segment>& segments, const std::vector<Compared>& compared) {
  Section("Output: bytes to the terminal", "kubarix (pty)", "ncurses");
  std::size_t oursBytes = 0, theirsBytes = 0, ptyBytes = 0, cells = 0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Compared& c = compared[s];
    Row(segments[s].name,
        std::to_string(c.ours.bytes) + " (" + std::to_string(segments[s].ptyBytes) + ")",
        std::to_string(c.theirs.bytes),
        static_cast<double>(c.ours.bytes) / static_cast<double>(c.theirs.bytes), 1.0);
    oursBytes += c.ours.bytes;
    theirsBytes += c.theirs.bytes;
    ptyBytes += segments[s].ptyBytes;
    cells += c.cells;
  }
  const double perCell = static_cast<double>(oursBytes) / static_cast<double>(cells);
  const double perCellNc = static_cast<double>(theirsBytes) / static_cast<double>(cells);
  Row("per changed cell (" + std::to_string(cells) + " cells)",
      Fmt("%.2f", perCell) +
          Fmt(" (%.2f)", static_cast<double>(ptyBytes) / static_cast<double>(cells)),
      Fmt("%.2f", perCellNc), perCell / perCellNc, 1.0);

  Section("Output: CPU time of the updates", "kubarix", "ncurses");
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Compared& c = compared[s];
    Row(segments[s].name, Fmt("%.1f us", c.ours.cpuNs / 1e3), Fmt("%.1f us", c.theirs.cpuNs / 1e3),
        c.ours.cpuNs / c.theirs.cpuNs, 1.0);
    Note("  ratio's range over the replays (in turn)",
         Fmt("%.3f", c.lowestRatio) + Fmt("-%.3f", c.highestRatio), "");
  }

  // The first stretch is the title screen: its frames are its draws.
  Section("Output: the floor", "measured", "aim");
  Row("title screen (HEROSHOW), bytes", std::to_string(compared[0].ours.bytes), "36000",
      static_cast<double>(compared[0].ours.bytes) / 36000.0, 1.0, true);
  Note("  draws (one per Present) up to the title lines",
       std::to_string(segments[0].last - segments[0].first), "");
  // The same draws with the PC's colours as 24-bit values (KUBARIX_COLORS=pc).
  const FrameCosts pc = ReplayThroughRenderer(segments[0].run->frames, "/dev/null", true);
  const std::size_t pcBytes = Sum(pc, segments[0]).bytes;
  Note("  the same with the PC's colours (24-bit), bytes", std::to_string(pcBytes), "");
}

}  // namespace kx::bench
