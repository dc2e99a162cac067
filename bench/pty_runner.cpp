// Starts the package's programs for the benchmarks and times their first
// frame.
#include "bench/pty_runner.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

std::string FirstFrameOutput(const RunOptions& calibration) {
  ProgramRun run(calibration);
  if (!run.WaitForBytes(1, 5s)) return {};
  run.WaitQuiet(400ms);
  return run.Output();
}

PairedFrames MeasurePaired(const RunOptions& a, std::size_t bytesA, const RunOptions& b,
                           std::size_t bytesB) {
  PairedFrames p;
  p.a.bytes = bytesA;
  p.b.bytes = bytesB;
  if (bytesA == 0 || bytesB == 0) return p;
  struct Side {
    std::vector<double> ms, cpuMs, faults;
  } sides[2];
  std::vector<double> ratios;
  const auto start = [](const RunOptions& options, std::size_t bytes, Side& side) {
    ProgramRun run(options);
    const auto arrived = run.WaitForBytes(bytes, 5s);
    if (!arrived) return false;
    side.ms.push_back(std::chrono::duration<double, std::milli>(*arrived - run.ExecAt()).count());
    const Usage usage = run.Finish();
    side.cpuMs.push_back(usage.cpuSeconds * 1e3);
    side.faults.push_back(static_cast<double>(usage.pageFaults));
    return true;
  };
  for (int i = 0; i < kFirstFrameStarts; ++i) {
    if (!start(a, bytesA, sides[0]) || !start(b, bytesB, sides[1])) return p;
    ratios.push_back(sides[0].ms.back() / sides[1].ms.back());
  }
  for (int s = 0; s < 2; ++s) {
    FirstFrame& f = s == 0 ? p.a : p.b;
    f.medianMs = Median(sides[s].ms);
    f.fastestMs = *std::min_element(sides[s].ms.begin(), sides[s].ms.end());
    f.medianCpuMs = Median(sides[s].cpuMs);
    f.medianFaults = Median(sides[s].faults);
  }
  p.ratio = Median(ratios);
  p.lowest = *std::min_element(ratios.begin(), ratios.end());
  p.highest = *std::max_element(ratios.begin(), ratios.end());
  return p;
}

PairedFrames MeasureAgainstFloor(const RunOptions& program, const RunOptions& calibration,
                                 const fs::path& scratch, const char* name, RunOptions* floorRun) {
  const std::string frame = FirstFrameOutput(calibration);
  // The floor's script: one frame, no pause.
  const fs::path script = scratch / (std::string("floor-") + name + ".bin");
  {
    std::ofstream out(script, std::ios::binary);
    const std::uint32_t pause = 0;
    const auto length = static_cast<std::uint32_t>(frame.size());
    out.write(reinterpret_cast<const char*>(&pause), 4);
    out.write(reinterpret_cast<const char*>(&length), 4);
    out << frame;
  }
  RunOptions floor;
  floor.program = KX_BENCH_FLOOR;
  floor.cwd = scratch;
  floor.args = {script.string()};
  if (floorRun != nullptr) *floorRun = floor;
  return MeasurePaired(program, frame.size(), floor, frame.size());
}

int SyscallsBeforeFirstWrite(const RunOptions& program, const fs::path& scratch) {
  const fs::path strace = "/usr/bin/strace";
  if (!fs::exists(strace)) return -1;
  const fs::path log = scratch / "strace.txt";
  RunOptions traced = program;
  traced.program = strace;
  traced.args = {"-f", "-o", log.string(), program.program.string()};
  traced.args.insert(traced.args.end(), program.args.begin(), program.args.end());
  {
    ProgramRun run(traced);
    if (!run.WaitForBytes(1, 10s)) return -1;
    run.WaitQuiet(300ms);
  }
  std::ifstream in(log);
  int calls = 0;
  for (std::string line; std::getline(in, line);) {
    // "PID name(args) = result"; the first write of the frame to the
    // terminal ends it (more than a few bytes: not a lone mode setting).
    const std::size_t result = line.rfind("= ");
    if ((line.find(" write(1,") != std::string::npos ||
         line.find(" writev(1,") != std::string::npos) &&
        result != std::string::npos && std::atol(line.c_str() + result + 2) > 64) {
      return calls;
    }
    if (line.find("+++") == std::string::npos && line.find("---") == std::string::npos) ++calls;
  }
  return -1;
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
