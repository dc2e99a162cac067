// kx_bench: how fast, light and frugal the package's programs are, printed
// as one table of ratios against their references.
//
//   scripts/bench.sh     builds in Release and runs this
//
// Timing, cost and load run the built programs in a pseudo-terminal and
// watch them from outside (/proc, the bytes they send). Output replays the
// screen updates of a recorded run through our renderer and through
// ncurses side by side. Each benchmark is a file of its own (*_bench.h);
// this file runs them in turn and then prints the table in its order.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/load_bench.h"
#include "bench/output_bench.h"
#include "bench/pause_bench.h"
#include "bench/proc_readings.h"
#include "bench/programs_bench.h"
#include "bench/pty_runner.h"
#include "bench/recorded_runs.h"
#include "bench/startup_bench.h"
#include "bench/table.h"
#include "bench/title_bench.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;

void PrintMachine() {
  std::string model = "unknown";
  std::istringstream cpu(ReadText("/proc/cpuinfo"));
  for (std::string line; std::getline(cpu, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname u{};
  uname(&u);
  std::printf("machine: %ld CPUs (nproc), %s, Linux %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              model.c_str(), u.release);
  std::string load = ReadText("/proc/loadavg");
  if (!load.empty() && load.back() == '\n') load.pop_back();
  std::printf("load average at start: %s\n", load.c_str());
  std::printf("build: %s%s\n", KX_BENCH_BUILD_TYPE, KX_BENCH_SANITIZE ? " with sanitizers" : "");
}

int Main() {
  Machine m;
  if (!fs::exists(m.package / "KUBAHOME.EXE")) {
    std::fprintf(stderr, "kx_bench: no package in %s\n", m.package.c_str());
    return 1;
  }
  PrintMachine();
  std::fflush(stdout);

  TitleFigures title;
  PackageFigures programs;
  RunTitleAndAlarm(m, title, programs.hero);
  RunList(m, programs);
  RunInstall(m, programs);
  RunKubadisk(m, programs);
  RunKubahome(m, programs);
  RunLesen(m, programs);
  const PauseFigures pauses = RunPauses(m);
  const LoadFigures load = RunLoad(m);

  const RecordedRun hero = RecordHeroshow(m.package / "WALHALLA.DAT");
  const RecordedRun home = RecordKubahome();
  const std::vector<Segment> segments = OutputSegments(
      hero, home, {title.titleBytes, programs.menuBytes, programs.barBytes, programs.listBytes});
  const std::vector<Compared> compared = Replay(m, segments, {&hero, &home});
  RunFloor(m, hero, title);
  const FirstTone tone = MeasureFirstTone();
  const StartupFigures startup = RunStartup(m);

  Section("Timing", "measured", "reference");
  PrintTitleTiming(title);
  PrintPauseTiming(pauses);

  PrintOutput(segments, compared);

  Section("Cost", "measured", "reference");
  PrintTitleCost(title);
  PrintPauseCost(pauses);
  PrintFirstFrames(programs);
  PrintMemory(programs, tone);

  PrintStartup(startup);

  PrintLoad(load);
  return 0;
}

}  // namespace
}  // namespace kx::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pause-child") == 0) {
    return kx::bench::PauseChild(argv[2]);
  }
  return kx::bench::Main();
}
