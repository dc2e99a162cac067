// Starts the package's programs for the benchmarks and times their first
// frame.
#include "bench/pty_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/proc_readings.h"

namespace kx::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFirstFrameStarts = 15;

}  // namespace

Machine::~Machine() {
  if (std::getenv("KX_BENCH_KEEP") != nullptr) {
    std::printf("\nscratch folder kept: %s\n", scratch.c_str());
  } else {
    fs::remove_all(scratch);
  }
}

SessionOptions ProgramOptions(const Machine& m, const fs::path& program, const fs::path& cwd,
                              double pauseScale,
                              const std::vector<std::pair<char, fs::path>>& drives, bool sound) {
  SessionOptions o;
  o.program = program;
  o.cwd = cwd;
  for (char d = 'A'; d <= 'Z'; ++d) {
    o.env.push_back({std::string("KUBARIX_DRIVE_") + d, std::nullopt});
  }
  for (const auto& [letter, folder] : drives) {
    o.env.push_back({std::string("KUBARIX_DRIVE_") + letter, folder.string()});
  }
  o.env.push_back({"KUBARIX_PAUSE_SCALE", Fmt("%g", pauseScale)});
  o.env.push_back({"KUBARIX_SOUND", sound ? "on" : "off"});
  o.env.push_back({"KUBARIX_PRINTER", (m.scratch / "printer.out").string()});
  o.env.push_back({"COMSPEC", "A:\\COMMAND.COM"});
  return o;
}

Started Start(const SessionOptions& options) {
  Started s;
  s.start = Clock::now();
  s.session = std::make_unique<PtySession>(options);
  return s;
}

RunOptions ToRun(const SessionOptions& o) { return RunOptions{o.program, o.args, o.cwd, o.env}; }

RunOptions WithPauseScale(RunOptions o, const char* scale) {
  o.env.push_back({"KUBARIX_PAUSE_SCALE", scale});
  return o;
}

std::size_t FirstFrameBytes(const RunOptions& calibration) {
  ProgramRun run(calibration);
  if (!run.WaitForBytes(1, 5s)) return 0;
  run.WaitQuiet(400ms);
  return run.Output().size();
}

FirstFrame MeasureFirstFrame(const RunOptions& options, std::size_t bytes) {
  FirstFrame f;
  f.bytes = bytes;
  if (bytes == 0) return f;
  std::vector<double> ms, cpuMs;
  for (int i = 0; i < kFirstFrameStarts; ++i) {
    ProgramRun run(options);
    const auto arrived = run.WaitForBytes(bytes, 5s);
    if (!arrived) return f;
    ms.push_back(std::chrono::duration<double, std::milli>(*arrived - run.ExecAt()).count());
    cpuMs.push_back(run.Finish().cpuSeconds * 1e3);
  }
  std::sort(ms.begin(), ms.end());
  f.medianMs = ms[ms.size() / 2];
  f.fastestMs = ms.front();
  f.medianCpuMs = Median(cpuMs);
  return f;
}

FirstFrame MeasureFirstFrame(const RunOptions& options) {
  return MeasureFirstFrame(options, FirstFrameBytes(WithPauseScale(options, "1000")));
}

std::optional<Clock::time_point> WaitFor(PtySession& s, std::string_view marker, std::size_t from,
                                         std::chrono::milliseconds timeout) {
  if (!s.WaitUntil([&] { return s.Output().find(marker, from) != std::string::npos; }, timeout)) {
    return std::nullopt;
  }
  return Clock::now();
}

std::size_t Answer(PtySession& s, std::size_t from) {
  s.WaitUntil([&] { return s.Output().size() > from; }, 10s);
  s.WaitQuiet(200ms);
  return s.Output().size() - from;
}

void TakeMemory(ProgramFigures& p, pid_t pid) {
  p.peakKb = std::max(p.peakKb, StatusKb(pid, "VmHWM:"));
  p.pssKb = std::max(p.pssKb, RollupKb(pid, "Pss:"));
}

}  // namespace kx::bench
