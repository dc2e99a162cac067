// One run of a built program in a pseudo-terminal of 80 × 25, watched for
// the benchmark: the moment it was started, the raw bytes it sends, and
// what the kernel counted for it (wait4's CPU time once it ended, its peak
// resident memory). Nothing reads the screen back: the bytes are all that
// is needed, and nothing else in the way keeps the timings close.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/program_environment.h"

namespace kx::bench {

struct RunOptions {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
  // Added to (or replacing) the environment; std::nullopt removes.
  e2e::EnvironmentChanges env;
};

// What the kernel counted for a process: CPU time from wait4 once it
// ended, peak memory from /proc just before it was ended. (wait4's maxrss
// would also count the forked benchmark's pages from before the exec.)
struct Usage {
  double cpuSeconds = -1;  // user and system time
  long peakKb = -1;        // peak resident memory (VmHWM)
  long pageFaults = -1;    // minor and major, from wait4
};

class ProgramRun {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgramRun(const RunOptions& options);
  ~ProgramRun();  // kills the program if it still runs
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The moment the program was started (posix_spawn, which execs at once).
  Clock::time_point ExecAt() const { return execAt_; }
  // Reads until `output` has at least `bytes` bytes or `marker` after
  // `from`; the time it arrived, nothing after `timeout`.
  std::optional<Clock::time_point> WaitForBytes(std::size_t bytes,
                                                std::chrono::milliseconds timeout);
  std::optional<Clock::time_point> WaitFor(std::string_view marker, std::size_t from,
                                           std::chrono::milliseconds timeout);
  // Reads until nothing came for `quiet`.
  void WaitQuiet(std::chrono::milliseconds quiet);
  // Reads whatever comes for `time`.
  void ReadFor(std::chrono::milliseconds time);
  // When each read's bytes came: the moment and the size of the output
  // then.
  const std::vector<std::pair<Clock::time_point, std::size_t>>& Arrivals() const {
    return arrivals_;
  }
  void Type(std::string_view bytes);
  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

  // The program's peak resident memory so far, -1 once it ended.
  long PeakKb() const;
  // Ends the program (SIGKILL unless it ended) and collects its usage.
  Usage Finish();
  // Waits for the program to end by itself.
  std::optional<Usage> WaitForExit(std::chrono::milliseconds timeout);

 private:
  // Reads what came, waiting at most `wait`; false at the end of output.
  bool Pump(std::chrono::milliseconds wait);
  bool Reap(int options);

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  Usage usage_;
  std::string output_;
  std::vector<std::pair<Clock::time_point, std::size_t>> arrivals_;
  Clock::time_point execAt_;
};

}  // namespace kx::bench
