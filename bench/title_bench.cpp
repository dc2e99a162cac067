// HEROSHOW's title screen and alarm in a pseudo-terminal, and the bare
// loop (floor_loop.cpp) doing the same writes and waits beside it.
#include "bench/title_bench.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/screen_replay.h"
#include "bench/table.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kTitlePauses = 1794 * 0.002 + 510 * 0.005;  // 6.138 s
constexpr double kAlarmPauses = 1000 * 0.002;
constexpr int kTitleRounds = 3;

}  // namespace

void RunTitleAndAlarm(const Machine& m, TitleFigures& f, ProgramFigures& hero) {
  const fs::path empty = m.scratch / "no-hall";
  fs::create_directories(empty);
  Started s = Start(ProgramOptions(m, m.package / "HEROSHOW.EXE", empty, 1, {{'C', empty}}));
  PtySession& pty = *s.session;
  const auto title = WaitFor(pty, kTitleMarker, 0);
  if (!title) return;
  f.titleSeconds = Seconds(*title - s.start);
  pty.WaitQuiet(150ms);
  f.titleBytes = pty.Output().size();
  TakeMemory(hero, pty.Pid());

  const std::size_t from = pty.Output().size();
  const auto returnAt = Clock::now();
  pty.TypeKey(VTERM_KEY_ENTER);
  if (const auto red = WaitFor(pty, "Im aktuellen Verzeichnis", from, 15s)) {
    f.alarmSeconds = Seconds(*red - returnAt);
  }
  TakeMemory(hero, pty.Pid());
  pty.WaitQuiet(100ms);
  pty.TypeKey(VTERM_KEY_ENTER);
  pty.WaitForExit(5s);
}

void RunFloor(const Machine& m, const RecordedRun& hero, TitleFigures& f) {
  const std::size_t titleFrames = FramesBeforeFirstKey(hero);
  const std::vector<std::string> bytes = RenderFrames(hero.frames);
  auto script = [&](std::size_t frames, bool pauses) {
    std::string text;
    for (std::size_t i = 0; i < frames && i < bytes.size(); ++i) {
      const std::uint32_t pause = pauses ? static_cast<std::uint32_t>(hero.pauseAfter[i]) : 0;
      const auto length = static_cast<std::uint32_t>(bytes[i].size());
      text.append(reinterpret_cast<const char*>(&pause), 4);
      text.append(reinterpret_cast<const char*>(&length), 4);
      text += bytes[i];
    }
    return text;
  };
  const fs::path title = m.scratch / "floor-title.bin";
  std::ofstream(title, std::ios::binary) << script(titleFrames, true);

  // HEROSHOW and the bare loop side by side, started together so that
  // both meet the same load, in `kTitleRounds` rounds: HEROSHOW from exec
  // until the title lines stand, ended there; the loop to its end. CPU
  // time from wait4; the ratio is the median of the rounds' ratios.
  const fs::path empty = m.scratch / "no-hall";
  fs::create_directories(empty);
  const RunOptions program =
      ToRun(ProgramOptions(m, m.package / "HEROSHOW.EXE", empty, 1, {{'C', empty}}));
  RunOptions o;
  o.program = KX_BENCH_FLOOR;
  o.cwd = m.scratch;
  o.args = {title.string()};
  std::vector<double> ratios, cpu, floorCpu, share, floorShare;
  for (int round = 0; round < kTitleRounds; ++round) {
    ProgramRun heroshow(program);
    ProgramRun loop(o);
    std::optional<Clock::time_point> titleAt;
    std::optional<Usage> loopUsage;
    std::optional<Clock::time_point> loopEnd;
    const auto end = Clock::now() + 30s;
    while ((!titleAt || !loopUsage) && Clock::now() < end) {
      if (!titleAt) titleAt = heroshow.WaitFor(kTitleMarker, 0, 5ms);
      if (!loopUsage) {
        loopUsage = loop.WaitForExit(5ms);
        if (loopUsage) loopEnd = Clock::now();
      }
    }
    if (!titleAt || !loopUsage) continue;
    const double heroCpu = heroshow.Finish().cpuSeconds;
    cpu.push_back(heroCpu);
    floorCpu.push_back(loopUsage->cpuSeconds);
    ratios.push_back(heroCpu / loopUsage->cpuSeconds);
    share.push_back(heroCpu / Seconds(*titleAt - heroshow.ExecAt()));
    floorShare.push_back(loopUsage->cpuSeconds / Seconds(*loopEnd - loop.ExecAt()));
  }
  f.titleCpuSeconds = Median(cpu);
  f.floorTitleCpuSeconds = Median(floorCpu);
  f.titleCpuRatio = Median(ratios);
  if (!ratios.empty()) {
    f.titleCpuLowest = *std::min_element(ratios.begin(), ratios.end());
    f.titleCpuHighest = *std::max_element(ratios.begin(), ratios.end());
  }
  f.titleCpuShare = Median(share);
  f.floorTitleCpuShare = Median(floorShare);
}

void PrintTitleTiming(const TitleFigures& f) {
  Row("title screen, start to title lines", Fmt("%.3f s", f.titleSeconds),
      Fmt("%.3f s", kTitlePauses), f.titleSeconds / kTitlePauses, 1.02, true);
  Row("alarm, Return to red screen", Fmt("%.3f s", f.alarmSeconds), Fmt("%.3f s", kAlarmPauses),
      f.alarmSeconds / kAlarmPauses, 1.02, true);
}

void PrintTitleCost(const TitleFigures& f) {
  Row("title CPU with pauses, against the bare loop", Fmt("%.2f ms", f.titleCpuSeconds * 1e3),
      Fmt("%.2f ms", f.floorTitleCpuSeconds * 1e3), f.titleCpuRatio, 1.15, true);
  Note("  ratio's range over the rounds (both started together)",
       Fmt("%.3f", f.titleCpuLowest) + Fmt("-%.3f", f.titleCpuHighest), "");
  Note("  CPU / wall time, title screen", Fmt("%.3f %%", 100 * f.titleCpuShare),
       Fmt("%.3f %%", 100 * f.floorTitleCpuShare));
}

}  // namespace kx::bench
