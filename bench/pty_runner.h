// What every benchmark of a built program shares: the scratch machine, a
// program's options on it (given drives only, sound off, pauses scaled),
// starting it in the end-to-end harness to type keys and time answers,
// the markers waited for, and the measure of its start: exec to the last
// byte of its first frame, and its memory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/program_run.h"
#include "bench/table.h"
#include "tests/e2e/pty_session.h"

namespace kx::bench {

using e2e::PtySession;
using e2e::SessionOptions;

struct Machine {
  std::filesystem::path package = e2e::PackageDir();
  std::filesystem::path scratch = e2e::MakeTempDir("bench");
  // KX_BENCH_KEEP=1 keeps the scratch folder (replay outputs) for a look.
  ~Machine();
};

// A program of the package on a demo machine: the given drives only,
// sound off, pauses scaled by `pauseScale`.
SessionOptions ProgramOptions(const Machine& m, const std::filesystem::path& program,
                              const std::filesystem::path& cwd, double pauseScale,
                              const std::vector<std::pair<char, std::filesystem::path>>& drives,
                              bool sound = false);

struct Started {
  std::unique_ptr<PtySession> session;
  Clock::time_point start;
};

// Starts the program in the end-to-end harness (for runs that type keys
// and time answers).
Started Start(const SessionOptions& options);

// Waits until `marker` has come after byte `from`; when it came.
std::optional<Clock::time_point> WaitFor(
    PtySession& s, std::string_view marker, std::size_t from,
    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits for the answer to a key typed when `from` bytes had come, and for
// the screen to settle; the bytes of the answer.
std::size_t Answer(PtySession& s, std::size_t from);

constexpr std::string_view kTitleMarker = "Press Return to start";
constexpr std::string_view kMenuMarker = "START-Men";

// The same program for a raw ProgramRun.
RunOptions ToRun(const SessionOptions& o);
RunOptions WithPauseScale(RunOptions o, const char* scale);

struct FirstFrame {
  double medianMs = -1;
  double fastestMs = -1;
  double medianCpuMs = -1;   // CPU time the program used, to just after its first frame
  double medianFaults = -1;  // page faults (minor and major) up to there
  std::size_t bytes = 0;     // of the first frame, with what comes before it
};

// Two starts measured in turn, a, b, a, b, ... (each side meets the same
// load): each side's figures, and the ratio a / b of each pair, its median
// and range.
struct PairedFrames {
  FirstFrame a, b;
  double ratio = -1, lowest = -1, highest = -1;
};

// How many bytes a program sends up to the end of its first frame, with
// what comes before it: what has come when the program first falls quiet,
// in a start whose pauses (and child programs) are made long. The bytes
// are the same in every start.
std::size_t FirstFrameBytes(const RunOptions& calibration);

// From exec to the whole first frame (`bytes`) on the terminal, over
// several starts; the CPU time from wait4 after each start is ended right
// there.
FirstFrame MeasureFirstFrame(const RunOptions& options, std::size_t bytes);

// The usual calibration: every pause a thousandfold.
FirstFrame MeasureFirstFrame(const RunOptions& options);

// The bytes a program sends up to the end of its first frame (as
// FirstFrameBytes counts them).
std::string FirstFrameOutput(const RunOptions& calibration);

// `a` and `b` in turn, each to its first frame of `bytesA` / `bytesB`.
PairedFrames MeasurePaired(const RunOptions& a, std::size_t bytesA, const RunOptions& b,
                           std::size_t bytesB);

// The program against the bare loop (kx_bench_floor) writing the very bytes
// of the program's first frame, in turn; `calibration` finds those bytes
// (ToRun with pauses stretched, or a slow child), the script goes into
// `scratch`; `floorRun`, where given, gets the floor's start.
PairedFrames MeasureAgainstFloor(const RunOptions& program, const RunOptions& calibration,
                                 const std::filesystem::path& scratch, const char* name,
                                 RunOptions* floorRun = nullptr);

// The system calls the program makes before it writes its first frame to
// the terminal (the first write of more than 64 bytes), as strace counts
// them (one start under strace, -f); -1 where there is no strace.
int SyscallsBeforeFirstWrite(const RunOptions& program, const std::filesystem::path& scratch);

// What is measured of each program of the package.
struct ProgramFigures {
  FirstFrame firstFrame;
  PairedFrames againstFloor;  // firstFrame is its `a`
  int syscalls = -1;          // before the frame's first write
  int floorSyscalls = -1;     // the same of the bare loop
  long peakKb = -1;
  long peakSoundKb = -1;  // the same with sound on
  long pssKb = -1;        // proportional share, libraries split among their users
};

// Raises the program's peak memory figures to what /proc now shows.
void TakeMemory(ProgramFigures& p, pid_t pid);

}  // namespace kx::bench
